// Program entry of `quillmere`: parse the command line, report a refusal,
// run the one verb under the standard-output lock, and turn its result into
// one "quillmere: " line on standard error and the exit status.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command_line/command_line.h"
#include "cli/main/dispatch.h"
#include "cli/verb/output.h"
#include "cli/verb/report.h"
#include "platform/env/env.h"

namespace {

// A descriptor 0, 1 or 2 that the process was started without is taken by
// /dev/null, so that no file the program opens lands on it. Standard output
// is opened for reading only: writing to it then fails and is reported as a
// failed write, as it would be on a closed stream.
void occupy_closed_standard_descriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int flags = fd == 0 || fd == 1 ? O_RDONLY : O_WRONLY;
    const int opened = ::open("/dev/null", flags);  // takes the lowest free descriptor: this one
    if (opened != -1 && opened != fd) ::close(opened);
  }
}

// Best effort: there is nowhere left to report a failure to write standard error.
void report(qm::Env& env, std::string_view message) {
  std::string line = "quillmere: ";
  line += message;
  line += '\n';
  (void)env.write_stderr(line);
}

int run(qm::Env& env, int argc, char** argv) {
  using namespace qm::cli;
  const std::vector<std::string> args(argv, argv + argc);
  const std::span<const std::string> words = args.empty() ? std::span<const std::string>()
                                                          : std::span<const std::string>(args).subspan(1);

  auto cli = parse_arguments(words, [&env](const std::string& name) { return env.get(name); });
  if (!cli) {
    const ParseError& refusal = cli.error();
    const std::optional<std::string_view> verb = sniff_verb(args);
    if (verb && !refusal.is_display()) {
      report(env, render_error_report(*verb, refusal.text));
      return 2;
    }
    (void)(refusal.is_display() ? env.write_stdout(refusal.text) : env.write_stderr(refusal.text));
    return refusal.exit_status();
  }

  StdoutLock out(env);
  VerbContext context{out, env};
  const VerbResult result = dispatch(std::move(*cli), context);
  if (!result) {
    report(env, result.error().message);
    return result.error().exit_status();
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  occupy_closed_standard_descriptors();
  // A closed pipe on standard output is a failed write, reported as such.
  ::signal(SIGPIPE, SIG_IGN);
  // A write past the file-size limit fails with EFBIG and is reported as a
  // failed write, instead of the signal ending the program without a word.
  ::signal(SIGXFSZ, SIG_IGN);
  qm::Env& env = qm::Env::system();
  try {
    return run(env, argc, argv);
  } catch (const std::bad_alloc&) {
    // Input large enough to exhaust memory ends the verb, not the program
    // with an abort.
    report(env, "out of memory");
    return 1;
  }
}

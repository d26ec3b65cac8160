// Program entry of `quillmere`: parse the command line, report a refusal,
// run the one verb under the standard-output lock, and turn its result into
// one "quillmere: " line on standard error and the exit status.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>
#include <vector>

#include "cli/cli/cli.h"
#include "cli/lib/output.h"
#include "cli/lib/report.h"
#include "cli/main/dispatch.h"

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
void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void report(std::string_view message) {
  std::string line = "quillmere: ";
  line += message;
  line += '\n';
  write_all(STDERR_FILENO, line);
}

int run(int argc, char** argv) {
  using namespace qm::cli;
  const std::vector<std::string> args(argv, argv + argc);
  const std::span<const std::string> words = args.empty() ? std::span<const std::string>()
                                                          : std::span<const std::string>(args).subspan(1);

  auto cli = parse_arguments(words, process_environment());
  if (!cli) {
    const ParseError& refusal = cli.error();
    const std::optional<std::string_view> verb = sniff_verb(args);
    if (verb && !refusal.is_display()) {
      report(render_error_report(*verb, refusal.text));
      return 2;
    }
    write_all(refusal.is_display() ? STDOUT_FILENO : STDERR_FILENO, refusal.text);
    return refusal.exit_status();
  }

  StdoutLock out;
  const VerbResult result = dispatch(std::move(*cli), out, nullptr);
  if (!result) {
    report(result.error().message);
    return result.error().exit_status();
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  occupy_closed_standard_descriptors();
  // A closed pipe on standard output is a failed write, reported as such.
  ::signal(SIGPIPE, SIG_IGN);
  return run(argc, argv);
}

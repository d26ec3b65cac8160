/*
 * Checks the flag combination of `serve` and runs a codec session over a queue. Everything that
 * can be refused from the arguments and the configuration is settled first, in the order queue,
 * codec name, configuration, schema links and session settings; only then is the bus opened. The
 * session takes over the prepared settings and passes its answers to a sink that writes to
 * standard output. Its failure becomes the verb's error, while reaching the time bound counts as
 * success.
 */
#include "cli/serve/serve_verb.h"

#include <fmt/format.h>

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "cli/bus/open_bus.h"
#include "cli/errors/error_table.h"
#include "cli/queue/inputs.h"
#include "cli/queue/profiles.h"
#include "cli/schema/config_links.h"
#include "core/codec/names.h"
#include "core/serve/codec_session.h"

namespace qm::cli {
namespace {

// The generic lambda picks a `to_cli` overload for each error type, so a new alternative in the
// failure variant needs one to compile.
CliError session_failure_to_cli(const serve::SessionFailure& failure) {
  return std::visit([](const auto& error) { return to_cli(error); }, failure);
}

// The line a session that reached its bound leaves on standard error.
std::string bound_report(std::uint64_t bound_seconds, const serve::ServeOutcome& outcome,
                         const transport::QueueName& queue) {
  // The queue is named only when questions are left over: with 2 unanswered the line says that the
  // 2 question(s) stay on that queue.
  std::string tail = outcome.unanswered_questions == 0
                         ? std::string("nothing it asked stands unanswered")
                         : fmt::format("the {} question(s) it asked stay on {}, still counted and still waiting for an "
                                       "answer",
                                       outcome.unanswered_questions, queue.text());
  return fmt::format("quillmere: this serving session reached its {}-second bound with the frame stream still open; "
                     "{}\n",
                     bound_seconds, tail);
}

// `args.queue` and `args.codec` must both be set, since they are dereferenced unchecked;
// `run_serve` tests them before calling.
VerbResult run_codec_session(const ServeArgs& args, VerbContext& context) {
  Env& env = context.env;
  auto queue = parse_queue_arg(*args.queue);
  if (!queue) return std::unexpected(std::move(queue.error()));
  auto codec_name = codec::check_codec_name(*args.codec);
  if (!codec_name) return std::unexpected(to_cli(codec_name.error()).in_context("--codec"));
  auto config = config_from_args(args.bus);
  if (!config) return std::unexpected(std::move(config.error()));
  auto resolutions = resolve_config_links(*config, link::ResolveMode::Never, env);
  if (!resolutions) return std::unexpected(std::move(resolutions.error()));

  // Settled before the bus is opened: a refused setting leaves the transport unopened.
  auto session = serve::prepare_session(config->codecs, *codec_name, *queue,
                                        serve::SessionOptions{args.session_seconds, args.asker, args.file}, env);
  if (!session) return std::unexpected(to_cli(session.error()));
  // Copied now because the session is moved into `run_session` below and the bound is still needed
  // for the report.
  const std::optional<std::uint64_t> bound = session->settings.bound_seconds;

  auto bus = resolve_bus(*config, *resolutions, args.bus, linked_profiles(), env);
  if (!bus) return std::unexpected(std::move(bus.error()));
  // Captures `context` by reference, so the sink must not be kept beyond this call.
  serve::AnswerSink sink = [&](std::string_view line) { return context.out.env().write_stdout(line); };
  auto outcome = serve::run_session(*bus, env, std::move(*session), sink);
  if (!outcome) return std::unexpected(session_failure_to_cli(outcome.error()));
  // Only a note on standard error: the verb still succeeds, and a failure to write the note is
  // ignored.
  if (outcome->bound_reached && bound) (void)env.write_stderr(bound_report(*bound, *outcome, *queue));
  return {};
}

}  // namespace

VerbResult run_serve(ServeArgs args, VerbContext& context) {
  // Only this exact combination gets the platform message. Mixed or partial flags, such as
  // --resident with a queue or a queue without --codec, fall through to the usage message at the
  // end.
  if (args.resident && args.socket && !args.queue && !args.codec) {
    return std::unexpected(CliError::invocation(
        "serve --resident listens on a unix socket, which this platform does not have; run each verb as its own "
        "invocation instead"));
  }
  if (!args.resident && !args.socket && args.queue && args.codec) return run_codec_session(args, context);
  return std::unexpected(CliError::invocation(
      "serve: name a queue and --codec for a codec session, or --resident --socket <path> for the resident core"));
}

}  // namespace qm::cli

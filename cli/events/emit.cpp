// The body of `events emit`, once per vocabulary.
#include "cli/events/emit.h"

#include <fmt/core.h>

#include <string>

#include "cli/errors/error_table.h"
#include "cli/events/emit_labels.h"
#include "cli/events/envelope_line.h"
#include "cli/verb/payload_input.h"
#include "core/stream/kebab_case.h"
#include "core/stream/recorder.h"
#include "platform/json/depth.h"
#include "platform/json/reader.h"
#include "platform/text/unicode.h"

namespace qm::events {
namespace {

// The deepest payload whose envelope line the JSON reader still reads: the
// line's own object adds a level, and the reader refuses its kMaxDepth-th.
constexpr int kMaxPayloadDepth = json::kMaxDepth - 2;

// Meant for a value already known not to be an object. The number kinds share `default`, and an
// object would fall there too.
std::string_view type_words(const json::Value& value) {
  switch (value.kind()) {
    case json::Kind::Null: return "null";
    case json::Kind::Bool: return "a boolean";
    case json::Kind::String: return "a string";
    case json::Kind::Array: return "an array";
    default: return "a number";
  }
}

// Returns at the first refusal, so of several bad arguments only the earliest check is reported. V
// supplies the label reader and the profile name, and `EmitVocabulary<V>` the rules for command
// line words.
template <class V>
cli::VerbResult emit_over(const cli::EventsEmit& args, cli::VerbContext& context) {
  using EV = EmitVocabulary<V>;
  // The default passes through `source_word` as well, so it must be a word its own vocabulary
  // accepts.
  const std::string source_text = args.source.value_or(std::string(EV::kDefaultSource));
  auto source = EV::source_word(source_text);
  if (!source) {
    return std::unexpected(
        cli::CliError::invocation(fmt::format("`{}` is not a source word of the {} profile", source_text, V::kName)));
  }

  // Labels are judged in two stages: `collect_labels` checks the `key=value` form and turns
  // integer labels into numbers, then `read_labels` decides whether the vocabulary admits the
  // result.
  auto collected = collect_labels(args.label, V::kName, &EV::integer_label);
  if (!collected) return std::unexpected(cli::CliError::invocation(std::move(collected.error())));
  auto labels = V::read_labels(json::Value(std::move(*collected)));
  if (!labels) {
    return std::unexpected(cli::CliError::invocation(
        fmt::format("the labels are not ones the {} profile admits: {}", V::kName, labels.error())));
  }

  auto payload = cli::read_payload_input(context.env, args.file);
  // This error is already a `CliError` with its class chosen, so it is passed on as it is.
  if (!payload) return std::unexpected(std::move(payload.error()));
  if (!payload->is_object()) {
    return std::unexpected(cli::CliError::invocation(
        fmt::format("the payload must be a JSON object, not {}", type_words(*payload))));
  }
  // A line nested deeper than the reader's limit would be lost to every
  // reader of the stream, so it is never written.
  if (const int depth = json::nesting_depth(*payload); depth > kMaxPayloadDepth) {
    // With a reader limit of N, a payload of N-2 levels makes a line of N-1, which can still be
    // read; one more level makes N, which is refused.
    return std::unexpected(cli::CliError::invocation(
        fmt::format("the payload nests {} levels deep; an envelope carries at most {}, or no reader could read it back",
                    depth, kMaxPayloadDepth)));
  }

  // Tested before the kebab-case rule so that a blank kind is reported as missing rather than
  // misspelt.
  if (text::is_blank(args.kind)) return std::unexpected(cli::CliError::invocation("--kind must name the event's kind"));
  if (!stream::is_kebab_case(args.kind)) {
    return std::unexpected(cli::CliError::invocation(fmt::format(
        "--kind `{}` is not kebab-case: lowercase ASCII letters and digits in words joined by single hyphens, "
        "e.g. `change-merged`",
        args.kind)));
  }
  if (text::is_blank(args.stream)) {
    return std::unexpected(cli::CliError::invocation("--stream must name the producing stream"));
  }

  // The recorder collects the environment's secret values as it is built.
  const auto recorder =
      stream::StreamRecorder<V>::create(context.env, args.path.string(), args.stream, std::move(*source)).with_labels(std::move(*labels));
  // `as_object` relies on the object check above.
  auto recorded = recorder.record(args.kind, std::move(payload->as_object()), {});
  // The arguments have passed by now, so a failure here takes the `StreamRecord` row and exits
  // with 1, not 2.
  if (!recorded) return std::unexpected(cli::from_table(cli::ErrorSource::StreamRecord, recorded.error().message()));

  std::string rendered;
  // Prints the envelope `record` returned, not one rebuilt from the arguments. Output comes after
  // recording, so a failed write to stdout does not undo the event.
  append_envelope_line(rendered, args.format, *recorded);
  return cli::write_stdout(context.out, rendered);
}

}  // namespace

// Any vocabulary other than `Open` runs as the agent one, so a new enumerator needs its own branch
// here.
cli::VerbResult run_emit(Vocabulary vocabulary, const cli::EventsEmit& args, cli::VerbContext& context) {
  if (vocabulary == Vocabulary::Open) return emit_over<envelope::OpenVocabulary>(args, context);
  return emit_over<agent::Agent>(args, context);
}

}  // namespace qm::events

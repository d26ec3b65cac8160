/*
 * Prepares and runs a session that serves one queue from a stream of frames through a configured
 * codec. `prepare_session` finds the codec, checks the queue, settles the time bound, asker and
 * about address, and opens the frame source. `run_session` then uses up the prepared session: it
 * opens the queue, checks the codec's schemas against the registry, builds the codec and serves
 * frames with it. Both return at the first failure, so a refused setup never reaches serving.
 */
#include "core/serve/codec_session.h"

#include <utility>

#include <fmt/format.h>

#include "core/ask/correlation.h"
#include "core/codec/codec.h"
#include "core/exchange/open.h"
#include "core/redact/redact.h"
#include "core/serve/frame.h"
#include "platform/text/decimal.h"
#include "platform/text/quote.h"
#include "platform/text/unicode.h"
#include "platform/text/utf8.h"

namespace qm::serve {
namespace {

using Kind = SetupError::Kind;

// Shared by the flag's and the variable's refusals, so both state the same rule.
constexpr std::string_view kBoundRule = "a whole number of seconds greater than zero";

std::unexpected<SetupError> refused(Kind kind, std::string message) {
  return std::unexpected(SetupError{kind, std::move(message)});
}

// A variable's value as a message may show it.
std::string shown_value(std::string_view name, std::string_view value) {
  // A value under a secret name is not echoed, even when that value is the cause of the refusal.
  if (redact::is_secret_name(name)) return std::string(redact::REDACTED);
  return text::quoted_form(value);
}

// "+"? digits, nothing else, above zero.
std::optional<std::uint64_t> read_bound(std::string_view text) {
  auto value = text::parse_plus_decimal(text);
  if (!value || *value == 0) return std::nullopt;
  return value;
}

// The option wins over the codec's variable, which is then not read at all. An empty optional
// means no time limit; a zero or malformed bound is refused rather than taken as no limit.
std::expected<std::optional<std::uint64_t>, SetupError> settle_bound(const SessionOptions& options,
                                                                     const codec::CodecConfig& config, Env& env) {
  if (options.session_seconds) {
    if (*options.session_seconds == 0) {
      return refused(Kind::Bound, fmt::format("--session-seconds is {}; leave it unset for a session that serves "
                                              "until its frame stream ends",
                                              kBoundRule));
    }
    return options.session_seconds;
  }
  if (!config.session_env) return std::nullopt;
  const std::string& name = config.session_env->text();
  std::optional<std::string> value = env.get(name);
  if (!value) return std::nullopt;
  std::optional<std::uint64_t> bound;
  // White space around the number is allowed, so ` 30 ` gives 30. A variable set to nothing but
  // spaces is refused, unlike an unset one. Bytes that are not UTF-8 skip the parse and meet the
  // same refusal.
  if (text::is_valid_utf8(*value)) bound = read_bound(text::trim_white_space(*value));
  if (!bound) {
    return refused(Kind::Bound, fmt::format("{} is {}, and this session was given {}; leave it unset for a session "
                                            "that serves until its frame stream ends",
                                            name, kBoundRule, shown_value(name, *value)));
  }
  return bound;
}

// An option that is given but refused does not fall back to the variable. `source` is set along
// with the value, so the check is told whether it came from the flag or from which variable.
std::expected<std::optional<ask::Asker>, SetupError> settle_asker(const SessionOptions& options,
                                                                 const codec::CodecConfig& config, Env& env) {
  std::optional<std::string> value;
  std::string source = "--asker";
  if (options.asker) {
    value = options.asker;
  } else if (config.asker_env) {
    source = config.asker_env->text();
    value = env.get(source);
  }
  if (!value) return std::nullopt;
  auto asker = ask::check_asker_bytes(*value, source);
  if (!asker) return refused(Kind::Asker, asker.error().message());
  return std::move(*asker);
}

std::expected<std::optional<ask::Address>, SetupError> settle_about(const codec::CodecConfig& config, Env& env) {
  if (!config.about_env) return std::nullopt;
  const std::string& name = config.about_env->text();
  std::optional<std::string> value = env.get(name);
  if (!value) return std::nullopt;
  if (!text::is_valid_utf8(*value)) {
    return refused(Kind::About, fmt::format("{} is set to a value this host cannot read as text", name));
  }
  auto about = ask::check_address(*value);
  if (!about) {
    std::string reason = about.error().message();
    // In case the reason quotes the value, the value is redacted from it when the variable has a
    // secret name.
    if (redact::is_secret_name(name)) reason = redact::redact_words({*value}, reason);
    return refused(Kind::About, fmt::format("{}: {}", name, reason));
  }
  return std::move(*about);
}

std::expected<ServeSettings, SetupError> settle(const SessionOptions& options, const codec::CodecConfig& config,
                                                Env& env) {
  ServeSettings settings;
  auto bound = settle_bound(options, config, env);
  // This is true only for a refusal. A bound that was simply not given is a success holding an
  // empty optional, which the next line stores as it is.
  if (!bound) return std::unexpected(std::move(bound.error()));
  settings.bound_seconds = *bound;
  auto asker = settle_asker(options, config, env);
  if (!asker) return std::unexpected(std::move(asker.error()));
  settings.asker = std::move(*asker);
  auto about = settle_about(config, env);
  if (!about) return std::unexpected(std::move(about.error()));
  settings.about = std::move(*about);
  // Without a configured window, the value `ServeSettings` starts with stays.
  if (config.reply_window_seconds) settings.reply_window_seconds = config.reply_window_seconds->value;
  return settings;
}

// Frames come from standard input unless a file is named.
std::expected<std::unique_ptr<FrameSource>, SetupError> open_frames(const SessionOptions& options, Env& env) {
  if (!options.frames_file) return stdin_frame_source(env);
  auto opened = file_frame_source(*options.frames_file);
  if (!opened) {
    return refused(Kind::Frames, fmt::format("cannot read {}: {}", options.frames_file->string(), opened.error()));
  }
  return std::move(*opened);
}

}  // namespace

// The frame source is opened last, so a wrong codec, queue or setting is refused before a frames
// file is opened.
std::expected<PreparedSession, SetupError> prepare_session(const std::map<codec::CodecName, codec::CodecConfig>& codecs,
                                                           const codec::CodecName& codec_name,
                                                           const transport::QueueName& queue, SessionOptions options,
                                                           Env& env) {
  auto found = codecs.find(codec_name);
  if (found == codecs.end()) {
    std::string declared;
    for (const auto& [name, codec] : codecs) {
      if (!declared.empty()) declared += ", ";
      declared += name.text();
    }
    return refused(Kind::Undeclared, fmt::format("--codec: `{}` is not declared by the configuration; declared "
                                                 "codecs: {}",
                                                 codec_name.text(), declared));
  }
  const codec::CodecConfig& codec = found->second;
  // A codec that names no queue may serve whichever queue was asked for; one that names a queue
  // serves only that one.
  if (codec.queue && codec.queue->text() != queue.text()) {
    return refused(Kind::OtherQueue,
                   fmt::format("codecs.{0}.queue names `{1}`, and serve was asked to serve `{2}`; name the same queue "
                               "in both, or leave codecs.{0}.queue unset",
                               codec_name.text(), codec.queue->text(), queue.text()));
  }
  auto settings = settle(options, codec, env);
  if (!settings) return std::unexpected(std::move(settings.error()));
  auto frames = open_frames(options, env);
  if (!frames) return std::unexpected(std::move(frames.error()));
  return PreparedSession{codec_name, codec, queue, std::move(*settings), std::move(*frames)};
}

std::expected<ServeOutcome, SessionFailure> run_session(const bus::Bus& bus, Env& env, PreparedSession session,
                                                        const AnswerSink& sink) {
  auto opened = exchange::open_queue(bus, session.queue);
  // A queue that cannot be opened is a `ServeError`, while an unregistered schema or a codec that
  // cannot be built is a `SetupError`; the caller can get either.
  if (!opened) return std::unexpected(ServeError(std::move(opened.error())));
  // This loop has to stay ahead of `Codec::create`, because the configuration it walks is moved
  // away there. It also finds a missing schema before serving begins.
  for (const auto& [entry, frame] : session.codec.frames) {
    if (bus.registry->get(frame.schema) == nullptr) {
      return std::unexpected(SetupError{Kind::Unregistered, fmt::format("codecs.{}: schema {} is not registered",
                                                                        session.codec_name.text(),
                                                                        frame.schema.to_string())});
    }
  }
  auto codec = codec::Codec::create(session.codec_name, std::move(session.codec));
  if (!codec) return std::unexpected(SetupError{Kind::Codec, std::move(codec.error())});

  // The handler refers to the local `codec`, so it must not be kept after this function returns.
  FrameHandler handler = [&](std::string_view line, ServeSession& serving) {
    return handle_frame(*codec, line, serving);
  };
  auto outcome =
      serve_frames(bus, env, *opened, handler, session.settings, std::move(session.frames), sink);
  if (!outcome) return std::unexpected(std::move(outcome.error()));
  return *outcome;
}

}  // namespace qm::serve

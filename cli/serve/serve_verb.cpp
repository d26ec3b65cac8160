#include "cli/serve/serve_verb.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <string>

#include "cli/bus/open_bus.h"
#include "cli/errors/error_table.h"
#include "cli/queue/inputs.h"
#include "cli/queue/layouts.h"
#include "cli/schema/config_links.h"
#include "core/codec/codec.h"
#include "core/converse/open.h"
#include "core/redact/redact.h"
#include "core/serve/session.h"
#include "platform/text/decimal.h"
#include "platform/text/quote.h"
#include "platform/text/unicode.h"
#include "platform/text/utf8.h"

namespace qm::cli {
namespace {

constexpr std::string_view kBoundRule = "a whole number of seconds greater than zero";

// A variable's value as a message may show it.
std::string shown_value(std::string_view name, std::string_view value) {
  if (redact::is_secret_name(name)) return std::string(redact::REDACTED);
  return text::quoted_form(value);
}

// "+"? digits, nothing else, above zero.
std::optional<std::uint64_t> read_bound(std::string_view text) {
  auto value = text::parse_plus_decimal(text);
  if (!value || *value == 0) return std::nullopt;
  return value;
}

std::expected<std::optional<std::uint64_t>, CliError> settle_bound(const ServeArgs& args,
                                                                   const codec::CodecConfig& config, Env& env) {
  if (args.session_seconds) {
    if (*args.session_seconds == 0) {
      return std::unexpected(CliError::invocation(fmt::format(
          "--session-seconds is {}; leave it unset for a session that serves until its frame stream ends", kBoundRule)));
    }
    return args.session_seconds;
  }
  if (!config.session_env) return std::nullopt;
  const std::string& name = config.session_env->text();
  std::optional<std::string> value = env.get(name);
  if (!value) return std::nullopt;
  std::optional<std::uint64_t> bound;
  if (text::is_valid_utf8(*value)) bound = read_bound(text::trim_white_space(*value));
  if (!bound) {
    return std::unexpected(CliError::invocation(
        fmt::format("{} is {}, and this session was given {}; leave it unset for a session that serves until its "
                    "frame stream ends",
                    name, kBoundRule, shown_value(name, *value))));
  }
  return bound;
}

std::expected<std::optional<ask::Asker>, CliError> settle_asker(const ServeArgs& args, const codec::CodecConfig& config,
                                                                Env& env) {
  if (args.asker) return parse_asker_arg(args.asker);
  if (!config.asker_env) return std::nullopt;
  const std::string& name = config.asker_env->text();
  std::optional<std::string> value = env.get(name);
  if (!value) return std::nullopt;
  auto asker = ask::asker_from_os_string(*value, name);
  if (!asker) return std::unexpected(to_cli(asker.error()));
  return std::move(*asker);
}

std::expected<std::optional<ask::Address>, CliError> settle_about(const codec::CodecConfig& config, Env& env) {
  if (!config.about_env) return std::nullopt;
  const std::string& name = config.about_env->text();
  std::optional<std::string> value = env.get(name);
  if (!value) return std::nullopt;
  if (!text::is_valid_utf8(*value)) {
    return std::unexpected(CliError::invocation(fmt::format("{} is set to a value this host cannot read as text", name)));
  }
  auto about = ask::check_address(*value);
  if (!about) {
    std::string reason = about.error().message();
    if (redact::is_secret_name(name)) reason = redact::redact_words({*value}, reason);
    return std::unexpected(CliError::invocation(fmt::format("{}: {}", name, reason)));
  }
  return std::move(*about);
}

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

  auto found = config->codecs.find(*codec_name);
  if (found == config->codecs.end()) {
    std::string declared;
    for (const auto& [name, codec] : config->codecs) {
      if (!declared.empty()) declared += ", ";
      declared += name.text();
    }
    return std::unexpected(CliError::invocation(fmt::format(
        "--codec: `{}` is not declared by the configuration; declared codecs: {}", codec_name->text(), declared)));
  }
  const codec::CodecConfig& codec_config = found->second;
  if (codec_config.queue && codec_config.queue->text() != queue->text()) {
    return std::unexpected(CliError::invocation(
        fmt::format("codecs.{0}.queue names `{1}`, and serve was asked to serve `{2}`; name the same queue in both, or "
                    "leave codecs.{0}.queue unset",
                    codec_name->text(), codec_config.queue->text(), queue->text())));
  }

  serve::ServeSettings settings;
  auto bound = settle_bound(args, codec_config, env);
  if (!bound) return std::unexpected(std::move(bound.error()));
  settings.bound_seconds = *bound;
  auto asker = settle_asker(args, codec_config, env);
  if (!asker) return std::unexpected(std::move(asker.error()));
  settings.asker = std::move(*asker);
  auto about = settle_about(codec_config, env);
  if (!about) return std::unexpected(std::move(about.error()));
  settings.about = std::move(*about);
  if (codec_config.reply_window_seconds) settings.reply_window_seconds = codec_config.reply_window_seconds->value;

  std::unique_ptr<serve::FrameSource> source;
  if (args.file) {
    auto opened = serve::file_frame_source(*args.file);
    if (!opened) {
      return std::unexpected(
          CliError::invocation(fmt::format("cannot read {}: {}", args.file->string(), opened.error())));
    }
    source = std::move(*opened);
  } else {
    source = serve::stdin_frame_source(env);
  }

  auto bus = resolve_bus(*config, *resolutions, args.bus, linked_layouts(), env);
  if (!bus) return std::unexpected(std::move(bus.error()));
  if (auto opened = converse::open_queue(*bus, *queue); !opened) return std::unexpected(bus_error_to_cli(opened.error()));
  for (const auto& [entry, frame] : codec_config.frames) {
    if (bus->registry->get(frame.schema) == nullptr) {
      return std::unexpected(CliError::invocation(
          fmt::format("codecs.{}: schema {} is not registered", codec_name->text(), frame.schema.to_string())));
    }
  }
  auto codec = codec::Codec::create(*codec_name, codec_config);
  if (!codec) return std::unexpected(CliError::invocation(std::move(codec.error())));

  serve::FrameHandler handler = [&](std::string_view line, serve::ServeSession& session) {
    return serve::handle_frame(*codec, line, session);
  };
  serve::AnswerSink sink = [&](std::string_view line) { return context.out.env().write_stdout(line); };
  auto outcome = serve::serve_frames(*bus, env, *queue, handler, settings, std::move(source), sink);
  if (!outcome) return std::unexpected(to_cli(outcome.error()));
  if (outcome->bound_reached) {
    std::string tail = outcome->unanswered_questions == 0
                           ? std::string("nothing it asked stands unanswered")
                           : fmt::format("the {} question(s) it asked stay on {}, still counted and still waiting for "
                                         "an answer",
                                         outcome->unanswered_questions, queue->text());
    (void)env.write_stderr(fmt::format(
        "quillmere: this serving session reached its {}-second bound with the frame stream still open; {}\n",
        *settings.bound_seconds, tail));
  }
  return {};
}

}  // namespace

VerbResult run_serve(ServeArgs args, VerbContext& context) {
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

// A codec session from the command line's request to its end, in two steps
// around the opening of the bus: `prepare_session` settles everything the
// configuration's codecs, the options and the environment decide (the codec
// and its queue, the bound, the asker, the address, the reply window) and
// opens the frame stream, so that a refused setting leaves the transport
// unopened; `run_session` checks the session against the opened bus, builds
// the codec and serves the frames.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "core/bus/bus.h"
#include "core/codec/codec_config.h"
#include "core/codec/names.h"
#include "core/serve/session.h"
#include "core/transport/names.h"
#include "platform/env/env.h"

namespace qm::serve {

// What the command line asks of a session beyond its queue and codec.
struct SessionOptions {
  std::optional<std::uint64_t> session_seconds;      // `--session-seconds`
  std::optional<std::string> asker;                  // `--asker`, bytes as the system gave them
  std::optional<std::filesystem::path> frames_file;  // `--file`; standard input without it
};

// Why a codec session could not be set up; `message` is the text shown.
struct SetupError {
  enum class Kind : std::uint8_t {
    Undeclared,    // the configuration declares no such codec
    OtherQueue,    // the codec names another queue
    Bound,         // `--session-seconds` is 0, or the session variable is no bound
    Asker,         // the asker is not text or is blank
    About,         // the address variable is not text or not an address
    Frames,        // the frames file cannot be opened
    Unregistered,  // a frame entry's schema is not registered
    Codec,         // the codec's declaration is refused
  };
  Kind kind;
  std::string message;
};

// A session settled but for its bus.
struct PreparedSession {
  codec::CodecName codec_name;
  codec::CodecConfig codec;
  transport::QueueName queue;
  ServeSettings settings;
  std::unique_ptr<FrameSource> frames;
};

// The bound: `--session-seconds` (0 refused), else the codec's session
// variable when set (trimmed, "+"? digits, above 0), else none. The asker:
// `--asker`, else the asker variable when set, else none. The address: the
// address variable when set, else none. The reply window: the codec's, else
// the default. A variable whose name marks a secret is not shown.
std::expected<PreparedSession, SetupError> prepare_session(const std::map<codec::CodecName, codec::CodecConfig>& codecs,
                                                           const codec::CodecName& codec_name,
                                                           const transport::QueueName& queue, SessionOptions options,
                                                           Env& env);

using SessionFailure = std::variant<SetupError, ServeError>;

// Checks that `bus` declares the session's queue (its `BusError` as a
// `ServeError`) and registers every frame entry's schema, builds the codec,
// then serves the frames, each answer line to `sink`.
std::expected<ServeOutcome, SessionFailure> run_session(const bus::Bus& bus, Env& env, PreparedSession session,
                                                        const AnswerSink& sink);

}  // namespace qm::serve

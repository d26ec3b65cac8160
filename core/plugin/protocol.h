// The lines a transport plugin and the program exchange over the plugin's
// standard input and output: the client's hello, one request per transport
// operation, and the plugin's replies. The client writes compact JSON with
// members in declaration order and optional members left out; it reads
// replies strictly, refusing with the typed reader's message and position.
// The same descriptions give the JSON Schemas of the three line kinds.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/transport/config.h"
#include "core/transport/names.h"
#include "core/transport/position.h"
#include "platform/json/value.h"

namespace qm::plugin {

// The protocol word; a plugin's file name is this word, `-` and its kind.
inline constexpr std::string_view kProtocol = "quillmere-transport";
// The protocol version this build speaks.
inline constexpr std::uint32_t kProtocolVersion = 1;

// The client's first line.
struct PluginHello {
  std::string protocol;
  std::uint32_t version = 0;
  transport::TransportConfig config;
};

// One request after the hello; `op` names the alternative.
namespace request {
struct Append {
  transport::QueueName queue;
  std::string record;
};
struct Read {
  transport::QueueName queue;
  std::optional<transport::Position> from;
  std::uint64_t limit = 0;
};
struct Cursor {
  transport::QueueName queue;
  transport::ConsumerName consumer;
};
struct Commit {
  transport::QueueName queue;
  transport::ConsumerName consumer;
  transport::Position at;
};
struct BeginExclusive {
  transport::QueueName queue;
};
struct EndExclusive {
  transport::QueueName queue;
  bool failed = false;
};
struct Fingerprint {
  transport::QueueName queue;
};
struct WaitForChange {
  transport::QueueName queue;
  transport::Fingerprint since;
  std::uint64_t timeout_ms = 0;
};
struct Document {
  transport::QueueName queue;
  transport::DocumentName name;
};
struct ReplaceDocument {
  transport::QueueName queue;
  transport::DocumentName name;
  std::string bytes;
};
}  // namespace request

struct PluginRequest {
  std::variant<request::Append, request::Read, request::Cursor, request::Commit, request::BeginExclusive,
               request::EndExclusive, request::Fingerprint, request::WaitForChange, request::Document,
               request::ReplaceDocument>
      value;
  // The `op` word: "append", "read", ..., "replace_document".
  std::string_view op() const;
};

// One record of a batch.
struct PluginStored {
  std::string record;
  transport::Position after;
};

// The torn record of a batch.
struct PluginTorn {
  transport::Position at;
  std::uint64_t bytes = 0;
};

// What a request that was done answers.
namespace answer {
struct Hello {
  std::string protocol;
  std::uint32_t version = 0;
};
struct Position {
  transport::Position position;
};
struct Batch {
  std::vector<PluginStored> records;
  std::optional<PluginTorn> torn;
};
struct Cursor {
  std::optional<transport::Position> cursor;
};
struct Fingerprint {
  transport::Fingerprint fingerprint;
};
struct Moved {
  transport::Fingerprint fingerprint;
};
struct Unchanged {
  transport::Fingerprint fingerprint;
};
struct Document {
  std::optional<std::string> bytes;
};
struct Done {};
}  // namespace answer

struct PluginAnswer {
  std::variant<answer::Hello, answer::Position, answer::Batch, answer::Cursor, answer::Fingerprint, answer::Moved,
               answer::Unchanged, answer::Document, answer::Done>
      value;
};

// Why a request was not done; `kind` names the alternative.
namespace refusal {
struct PastEnd {
  std::string message;
  transport::QueueName queue;
  transport::Position position;
  transport::Position end;
};
struct NotABoundary {
  std::string message;
  transport::QueueName queue;
  transport::Position position;
};
struct Refused {
  std::string message;
};
struct Protocol {
  std::string message;
};
}  // namespace refusal

struct PluginError {
  std::variant<refusal::PastEnd, refusal::NotABoundary, refusal::Refused, refusal::Protocol> value;
};

// Every line the plugin writes: `ok` with an answer or `error` with a refusal.
struct PluginReply {
  std::variant<PluginAnswer, PluginError> value;
};

// The compact JSON texts the client writes (without the line feed). They
// fail only when a value cannot be written as JSON text.
std::expected<std::string, std::string> write_plugin_hello(const PluginHello& hello);
std::expected<std::string, std::string> write_plugin_request(const PluginRequest& request);

// Decodes one reply line (white space around the value allowed). A refusal
// is the reader's message followed by " at line {} column {}".
std::expected<PluginReply, std::string> read_plugin_reply_line(std::string_view line);

// The answer in the diagnostic notation messages show:
// "Batch { records: [PluginStored { record: \"abc\", after: Position(42) }], torn: None }".
std::string debug_answer(const PluginAnswer& answer);

// The three documents of the protocol's lines (2020-12), titled "PluginHello",
// "PluginRequest" and "PluginReply".
json::Value hello_schema_document();
json::Value request_schema_document();
json::Value reply_schema_document();

}  // namespace qm::plugin

/*
 * Turns one JSON line into an indexed set of envelope fields, hands the values out one at a time,
 * and writes the members that do not depend on a vocabulary. Parsing records where each known key
 * sits and gathers the others for the vocabulary; the readers then move strings and the payload
 * out of the parsed object, so those fields are to be read once. Refusals come back as text,
 * prefixed with the field's key where one applies. On the writing side the head opens the JSON
 * object and the tail closes it, with the caller filling in the members between.
 */
#include "core/envelope/envelope.h"

#include <fmt/format.h>

#include "platform/json/reader.h"
#include "platform/record/traits.h"

namespace qm::envelope::detail {

namespace {

// Indexed by Field, so the order here must match the enum's; a swap would file values under the
// wrong field and misname refusals.
constexpr std::string_view kFieldNames[kFieldCount] = {"v",    "ts",     "stream",  "seq",      "source",
                                                        "kind", "labels", "payload", "artifacts"};

int field_of(std::string_view key) {
  for (int f = 0; f < kFieldCount; ++f)
    if (key == kFieldNames[f]) return f;
  return -1;
}

}  // namespace

// The line is kept as a view, so its text must outlive the result. Trailing characters are not
// refused here: check_end does that once the fields are read.
std::expected<EnvelopeLine, std::string> EnvelopeLine::parse(std::string_view line) {
  auto prefix = json::parse_prefix(line);
  if (!prefix) return std::unexpected(prefix.error().message());
  if (!prefix->value.is_object()) {
    // Where a streaming reader stops: after a refused scalar, before a
    // refused `[`.
    std::size_t at = prefix->end;
    // For `[1]` the position is 0, the bracket itself; for `  "x"` it stays at 5, just past the
    // string.
    if (prefix->value.is_array()) {
      at = 0;
      while (at < line.size() && json::is_space(line[at])) ++at;
    }
    std::string message = record::invalid_type_message(record::found_word(prefix->value), "a map");
    return std::unexpected(json::error_at(std::move(message), line, at).message());
  }
  EnvelopeLine in;
  in.line_ = line;
  in.end_ = prefix->end;
  in.object_ = std::move(prefix->value.as_object());
  std::fill(std::begin(in.fields_), std::end(in.fields_), -1);
  json::Object& members = in.object_;
  // fields_ keeps indexes and rest_ keeps pointers into object_, so members must not be added or
  // removed after this loop.
  for (std::size_t i = 0; i < members.size(); ++i) {
    int f = field_of(members[i].key);
    if (f < 0) in.rest_.push_back(&members[i]);
    else in.fields_[f] = static_cast<std::int32_t>(i);
  }
  return in;
}

// A JSON null counts as present, so `"labels":null` reaches the type check instead of the default.
json::Value* EnvelopeLine::field(Field f) {
  return fields_[f] < 0 ? nullptr : &object_[static_cast<std::size_t>(fields_[f])].value;
}

const std::vector<json::Member*>& EnvelopeLine::rest() { return rest_; }

std::string missing(Field f) { return record::missing_field_message(kFieldNames[f]); }

std::string keyed(Field f, std::string_view message) { return fmt::format("{}: {}", kFieldNames[f], message); }

namespace {

// The refusal of a whole value of the wrong type.
std::string wrong_type(Field f, const json::Value& value, std::string_view expected) {
  return keyed(f, record::Node::root(value).invalid_type(expected).reason);
}

template <class T>
std::expected<void, std::string> read_required(EnvelopeLine& in, Field f, T& out) {
  const json::Value* value = in.field(f);
  if (!value) return std::unexpected(missing(f));
  auto read_value = record::read_node<T>(record::Node::root(*value));
  if (!read_value) return std::unexpected(keyed(f, read_value.error().reason));
  out = *read_value;
  return {};
}

// Text fields move their string out of the line instead of copying it.
std::expected<void, std::string> take_text(EnvelopeLine& in, Field f, std::string& out) {
  json::Value* value = in.field(f);
  if (!value) return std::unexpected(missing(f));
  if (!value->is_string()) return std::unexpected(wrong_type(f, *value, "a string"));
  out = std::move(value->as_string());
  return {};
}

}  // namespace

// The first failure returns, so `{"v":1,"ts":5}` is refused for `ts` and the absent `stream` goes
// unmentioned.
std::expected<void, std::string> EnvelopeLine::read_head(std::uint32_t& v, std::string& ts, std::string& stream,
                                                         std::uint64_t& seq) {
  if (auto r = read_required(*this, kV, v); !r) return r;
  if (auto r = take_text(*this, kTs, ts); !r) return r;
  if (auto r = take_text(*this, kStream, stream); !r) return r;
  return read_required(*this, kSeq, seq);
}

std::expected<void, std::string> EnvelopeLine::read_kind(Kind& kind) { return take_text(*this, kKind, kind); }

// An absent field leaves its output as the caller passed it. A bad artifact stops the loop with
// earlier ones already appended, so after a refusal the outputs are not to be used.
std::expected<void, std::string> EnvelopeLine::read_tail(json::Object& payload, std::vector<ArtifactRef>& artifacts) {
  if (json::Value* value = field(kPayload)) {
    if (!value->is_object()) return std::unexpected(wrong_type(kPayload, *value, "a map"));
    payload = std::move(value->as_object());
  }
  if (json::Value* value = field(kArtifacts)) {
    const json::Array* items = value->if_array();
    if (!items) return std::unexpected(wrong_type(kArtifacts, *value, "a sequence"));
    artifacts.reserve(items->size());
    for (const json::Value& item : *items) {
      auto ref = read_artifact_ref(item);
      if (!ref) return std::unexpected(keyed(kArtifacts, ref.error()));
      artifacts.push_back(std::move(*ref));
    }
  }
  return {};
}

std::optional<std::string> EnvelopeLine::check_end() const {
  if (auto err = json::check_end(line_, end_)) return err->message();
  return std::nullopt;
}

void write_head(std::string& out, std::uint32_t v, std::string_view ts, std::string_view stream, std::uint64_t seq) {
  auto it = std::back_inserter(out);
  fmt::format_to(it, "{{\"v\":{},\"ts\":", v);
  json::write_string(out, ts);
  out.append(",\"stream\":");
  json::write_string(out, stream);
  fmt::format_to(std::back_inserter(out), ",\"seq\":{}", seq);
}

// Takes a bare Object, so payload and labels need no wrapping Value; an empty one gives `{}`.
void write_members(std::string& out, const json::Object& object) {
  out.push_back('{');
  bool first = true;
  for (const json::Member& m : object) {
    if (!first) out.push_back(',');
    first = false;
    json::write_string(out, m.key);
    out.push_back(':');
    json::write_compact(out, m.value);
  }
  out.push_back('}');
}

void write_tail(std::string& out, const json::Object& payload, const std::vector<ArtifactRef>& artifacts) {
  out.append(",\"payload\":");
  write_members(out, payload);
  out.append(",\"artifacts\":");
  write_artifact_refs(out, artifacts);
  out.push_back('}');
}

}  // namespace qm::envelope::detail

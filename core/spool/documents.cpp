/*
 * Turns the bytes of a spool file into a typed document in a fixed order: read, check the
 * encoding, parse, compare the version, then map keys onto a struct. The three public readers
 * share one template and differ only in the document type, whose `describe` overload names its
 * keys. An answer needs its own `Traits`, because its one key decides how the rest is read. Offers
 * go the other way, built as an object and rendered to text. Nothing is remembered between calls.
 */
#include "core/spool/documents.h"

#include <array>

#include "core/schema/schema_id_traits.h"
#include "platform/fs/file.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"
#include "platform/record/record.h"
#include "platform/text/utf8.h"

namespace qm::spool {

inline auto describe(record::Tag<Declaration>) {
  using namespace record;
  return record_type<Declaration>("Declaration", "", field("schema_version", &Declaration::schema_version),
                                  field("schema", &Declaration::schema));
}

inline auto describe(record::Tag<ClosedRecord>) {
  using namespace record;
  return record_type<ClosedRecord>("ClosedRecord", "", field("schema_version", &ClosedRecord::schema_version),
                                   field("reason", &ClosedRecord::reason));
}

// The object of a `closed` answer: `reason`, other keys ignored, or an array
// holding the reason alone.
struct Closed {
  std::string reason;
  json::Object ignored;
};
inline auto describe(record::Tag<Closed>) {
  using namespace record;
  // `keep_extras` sends unknown keys to `ignored`, which the answer reader then drops, and
  // `read_positional` admits the array form. So {"closed":{"reason":"full","x":1}} and
  // {"closed":["full"]} both give the reason "full".
  return record_type<Closed>("Closed", "", field("reason", &Closed::reason)).keep_extras(&Closed::ignored).read_positional();
}

// The object of a `refused` answer: exactly `reason`.
struct Refusal {
  std::string reason;
};
inline auto describe(record::Tag<Refusal>) {
  using namespace record;
  // Without `keep_extras`, an additional key is an error: {"reason":"busy","x":1} passes under
  // `closed` but fails under `refused`.
  return record_type<Refusal>("Refusal", "", field("reason", &Refusal::reason));
}

}  // namespace qm::spool

// A `SpoolAnswer` is an object with one key naming its kind.
template <>
struct qm::record::Traits<qm::spool::SpoolAnswer> {
  using SpoolAnswer = qm::spool::SpoolAnswer;
  static constexpr std::array<std::string_view, 3> kKinds = {"disposition", "closed", "refused"};

  static Result<SpoolAnswer> read(const Node& node) {
    const json::Value& value = node.value();
    // A bare string carries no content, so every path in this block is an error. The branches only
    // choose the wording: a known kind is reported as having the wrong form, any other word as an
    // unknown variant.
    if (const json::String* word = value.if_string()) {
      if (*word == "refused") return std::unexpected(node.invalid_type_found("unit variant", "struct variant"));
      if (*word == "disposition" || *word == "closed")
        return std::unexpected(node.invalid_type_found("unit variant", "newtype variant"));
      return std::unexpected(node.unknown_variant(*word, kKinds));
    }
    const json::Object* object = value.if_object();
    if (object == nullptr) return std::unexpected(node.invalid_type("string or map"));
    // The index below relies on this check. An empty object fails here, and so does one naming two
    // kinds, so an answer cannot be both closed and refused.
    if (object->size() != 1) return std::unexpected(node.invalid_value_found("map", "map with a single key"));
    const json::Member& member = (*object)[0];
    const Node inner = node.member(member);
    SpoolAnswer out;
    if (member.key == "disposition") {
      out.kind = SpoolAnswer::Kind::Disposition;
      // Taken as it stands, whatever JSON value it is. Even null counts as a disposition, which
      // differs from having no answer file.
      out.disposition = member.value;
      return out;
    }
    if (member.key == "closed") {
      auto closed = Traits<qm::spool::Closed>::read(inner);
      if (!closed) return std::unexpected(std::move(closed.error()));
      out.kind = SpoolAnswer::Kind::Closed;
      out.reason = std::move(closed->reason);
      return out;
    }
    if (member.key == "refused") {
      // The object form is required before the members are read, so {"refused":["busy"]} fails
      // here although `closed` accepts an array.
      const json::Object* fields = member.value.if_object();
      if (fields == nullptr) return std::unexpected(inner.invalid_type("struct variant"));
      auto refusal = read_members<qm::spool::Refusal>(inner, *fields);
      if (!refusal) return std::unexpected(std::move(refusal.error()));
      out.kind = SpoolAnswer::Kind::Refused;
      out.reason = std::move(refusal->reason);
      return out;
    }
    return std::unexpected(node.unknown_variant(member.key, kKinds));
  }
  static json::Value write(const SpoolAnswer&) { return json::Value(); }  // never written by this side
  static json::Value schema(SchemaGen&) { return json::Object{{"type", "object"}}; }
};

namespace qm::spool {

inline auto describe(record::Tag<AnswerDocument>) {
  using namespace record;
  // `answer` is read through the `Traits` specialization above, which has to be declared before
  // anything instantiates it.
  return record_type<AnswerDocument>("AnswerDocument", "", field("schema_version", &AnswerDocument::schema_version),
                                     field("answer", &AnswerDocument::answer));
}

namespace {

constexpr std::string_view kNotUtf8 = "stream did not contain valid UTF-8";

// Step A of every spool document.
template <class T>
std::expected<std::optional<T>, SpoolError> read_document(const std::string& spool, const std::string& path) {
  auto text = fs::read_regular_file(path);
  if (!text) {
    // Only a missing file counts as absent, which lets a caller keep polling. Other read failures,
    // such as denied permission, are reported.
    if (text.error().not_found()) return std::optional<T>();
    return std::unexpected(SpoolError::io("read", path, text.error().system_text()));
  }
  // Bad encoding is reported as a failed read, not as `NotADocument`, so the message begins
  // "cannot read" and names the file.
  if (!text::is_valid_utf8(*text)) return std::unexpected(SpoolError::io("read", path, std::string(kNotUtf8)));
  // Repeated keys are kept so that the later steps see what the file really holds, rather than one
  // of the two values silently winning.
  auto value = json::parse(*text, {.keep_duplicate_keys = true});
  if (!value) return std::unexpected(SpoolError::not_a_document(spool, path, value.error().message()));
  // The version is judged before the other keys, so a version 2 file with new keys is refused for
  // its version and not for a key this build does not know. The comparison is on text, so a
  // missing version arrives as "none" and takes the same branch as "2".
  const std::string declared = declared_version(*value);
  if (declared != std::to_string(kSchemaVersion))
    return std::unexpected(SpoolError::not_a_document(spool, path, version_refusal(declared)));
  auto document = record::read_record<T>(*value);
  if (!document) return std::unexpected(SpoolError::not_a_document(spool, path, document.error().reason));
  return std::optional<T>(std::move(*document));
}

}  // namespace

std::expected<std::optional<Declaration>, SpoolError> read_declaration_file(const std::string& spool,
                                                                             const std::string& path) {
  return read_document<Declaration>(spool, path);
}

std::expected<std::optional<ClosedRecord>, SpoolError> read_closed_file(const std::string& spool,
                                                                         const std::string& path) {
  return read_document<ClosedRecord>(spool, path);
}

std::expected<std::optional<AnswerDocument>, SpoolError> read_answer_file(const std::string& spool,
                                                                           const std::string& path) {
  return read_document<AnswerDocument>(spool, path);
}

std::string render_offer(const std::optional<schema::SchemaId>& schema, const json::Value& message) {
  json::Object offer;
  offer.push_back("schema_version", json::Value(kSchemaVersion));
  // Without a declared type the key is left out, not written as null. Keys are added in the order
  // they should appear in the output.
  if (schema) offer.push_back("schema", json::Value(schema->to_string()));
  offer.push_back("message", message);
  return json::to_compact(json::Value(std::move(offer)));
}

}  // namespace qm::spool

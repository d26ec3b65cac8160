// The protocol's lines: writing the client's, reading the plugin's, and the
// documents that describe them.
#include "core/plugin/protocol.h"

#include <array>
#include <span>

#include <fmt/format.h>

#include "core/plugin/protocol_describe.h"
#include "platform/json/writer.h"
#include "platform/record/record.h"
#include "platform/text/quote.h"
#include "platform/text/utf8.h"

namespace qm::plugin {

namespace {

using record::Node;
using record::RecordError;
// What the readers below hand back: the value, or a refusal that still knows its place in the
// line. `read_plugin_reply_line` is where the refusal is flattened to a plain message.
template <class T>
using Read = std::expected<T, RecordError>;

// The order is that of the alternatives of `PluginRequest::value`: `op()` indexes this array by
// the variant's index, and `request_schema_document` takes the words from it one after another. A
// word added or moved here without the same change in both would put the wrong `op` on requests,
// and the compiler would not notice.
constexpr std::array<std::string_view, 10> kOps = {"append",          "read",        "cursor",
                                                   "commit",          "begin_exclusive",
                                                   "end_exclusive",   "fingerprint", "wait_for_change",
                                                   "document",        "replace_document"};
// Both the words a reply may be wrapped in and the list an unknown word's refusal is built from.
constexpr std::array<std::string_view, 2> kReplyWords = {"ok", "error"};
// A word's place here is its case number in `read_answer`, so a new answer goes in both at the
// same index. `done` stands last and is taken by the switch's default.
constexpr std::array<std::string_view, 9> kAnswerWords = {"hello",  "position",  "batch",    "cursor", "fingerprint",
                                                           "moved",  "unchanged", "document", "done"};
// A word's place here is its case number in `read_error`.
constexpr std::array<std::string_view, 4> kErrorKinds = {"past_end", "not_a_boundary", "refused", "protocol"};

// A word that is not in the list gives `words.size()`, one past the last index. Callers either
// compare with that size or let it fall to a switch's default.
std::size_t index_of(std::span<const std::string_view> words, std::string_view word) {
  for (std::size_t i = 0; i < words.size(); ++i)
    if (words[i] == word) return i;
  return words.size();
}

// The refusal of a wrapper's member name, where a streaming reader stops:
// just after the key.
RecordError unknown_key(const json::LocatedDocument& doc, const Node& node, const json::Member& m,
                        std::span<const std::string_view> words) {
  std::string message = record::unknown_variant_message(m.key, words);
  // The key is looked up by the address of the member's value, so `m` has to be the member inside
  // `doc` and not a copy of it. With no span for the key, the error is placed at the node instead.
  if (const json::Span* key = doc.key_span_of(&m.value)) return node.error_at_offset(std::move(message), key->end);
  return node.error_here(std::move(message));
}

// The one member of a wrapper object (`{"ok": ...}`, `{"position": 42}`).
Read<const json::Member*> only_member(const json::LocatedDocument& doc, const Node& node,
                                      std::span<const std::string_view> words) {
  // The node must hold an object already: both callers test `is_object()` first, so that each can
  // name its own expected type. The pointer handed back leads into the document and is good only
  // as long as the document is.
  const json::Object& object = node.value().as_object();
  // The count is checked before any name, so `{}` and `{"ok": ..., "error": ...}` are both refused
  // here, whatever their keys.
  if (object.size() != 1) return std::unexpected(node.invalid_type_found("map", "map with a single key"));
  const json::Member& m = object[0];
  if (index_of(words, m.key) == words.size()) return std::unexpected(unknown_key(doc, node, m, words));
  return &m;
}

// A bare word where a wrapped value is expected.
RecordError bare_word(const Node& node, std::span<const std::string_view> words, std::string_view word,
                      std::string_view expected) {
  // An unknown word and a known word in the wrong form get different refusals: as a whole reply,
  // `"okay"` is an unknown variant, while `"ok"` is a known one that lacks its value.
  if (index_of(words, word) == words.size()) return node.unknown_variant(word, words);
  return node.invalid_type_found("unit variant", expected);
}

// `T` is the type read from the JSON and `wrap` turns it into the answer's own type. The two are
// separate because several answers carry the same `T`: fingerprint, moved and unchanged all read a
// `transport::Fingerprint` and differ only in the wrapper.
template <class T, class Wrap>
Read<PluginAnswer> answer_of(const Node& value, Wrap wrap) {
  Read<T> read = record::Traits<T>::read(value);
  if (!read) return std::unexpected(std::move(read.error()));
  return PluginAnswer{wrap(std::move(*read))};
}

Read<PluginAnswer> read_answer(const json::LocatedDocument& doc, const Node& node) {
  if (const json::String* word = node.value().if_string()) {
    // `done` is the one answer that carries nothing, so it is the only one complete as a bare
    // word. Every other string ends in a refusal below.
    if (*word == "done") return PluginAnswer{answer::Done{}};
    // This affects only the wording of the refusal: hello and batch are records with named
    // members, and the other known words wrap a single value.
    const bool with_members = *word == "hello" || *word == "batch";
    return std::unexpected(bare_word(node, kAnswerWords, *word, with_members ? "struct variant" : "newtype variant"));
  }
  if (!node.value().is_object()) return std::unexpected(node.invalid_type("enum PluginAnswer"));
  Read<const json::Member*> member = only_member(doc, node, kAnswerWords);
  if (!member) return std::unexpected(std::move(member.error()));
  const Node value = node.member(**member);
  using namespace answer;
  // `only_member` has refused every key outside `kAnswerWords`, so the index is 0 to 8 and the
  // default can only be 8, `done`.
  switch (index_of(kAnswerWords, (*member)->key)) {
    case 0: return answer_of<Hello>(value, [](Hello v) { return v; });
    case 1: return answer_of<transport::Position>(value, [](transport::Position v) { return Position{v}; });
    case 2: return answer_of<Batch>(value, [](Batch v) { return v; });
    case 3:
      return answer_of<std::optional<transport::Position>>(value,
                                                           [](std::optional<transport::Position> v) { return Cursor{v}; });
    case 4:
      return answer_of<transport::Fingerprint>(value, [](transport::Fingerprint v) { return Fingerprint{std::move(v)}; });
    case 5: return answer_of<transport::Fingerprint>(value, [](transport::Fingerprint v) { return Moved{std::move(v)}; });
    case 6:
      return answer_of<transport::Fingerprint>(value, [](transport::Fingerprint v) { return Unchanged{std::move(v)}; });
    case 7:
      return answer_of<std::optional<std::string>>(value,
                                                   [](std::optional<std::string> v) { return Document{std::move(v)}; });
    default:
      // The wrapped form `{"done": null}` is accepted as well as the bare word; with any value but
      // null it is refused.
      if (!value.value().is_null()) return std::unexpected(value.invalid_type("unit variant"));
      return PluginAnswer{Done{}};
  }
}

// Reads the kind's record from a list of members rather than from the node's whole object, because
// the object also holds `kind`, which is the tag and no member of `T`.
template <class T>
Read<PluginError> refusal_of(const Node& node, const std::vector<const json::Member*>& members) {
  Read<T> read = record::read_members<T>(node, members);
  if (!read) return std::unexpected(std::move(read.error()));
  return PluginError{std::move(*read)};
}

// `kind` may stand anywhere among the members; the others are the kind's own.
Read<PluginError> read_error(const Node& node) {
  const json::Object* object = node.value().if_object();
  if (!object) return std::unexpected(node.invalid_type("internally tagged enum PluginError"));
  const json::Member* kind = nullptr;
  // Members before `kind` cannot be read as they come, since their type is not known yet. They are
  // set aside in their order: in `{"queue": "b", "kind": "past_end", ...}` the queue waits here
  // until the loop has ended and `past_end` has chosen `refusal::PastEnd`.
  std::vector<const json::Member*> others;
  for (const json::Member& m : *object) {
    if (m.key != "kind") {
      others.push_back(&m);
      continue;
    }
    // A second `kind` is refused even when it repeats the same word, and the error names the
    // second one.
    if (kind) return std::unexpected(node.duplicate_field(m));
    kind = &m;
  }
  if (!kind) return std::unexpected(node.missing_field("kind"));
  const Node kind_node = node.member(*kind);
  const json::String* word = kind->value.if_string();
  if (!word) return std::unexpected(kind_node.invalid_type("variant identifier"));
  // The default is reached by a word that is not in `kErrorKinds`, for which `index_of` gives 4.
  // That error is placed at the value of `kind`, not at the whole object.
  switch (index_of(kErrorKinds, *word)) {
    case 0: return refusal_of<refusal::PastEnd>(node, others);
    case 1: return refusal_of<refusal::NotABoundary>(node, others);
    case 2: return refusal_of<refusal::Refused>(node, others);
    case 3: return refusal_of<refusal::Protocol>(node, others);
    default: return std::unexpected(kind_node.unknown_variant(*word, kErrorKinds));
  }
}

// Reads the outer wrapper, then hands the wrapped value to `read_answer` or `read_error`. The
// result holds a `PluginAnswer` or a `PluginError`, so a refusal sent by the plugin is a
// successful read here; the error side is for lines that are not a reply at all.
Read<PluginReply> read_reply(const json::LocatedDocument& doc, const Node& node) {
  if (const json::String* word = node.value().if_string())
    return std::unexpected(bare_word(node, kReplyWords, *word, "newtype variant"));
  if (!node.value().is_object()) return std::unexpected(node.invalid_type("enum PluginReply"));
  Read<const json::Member*> member = only_member(doc, node, kReplyWords);
  if (!member) return std::unexpected(std::move(member.error()));
  const Node value = node.member(**member);
  // `only_member` has let through just the two words of `kReplyWords`, so a key that is not `ok`
  // is `error`.
  if ((*member)->key == "ok") {
    Read<PluginAnswer> answer = read_answer(doc, value);
    if (!answer) return std::unexpected(std::move(answer.error()));
    return PluginReply{std::move(*answer)};
  }
  Read<PluginError> error = read_error(value);
  if (!error) return std::unexpected(std::move(error.error()));
  return PluginReply{std::move(*error)};
}

// Diagnostic notation of values.
std::string debug_string(std::string_view text) { return text::quoted_form(text); }

std::string debug_position(const std::optional<transport::Position>& p) {
  return p ? fmt::format("Some({})", p->debug()) : std::string("None");
}

// A batch with no records and no torn part renders as `Batch { records: [], torn: None }`. The
// doubled braces in the format strings are fmt's escape for single ones.
std::string debug_batch(const answer::Batch& batch) {
  std::string out = "Batch { records: [";
  for (std::size_t i = 0; i < batch.records.size(); ++i) {
    if (i) out += ", ";
    out += fmt::format("PluginStored {{ record: {}, after: {} }}", debug_string(batch.records[i].record),
                       batch.records[i].after.debug());
  }
  out += "], torn: ";
  if (batch.torn)
    out += fmt::format("Some(PluginTorn {{ at: {}, bytes: {} }})", batch.torn->at.debug(), batch.torn->bytes);
  else
    out += "None";
  out += " }";
  return out;
}

// A choice's alternative for a record variant tagged by `tag`: the record's
// schema with the tag appended to its properties and first in `required`.
json::Value tagged_alternative(json::Value schema, std::string_view tag, std::string_view word) {
  // The schema must be that of an object with both `properties` and `required`, as the two lookups
  // are used as found. It is taken by value, so the tag goes into this copy alone.
  json::Object& object = schema.as_object();
  object.find("properties")->as_object().push_back(std::string(tag),
                                                   json::Object{{"type", "string"}, {"const", word}});
  json::Value* required = object.find("required");
  json::Array& list = required->as_array();
  // A `required` of `["queue", "record"]` tagged by `op` becomes `["op", "queue", "record"]`.
  list.insert(list.begin(), json::Value(tag));
  return schema;
}

// A choice's alternative for a variant wrapped in a one-member object.
json::Value wrapped_alternative(std::string_view word, json::Value value, std::string_view description) {
  // `required` and `additionalProperties: false` together say that the object has exactly this one
  // member, the same rule `only_member` applies when reading.
  return json::Object{{"type", "object"},
                      {"properties", json::Object{{std::string(word), std::move(value)}}},
                      {"required", json::Array{json::Value(word)}},
                      {"additionalProperties", false},
                      {"description", description}};
}

// The words are written out here instead of being taken from `kAnswerWords`, so a new answer has
// to be added in both, as well as in `read_answer` and `debug_answer`.
json::Value answer_definition(record::SchemaGen& gen) {
  json::Array alternatives;
  alternatives.push_back(wrapped_alternative(
      "hello", gen.definition_of<answer::Hello>(),
      "The answer to a hello: the plugin speaks this protocol at this version."));
  alternatives.push_back(
      wrapped_alternative("position", gen.schema_for<transport::Position>(), "Where an appended record landed."));
  alternatives.push_back(
      wrapped_alternative("batch", gen.definition_of<answer::Batch>(), "The records a read found."));
  alternatives.push_back(wrapped_alternative("cursor", gen.schema_for<std::optional<transport::Position>>(),
                                             "A consumer's cursor, or `null` for one that has read nothing."));
  alternatives.push_back(
      wrapped_alternative("fingerprint", gen.schema_for<transport::Fingerprint>(), "A fingerprint."));
  alternatives.push_back(wrapped_alternative("moved", gen.schema_for<transport::Fingerprint>(),
                                             "A wait for a change saw the queue move: its fingerprint now."));
  alternatives.push_back(wrapped_alternative(
      "unchanged", gen.schema_for<transport::Fingerprint>(),
      "A wait for a change timed out with the queue where it was: its\nfingerprint now."));
  alternatives.push_back(wrapped_alternative("document", gen.schema_for<std::optional<std::string>>(),
                                             "A document's contents, or `null` where there is none."));
  // The schema gives `done` in its bare form only, unlike the other answers, which are one-member
  // objects.
  alternatives.push_back(json::Object{
      {"type", "string"}, {"const", "done"}, {"description", "Done, with nothing to hand back."}});
  return json::Object{{"oneOf", std::move(alternatives)}, {"description", "What a request that was done answers."}};
}

// Each kind's word is paired with its record by hand; the pairs have to agree with `kErrorKinds`
// and the cases of `read_error`.
json::Value error_definition(record::SchemaGen& gen) {
  json::Array alternatives;
  alternatives.push_back(tagged_alternative(gen.definition_of<refusal::PastEnd>(), "kind", "past_end"));
  alternatives.push_back(tagged_alternative(gen.definition_of<refusal::NotABoundary>(), "kind", "not_a_boundary"));
  alternatives.push_back(tagged_alternative(gen.definition_of<refusal::Refused>(), "kind", "refused"));
  alternatives.push_back(tagged_alternative(gen.definition_of<refusal::Protocol>(), "kind", "protocol"));
  return json::Object{
      {"oneOf", std::move(alternatives)},
      {"description",
       "Why a request was not done, discriminated by `kind`, in words the client\nturns back into a "
       "[`TransportError`]. `past_end` and `not_a_boundary` carry\nthe queue and the positions, so a queue reading "
       "the reply can fold its log\nagain; a reply missing one of them is not a reply."}};
}

}  // namespace

// The variant's index picks the word: a request holding the first alternative, an append, is index
// 0 and gives `append`.
std::string_view PluginRequest::op() const { return kOps[value.index()]; }

std::expected<std::string, std::string> write_plugin_hello(const PluginHello& hello) {
  // A directory name can be any bytes, while JSON text has to be UTF-8, so such a path is refused
  // before anything is written.
  if (hello.config.dir && !text::is_valid_utf8(*hello.config.dir))
    return std::unexpected(std::string("path contains invalid UTF-8 characters"));
  return json::to_compact(record::to_value(hello));
}

std::expected<std::string, std::string> write_plugin_request(const PluginRequest& request) {
  json::Object line;
  // Pushed before the request's own members, so the line starts with it:
  // `{"op":"append","queue":...}`.
  line.push_back("op", json::Value(request.op()));
  json::Value members = std::visit([](const auto& r) { return record::to_value(r); }, request.value);
  for (json::Member& m : members.as_object()) {
    // Looks at the request's direct string members and names the first bad one: an append whose
    // record is the byte 0xff gives "`record` is not valid UTF-8". The check comes before the move
    // below because `s` points into the member that is moved from.
    if (const json::String* s = m.value.if_string(); s && !text::is_valid_utf8(*s))
      return std::unexpected(fmt::format("`{}` is not valid UTF-8", m.key));
    line.push_back(std::move(m.key), std::move(m.value));
  }
  return json::to_compact(json::Value(std::move(line)));
}

// Three things can refuse a line, tried in this order: text that is not JSON, JSON that is not a
// reply, and text left over after a good reply. The caller gets the message of the first that
// applies.
std::expected<PluginReply, std::string> read_plugin_reply_line(std::string_view line) {
  auto located = record::locate_json_text(line);
  if (!located) return std::unexpected(located.error().message());
  Read<PluginReply> reply = read_reply(located->doc, Node::root(located->doc));
  if (!reply) return std::unexpected(reply.error().message());
  // Left-over text is looked at last, so in a line that has both a bad reply and something after
  // it, the bad reply is what gets reported.
  if (located->trailing) return std::unexpected(located->trailing->message());
  return std::move(*reply);
}

std::string debug_answer(const PluginAnswer& answer) {
  // `std::visit` needs a call for each alternative of the answer, so a new answer that none of
  // these overloads takes does not compile.
  struct Render {
    std::string operator()(const answer::Hello& v) const {
      return fmt::format("Hello {{ protocol: {}, version: {} }}", debug_string(v.protocol), v.version);
    }
    std::string operator()(const answer::Position& v) const { return fmt::format("Position({})", v.position.debug()); }
    std::string operator()(const answer::Batch& v) const { return debug_batch(v); }
    std::string operator()(const answer::Cursor& v) const { return fmt::format("Cursor({})", debug_position(v.cursor)); }
    std::string operator()(const answer::Fingerprint& v) const {
      return fmt::format("Fingerprint({})", v.fingerprint.debug());
    }
    std::string operator()(const answer::Moved& v) const { return fmt::format("Moved({})", v.fingerprint.debug()); }
    std::string operator()(const answer::Unchanged& v) const {
      return fmt::format("Unchanged({})", v.fingerprint.debug());
    }
    std::string operator()(const answer::Document& v) const {
      // No document and an empty one stay apart: the first renders as `Document(None)`, the second
      // as a `Some` around an empty text.
      return fmt::format("Document({})", v.bytes ? fmt::format("Some({})", debug_string(*v.bytes)) : "None");
    }
    std::string operator()(const answer::Done&) const { return "Done"; }
  };
  return std::visit(Render{}, answer.value);
}

json::Value hello_schema_document() { return record::json_schema<PluginHello>(); }

json::Value request_schema_document() {
  record::SchemaGen gen;
  json::Array alternatives;
  std::size_t i = 0;
  // The `type_identity` argument only carries the type, so that `T` can be deduced without
  // building a request.
  auto add = [&]<class T>(std::type_identity<T>) {
    // Each call takes the next word of `kOps`, so the calls below must follow its order, one call
    // for each of its ten words. Two calls swapped would still compile and describe each request
    // under the other's `op`.
    alternatives.push_back(tagged_alternative(gen.definition_of<T>(), "op", kOps[i++]));
  };

  add(std::type_identity<request::Append>{});
  add(std::type_identity<request::Read>{});
  add(std::type_identity<request::Cursor>{});
  add(std::type_identity<request::Commit>{});
  add(std::type_identity<request::BeginExclusive>{});
  add(std::type_identity<request::EndExclusive>{});
  add(std::type_identity<request::Fingerprint>{});
  add(std::type_identity<request::WaitForChange>{});
  add(std::type_identity<request::Document>{});
  add(std::type_identity<request::ReplaceDocument>{});
  // Moves the list away, so every `add` has to come before this.
  json::Value root = json::Object{
      {"oneOf", std::move(alternatives)},
      {"description",
       "One request after the hello, discriminated by `op`: one per [`Transport`]\nmethod, with `exclusive` split "
       "into its opening and its end.\n\nRecords and documents travel as text, so a plugin carries UTF-8 records; "
       "a\nrecord that is not UTF-8 is refused by the client before it is sent."}};
  return gen.root(std::move(root), "PluginRequest");
}

json::Value reply_schema_document() {
  record::SchemaGen gen;
  json::Array alternatives;
  // `gen.reference` is given the function that builds the definition along with its name, not a
  // finished schema. The two alternatives match `kReplyWords`, and their values match what
  // `read_answer` and `read_error` take.
  alternatives.push_back(
      wrapped_alternative("ok", gen.reference("PluginAnswer", answer_definition), "The request was done."));
  alternatives.push_back(wrapped_alternative("error", gen.reference("PluginError", error_definition), "It was not."));
  json::Value root = json::Object{{"oneOf", std::move(alternatives)},
                                  {"description", "One reply: what was asked for, or why not."}};
  return gen.root(std::move(root), "PluginReply");
}

}  // namespace qm::plugin

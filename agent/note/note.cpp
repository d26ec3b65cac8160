/*
 * Builds notes from their parts or from JSON, and supplies the read and schema hooks of a
 * criterion. `to`, `binding` and `read_note` all end in `Note::create`, which returns the first
 * refusal it meets. JSON passes through the wire record first, so an error of shape is reported
 * before a blank text is.
 */
#include "agent/note/note.h"

#include "platform/record/record.h"

namespace qm::agent {

std::expected<Note, NoteError> Note::create(Addressee addressee, std::string_view text,
                                            std::optional<std::string_view> criterion) {
  // The text is checked first, so two blank parts give the text's refusal. In `read_note` it is
  // the other way round, as the criterion is already parsed while the wire record is read.
  auto note_text = NoteText::parse(text);
  if (!note_text) return std::unexpected(std::move(note_text.error()));
  std::optional<Criterion> bound;
  // Only an absent criterion makes an unbound note; an empty string counts as given and is
  // refused.
  if (criterion) {
    auto parsed = Criterion::parse(*criterion);
    if (!parsed) return std::unexpected(std::move(parsed.error()));
    bound = std::move(*parsed);
  }
  return Note(addressee, std::move(*note_text), std::move(bound));
}

std::expected<Note, NoteError> Note::to(Addressee addressee, std::string_view text) {
  return create(addressee, text);
}

std::expected<Note, NoteError> Note::binding(Addressee addressee, std::string_view text, std::string_view criterion) {
  return create(addressee, text, criterion);
}

std::expected<Note, NoteError> read_note(const json::Value& value) {
  auto wire = record::read_record<NoteWire>(value);
  if (!wire) return std::unexpected(NoteError{std::move(wire.error().display)});
  std::optional<std::string_view> criterion;
  // The view borrows from `wire`, which outlives the call below. Parsing the trimmed text a second
  // time leaves it unchanged.
  if (wire->criterion) criterion = wire->criterion->str();
  return Note::create(wire->addressee, wire->text, criterion);
}

json::Value note_json_schema() { return record::json_schema<NoteWire>(); }

}  // namespace qm::agent

namespace qm::record {

Result<agent::Criterion> Traits<agent::Criterion>::read(const Node& node) {
  Result<std::string> text = Traits<std::string>::read(node);
  if (!text) return std::unexpected(std::move(text.error()));
  auto criterion = agent::Criterion::parse(*text);
  // A value that is not a string has failed above; what arrives here is a string that trims to
  // nothing.
  if (!criterion) return std::unexpected(node.custom(std::move(criterion.error().message)));
  return std::move(*criterion);
}

// The blank rule appears in the description only, so a validator accepts " " where `read` refuses
// it.
json::Value Traits<agent::Criterion>::definition(SchemaGen&) {
  return json::Object{
      {"type", "string"},
      {"description",
       "The property a bound note requires of the finished work.\n\n"
       "A validated type, checked in the conversion that builds it, so a note carrying\n"
       "an unusable criterion cannot exist. Its rules are those an orchestrator already\n"
       "enforces on authored plan criteria, applied so that the point that accepts the\n"
       "note refuses at the moment of binding rather than at render time or by the\n"
       "judge; what no rule can catch (a mechanism the author preferred rather than a\n"
       "property the node owes) is left to the rendered framing, which instructs the\n"
       "judge to evaluate the property a named mechanism was serving."}};
}

}  // namespace qm::record

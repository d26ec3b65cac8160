// A note: a message to the parties of a run (the worker, the supervisor or
// both), optionally binding the property the finished work must have. A note
// cannot exist in an unusable state: it is built only through its
// constructors, and reading one from JSON goes through the same checks.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "platform/json/value.h"
#include "platform/record/describe.h"
#include "platform/record/traits.h"
#include "platform/text/unicode.h"

namespace qm::agent {

// Who a note is for. Required: a note whose addressee is guessed may be read
// by the judge as an instruction to itself.
enum class Addressee : std::uint8_t { Worker, Supervisor, Both };

inline auto describe(record::Tag<Addressee>) {
  using namespace record;
  return enum_type<Addressee>(
      "Addressee",
      "Who a note is for.\n\n"
      "Required; there is no default, because a note whose addressee is guessed is a\n"
      "note the judge may read as an instruction to itself. One run saw a simulated\n"
      "user compose a four-point \"manager ruling\" in-conversation and instruct the\n"
      "worker to post it over the run channel, and the worker complied.",
      word(Addressee::Worker, "worker", "An update to the *worker's* task."),
      word(Addressee::Supervisor, "supervisor", "An update to the *supervisor's* brief."),
      word(Addressee::Both, "both", "Addressed to both parties."));
}

// Why a note, its text or its criterion was refused.
struct NoteError {
  std::string message;
};

// A text trimmed of surrounding white space and never blank; the rule holds
// for the value's whole life. `Rule::kBlank` is the refusal of a blank text.
template <class Rule>
class TrimmedText {
 public:
  static std::expected<TrimmedText, NoteError> parse(std::string_view text) {
    std::string_view trimmed = text::trim_white_space(text);
    if (trimmed.empty()) return std::unexpected(NoteError{std::string(Rule::kBlank)});
    return TrimmedText(std::string(trimmed));
  }
  const std::string& str() const { return text_; }
  friend bool operator==(const TrimmedText&, const TrimmedText&) = default;

 private:
  explicit TrimmedText(std::string text) : text_(std::move(text)) {}
  std::string text_;
};

// What the addressee reads.
struct NoteTextRule {
  static constexpr std::string_view kBlank = "a note's text is blank; a note says something to its addressee";
};
using NoteText = TrimmedText<NoteTextRule>;

// The property a bound note requires of the finished work; refused when
// blank, since a judge cannot hold work to an empty property.
struct CriterionRule {
  static constexpr std::string_view kBlank =
      "a note's criterion is blank; a criterion names the property the work must have";
};
using Criterion = TrimmedText<CriterionRule>;

class Note {
 public:
  // A note, bound to `criterion` when one is given: the `Note::new` the
  // schema's description names (the word is reserved in C++).
  static std::expected<Note, NoteError> create(Addressee addressee, std::string_view text,
                                               std::optional<std::string_view> criterion = std::nullopt);
  // An ordinary observational note: no criterion.
  static std::expected<Note, NoteError> to(Addressee addressee, std::string_view text);
  // A note that binds `criterion`.
  static std::expected<Note, NoteError> binding(Addressee addressee, std::string_view text,
                                                std::string_view criterion);

  Addressee addressee() const { return addressee_; }
  const NoteText& text() const { return text_; }
  const std::optional<Criterion>& criterion() const { return criterion_; }

  friend bool operator==(const Note&, const Note&) = default;

 private:
  Note(Addressee addressee, NoteText text, std::optional<Criterion> criterion)
      : addressee_(addressee), text_(std::move(text)), criterion_(std::move(criterion)) {}
  Addressee addressee_;
  NoteText text_;
  std::optional<Criterion> criterion_;
};

// The wire shape a note is read from.
struct NoteWire {
  Addressee addressee = Addressee::Both;
  std::string text;
  std::optional<Criterion> criterion;
};

// Reads a note from JSON: its wire shape, then the note's own checks.
std::expected<Note, NoteError> read_note(const json::Value& value);

// The note's JSON Schema document (its wire shape), titled "Note".
json::Value note_json_schema();

}  // namespace qm::agent

namespace qm::record {

// A criterion read from text; an unusable one fails the read.
template <>
struct Traits<agent::Criterion> {
  static Result<agent::Criterion> read(const Node& node);
  static json::Value write(const agent::Criterion& c) { return json::Value(c.str()); }
  static std::string_view schema_name() { return "Criterion"; }
  static json::Value definition(SchemaGen& gen);
};

}  // namespace qm::record

namespace qm::agent {

// g++ 12 at -O1 (the sanitizer build) takes the move of the empty optional
// criterion default for a read of the text it would hold
// (-Wmaybe-uninitialized); an empty optional holds none.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
inline auto describe(record::Tag<NoteWire>) {
  using namespace record;
  return record_type<NoteWire>(
             "Note",
             "One note: what the worker reads, who it is for, and the property it binds.\n\n"
             "Built through [`Note::new`], [`Note::to`] or [`Note::binding`] and in no\n"
             "other way, and read through the same conversion, so a note whose text nobody\n"
             "can read, or whose criterion is unusable, cannot exist rather than being\n"
             "refused somewhere later.",
             field("addressee", &NoteWire::addressee), field("text", &NoteWire::text),
             defaulted("criterion", &NoteWire::criterion, {}))
      .unstated_extras();
}
#pragma GCC diagnostic pop

}  // namespace qm::agent

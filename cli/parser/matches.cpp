// Storing and taking out parsed argument values.
#include "cli/parser/matches.h"

#include <fmt/format.h>

#include "platform/fatal/fatal.h"

namespace qm::cli {
namespace {

// Keeps one slot per argument of a command, in definition order; the parser fills slots through
// add, and extraction empties them through take_values. Both find the slot by its id and stop the
// program when there is none, while present, given and first_word answer no or nothing for an
// unknown id. A chosen sub-command hangs below as a result of its own, so nested commands form a
// chain that is taken apart from the top.
std::string_view kind_word(ValueKind kind) {
  switch (kind) {
    case ValueKind::Text: return "text";
    case ValueKind::Path: return "a path";
    case ValueKind::Raw: return "a platform string";
    case ValueKind::Switch: return "a switch";
    case ValueKind::Unsigned: return "an unsigned number";
    case ValueKind::Choice: return "one of its possible values";
    case ValueKind::Custom: return "a value of its own parse function";
  }
  return "a value";
}

}  // namespace

void Matches::mismatch(std::string_view id, const std::string& why) {
  fatal::broken_build(fmt::format("Mismatch between definition and access of `{}`. {}", id, why));
}

Matches::Matches(const Command& command) {
  slots_.reserve(command.args.size());
  for (const ArgDef& a : command.args) slots_.push_back(Slot{a.id, a.kind, a.multiple, {}, ValueSource::Default, {}});
}

// Defaulted here, where Subcommand is a complete type, as the unique_ptr to it needs for deletion.
Matches::Matches(Matches&&) noexcept = default;
Matches& Matches::operator=(Matches&&) noexcept = default;
Matches::~Matches() = default;

Matches::Slot* Matches::slot(std::string_view id) {
  for (Slot& s : slots_)
    if (s.id == id) return &s;
  return nullptr;
}

const Matches::Slot* Matches::slot(std::string_view id) const {
  for (const Slot& s : slots_)
    if (s.id == id) return &s;
  return nullptr;
}

void Matches::add(std::string_view id, ArgValue value, ValueSource source, std::size_t word_index) {
  Slot* s = slot(id);
  if (s == nullptr) mismatch(id, "The argument is not defined on this command.");
  // Only the first value settles source and position: with `--note x --note y` at words 2 and 4,
  // first_word stays 2.
  if (s->values.empty()) {
    s->source = source;
    // Environment and default values have no word, so their index is dropped and first_word stays
    // empty.
    if (source == ValueSource::CommandLine) s->first_word = word_index;
  }
  s->values.push_back(std::move(value));
}

bool Matches::present(std::string_view id) const {
  const Slot* s = slot(id);
  return s != nullptr && !s->values.empty();
}

bool Matches::given(std::string_view id) const {
  const Slot* s = slot(id);
  return s != nullptr && !s->values.empty() && s->source == ValueSource::CommandLine;
}

std::optional<std::size_t> Matches::first_word(std::string_view id) const {
  const Slot* s = slot(id);
  return s == nullptr ? std::nullopt : s->first_word;
}

void Matches::set_subcommand(std::string name, Matches matches) {
  subcommand_ = std::make_unique<Subcommand>(Subcommand{std::move(name), std::move(matches)});
}

std::vector<ArgValue> Matches::take_values(const ArgRef& arg, bool multiple) {
  Slot* s = slot(arg.id());
  if (s == nullptr) mismatch(arg.id(), "The argument is not defined on this command.");
  // Checked before any value leaves the slot, so an empty slot read through the wrong handle also
  // stops the program.
  if (s->kind != arg.kind() || s->multiple != multiple)
    mismatch(arg.id(), fmt::format("It is defined as {}{} and was read as {}{}.", s->multiple ? "several of " : "",
                                   kind_word(s->kind), multiple ? "several of " : "", kind_word(arg.kind())));
  // The slot is left empty, so a second take finds nothing and a switch then reads as false.
  return std::exchange(s->values, {});
}

std::optional<std::pair<std::string, Matches>> Matches::take_subcommand() {
  if (!subcommand_) return std::nullopt;
  std::unique_ptr<Subcommand> sub = std::move(subcommand_);
  return std::pair<std::string, Matches>(std::move(sub->name), std::move(sub->matches));
}

}  // namespace qm::cli

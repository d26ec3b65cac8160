// Storing and taking out parsed argument values.
#include "cli/cli/matches.h"

#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

namespace qm::cli {
namespace {

// Keeps the values parsed for one command in slots, one per defined argument, and hands them out
// by id in typed form. The parser fills the slots through add and set_subcommand. Extraction then
// empties them: each value read passes through checked, which confirms the declared kind and
// multiplicity before the values are moved out. Taking is destructive, so a second take of an id
// finds nothing, and present and given turn false.
std::string_view kind_word(ValueKind kind) {
  switch (kind) {
    case ValueKind::Text: return "text";
    case ValueKind::Path: return "a path";
    case ValueKind::Raw: return "a platform string";
    case ValueKind::Switch: return "a switch";
    case ValueKind::Unsigned: return "an unsigned number";
    case ValueKind::Format: return "an output format";
    case ValueKind::Lang: return "a schema language";
    case ValueKind::Link: return "a schema link";
  }
  // Reached only for a value outside the enumerators. With no default case in the switch,
  // compilers can warn when a new kind lacks a word.
  return "a value";
}

// Never returns, which is why callers can use the slot pointer straight after their null check.
[[noreturn]] void mismatch(std::string_view id, const std::string& why) {
  const std::string message = fmt::format("Mismatch between definition and access of `{}`. {}\n", id, why);
  std::fputs(message.c_str(), stderr);
  std::abort();
}

}  // namespace

Matches::Matches(const Command& command) {
  slots_.reserve(command.args.size());
  // All slots are made here and the vector never grows later, so the pointers slot returns stay
  // valid while values are added.
  for (const Arg& a : command.args) slots_.push_back(Slot{a.id, a.kind, a.multiple, {}, ValueSource::Default, {}});
}

// Defined here because Subcommand is complete only after the class: it holds a Matches by value,
// so the class can own it only through a pointer, whose destruction needs the full type.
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
  // Only the first value sets the origin; later ones are just appended. If words 3 and 5 both give
  // `label`, first_word stays 3. A default or environment value leaves first_word unset.
  if (s->values.empty()) {
    s->source = source;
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

Matches::Slot& Matches::checked(std::string_view id, ValueKind kind, bool multiple) {
  Slot* s = slot(id);
  if (s == nullptr) mismatch(id, "The argument is not defined on this command.");
  // Multiplicity counts as much as kind: reading a repeatable text argument with take_text stops
  // with "It is defined as several of text and was read as text."
  if (s->kind != kind || s->multiple != multiple)
    mismatch(id, fmt::format("It is defined as {}{} and was read as {}{}.", s->multiple ? "several of " : "",
                             kind_word(s->kind), multiple ? "several of " : "", kind_word(kind)));
  return *s;
}

template <typename T>
std::optional<T> Matches::take_one(std::string_view id, ValueKind kind) {
  Slot& s = checked(id, kind, false);
  if (s.values.empty()) return std::nullopt;
  // checked compares the slot's declared kind, not the stored alternative, so std::get throws if
  // add was given another type. Text, Path and Raw slots must all hold a std::string.
  T value = std::get<T>(std::move(s.values.front()));
  s.values.clear();
  return value;
}

template <typename T>
std::vector<T> Matches::take_all(std::string_view id, ValueKind kind) {
  Slot& s = checked(id, kind, true);
  std::vector<T> out;
  out.reserve(s.values.size());
  for (ArgValue& v : s.values) out.push_back(std::get<T>(std::move(v)));
  s.values.clear();
  return out;
}

std::optional<std::string> Matches::take_text(std::string_view id) { return take_one<std::string>(id, ValueKind::Text); }

std::optional<std::filesystem::path> Matches::take_path(std::string_view id) {
  auto text = take_one<std::string>(id, ValueKind::Path);
  if (!text) return std::nullopt;
  return std::filesystem::path(std::move(*text));
}

std::optional<std::string> Matches::take_raw(std::string_view id) {
  return take_one<std::string>(id, ValueKind::Raw);
}

std::optional<bool> Matches::take_switch(std::string_view id) {
  Slot& s = checked(id, ValueKind::Switch, false);
  // Presence alone decides: a stored value counts as on, whatever bool it holds.
  const bool on = !s.values.empty();
  s.values.clear();
  return on;
}

std::optional<std::uint64_t> Matches::take_unsigned(std::string_view id) {
  return take_one<std::uint64_t>(id, ValueKind::Unsigned);
}

std::optional<OutputFormat> Matches::take_format(std::string_view id) {
  return take_one<OutputFormat>(id, ValueKind::Format);
}

std::optional<SchemaLang> Matches::take_lang(std::string_view id) { return take_one<SchemaLang>(id, ValueKind::Lang); }

std::vector<std::string> Matches::take_texts(std::string_view id) { return take_all<std::string>(id, ValueKind::Text); }

std::vector<std::filesystem::path> Matches::take_paths(std::string_view id) {
  std::vector<std::filesystem::path> out;
  // The loop keeps the returned vector alive until it ends, so each string can be moved into its
  // path.
  for (std::string& p : take_all<std::string>(id, ValueKind::Path)) out.emplace_back(std::move(p));
  return out;
}

std::vector<link::SchemaLink> Matches::take_links(std::string_view id) {
  return take_all<link::SchemaLink>(id, ValueKind::Link);
}

std::optional<std::pair<std::string, Matches>> Matches::take_subcommand() {
  if (!subcommand_) return std::nullopt;
  // Moving the pointer out first leaves the member null, so a second call returns nullopt.
  std::unique_ptr<Subcommand> sub = std::move(subcommand_);
  return std::pair<std::string, Matches>(std::move(sub->name), std::move(sub->matches));
}

}  // namespace qm::cli

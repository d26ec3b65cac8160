// Naming arguments, and relating them within a command.
#include "cli/parser/command.h"

#include <fmt/format.h>

#include "platform/fatal/fatal.h"

namespace qm::cli {

// Derives the names shown for arguments, records relations between them as ids, and looks up
// definitions by linear search. Relations are only stored here, not enforced.
std::string ArgDef::long_name() const {
  std::string name = id;
  for (char& c : name)
    if (c == '_') c = '-';
  return name;
}

std::string ArgDef::display() const {
  if (positional) {
    std::string out = (required ? "<" : "[") + value_name + (required ? ">" : "]");
    if (multiple) out += "...";
    return out;
  }
  // An option with id max_items and value name N shows as "--max-items <N>"; a switch stops after
  // its name.
  std::string out = "--" + long_name();
  if (kind != ValueKind::Switch) out += " <" + value_name + ">";
  return out;
}

// The reference points into args, so it holds only until another argument is added.
ArgDef& Command::arg_of(const ArgRef& arg) {
  for (ArgDef& a : args)
    if (a.id == arg.id()) return a;
  // A handle of another command: a definition that cannot be built.
  fatal::broken_build(fmt::format("The argument `{}` is not defined on the command `{}`.", arg.id(), name));
}

// Only arg must belong to this command; the others are stored by id without a lookup.
void Command::conflicts(const ArgRef& arg, std::initializer_list<ArgRef> others) {
  ArgDef& a = arg_of(arg);
  for (const ArgRef& o : others) a.conflicts_with.push_back(o.id());
}

void Command::requires_all(const ArgRef& arg, std::initializer_list<ArgRef> others) {
  ArgDef& a = arg_of(arg);
  for (const ArgRef& o : others) a.requires_ids.push_back(o.id());
}

void Command::required_unless(const ArgRef& arg, std::initializer_list<ArgRef> others) {
  ArgDef& a = arg_of(arg);
  for (const ArgRef& o : others) a.required_unless.push_back(o.id());
}

// Null when no id matches; a found pointer is invalidated if args reallocates.
const ArgDef* Command::find_arg(std::string_view id) const {
  for (const ArgDef& a : args)
    if (a.id == id) return &a;
  return nullptr;
}

// Searches direct children only, not deeper levels.
const Command* Command::find_subcommand(std::string_view wanted) const {
  for (const Command& c : subcommands)
    if (c.name == wanted) return &c;
  return nullptr;
}

}  // namespace qm::cli

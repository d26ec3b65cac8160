// The definition a command line is parsed against: commands with their
// sub-commands, and arguments (positionals, long options and switches) with
// their value kinds, defaults, environment fallbacks and relations.
//
// An argument is added once, through `Command::add`, which returns a typed
// handle (`Arg<T>`, `ArgList<T>` or `Switch`). The handle is the only way to
// read the argument's value back out of the parse result (matches.h), and to
// name it in a relation, so its id is written in one place.
//
// A value kind the parser does not know (an enumeration, a word of the
// caller's own syntax) is supplied by the definition: a list of possible
// values, or a parse function.
#pragma once

#include <any>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace qm::cli {

// How an argument's words are read.
enum class ValueKind {
  Text,      // valid UTF-8 text
  Path,      // any platform string, taken as a path
  Raw,       // any platform string, kept as the bytes given
  Switch,    // no value: true when given
  Unsigned,  // a decimal unsigned 64-bit number, optional leading '+'
  Choice,    // valid UTF-8, one of the argument's possible values, compared exactly
  Custom,    // valid UTF-8, read by the argument's own parse function
};

// An enumerated value with its help text.
struct PossibleValue {
  std::string_view name;
  std::string_view help;
};

// Why a parse function refused a word: the word as the message shows it, and
// the reason, e.g. {"@2", "\"@2\" is not a ...: it names a pin and no location"}.
struct ValueRefusal {
  std::string shown;
  std::string reason;
};

// Reads one (valid UTF-8) word of a `Custom` argument into its value.
using ValueParser = std::expected<std::any, ValueRefusal> (*)(std::string_view word);

struct ArgDef {
  std::string id;          // the name extraction and relations know it by
  bool positional = false;
  std::string value_name;  // QUEUE, PATH, ...; empty for a switch
  ValueKind kind = ValueKind::Text;
  std::string help;
  bool multiple = false;   // a positional taking every remaining word, or a repeatable option
  bool required = false;
  std::optional<std::string> default_text;  // read through the value reader like a given value
  std::optional<std::string> env;           // the variable that stands in when the option is absent
  std::vector<std::string> conflicts_with;  // ids; a conflict holds both ways
  std::vector<std::string> requires_ids;
  std::vector<std::string> required_unless;  // required unless one of these is present
  std::span<const PossibleValue> possible;   // `Choice`: the values in order; must outlive the definition
  ValueParser parse = nullptr;               // `Custom`

  // The long option's name: the id with each '_' written '-'.
  std::string long_name() const;
  // How messages and usage name it: "--format <FORMAT>", "--blocking", "<QUEUE>", "[LINK]...".
  std::string display() const;
};

// A handle to an argument of a command: its id and kind. Made only by
// `Command::add`, so its kind is the one the definition declared.
class ArgRef {
 public:
  const std::string& id() const { return id_; }
  ValueKind kind() const { return kind_; }

 protected:
  ArgRef(std::string id, ValueKind kind) : id_(std::move(id)), kind_(kind) {}

 private:
  std::string id_;
  ValueKind kind_;
};

// One value of type T: `std::string` (text or raw bytes), `std::filesystem::path`,
// `std::uint64_t`, an enumeration over a `Choice`'s values in order, or the
// type a `Custom` argument's parse function makes.
template <typename T>
class Arg : public ArgRef {
 public:
  using value_type = T;

 private:
  friend struct Command;
  Arg(std::string id, ValueKind kind) : ArgRef(std::move(id), kind) {}
};

// Every value given, in command-line order.
template <typename T>
class ArgList : public ArgRef {
 public:
  using value_type = T;

 private:
  friend struct Command;
  ArgList(std::string id, ValueKind kind) : ArgRef(std::move(id), kind) {}
};

// A switch: true when given.
class Switch : public ArgRef {
 public:
  using value_type = bool;

 private:
  friend struct Command;
  Switch(std::string id, ValueKind kind) : ArgRef(std::move(id), kind) {}
};

// The value kind a value type is read with, before `raw()`, `values()` or `parsed_by()`.
template <typename T>
constexpr ValueKind kind_of() {
  if constexpr (std::is_same_v<T, std::string>) return ValueKind::Text;
  else if constexpr (std::is_same_v<T, std::filesystem::path>) return ValueKind::Path;
  else if constexpr (std::is_same_v<T, std::uint64_t>) return ValueKind::Unsigned;
  else if constexpr (std::is_enum_v<T>) return ValueKind::Choice;
  else return ValueKind::Custom;
}

// An argument under construction; `Handle` is what `Command::add` returns
// for it. A setting that cannot apply to the value type does not compile.
template <typename Handle>
struct ArgBuilder {
  using T = typename Handle::value_type;
  ArgDef def;

  ArgBuilder&& required() && { def.required = true; return std::move(*this); }
  ArgBuilder&& with_default(std::string text) && { def.default_text = std::move(text); return std::move(*this); }
  ArgBuilder&& with_env(std::string name) && { def.env = std::move(name); return std::move(*this); }
  // Text taken as the bytes given, valid UTF-8 or not.
  ArgBuilder&& raw() && {
    static_assert(std::is_same_v<T, std::string>);
    def.kind = ValueKind::Raw;
    return std::move(*this);
  }
  // An enumeration's words, in the order of its values.
  ArgBuilder&& values(std::span<const PossibleValue> values) && {
    static_assert(kind_of<T>() == ValueKind::Choice);
    def.possible = values;
    return std::move(*this);
  }
  // The reader of a value type the parser does not know.
  ArgBuilder&& parsed_by(ValueParser parse) && {
    static_assert(kind_of<T>() == ValueKind::Custom);
    def.parse = parse;
    return std::move(*this);
  }
};

namespace detail {
// A builder holding the definition common to every kind of argument.
template <typename Handle>
ArgBuilder<Handle> new_arg(std::string id, bool positional, std::string value_name, ValueKind kind, bool multiple,
                           std::string help) {
  ArgBuilder<Handle> builder;
  builder.def.id = std::move(id);
  builder.def.positional = positional;
  builder.def.value_name = std::move(value_name);
  builder.def.kind = kind;
  builder.def.multiple = multiple;
  builder.def.help = std::move(help);
  return builder;
}
}  // namespace detail

// A positional taking one word.
template <typename T>
ArgBuilder<Arg<T>> positional(std::string id, std::string value_name, std::string help) {
  return detail::new_arg<Arg<T>>(std::move(id), true, std::move(value_name), kind_of<T>(), false, std::move(help));
}
// A positional taking every remaining word.
template <typename T>
ArgBuilder<ArgList<T>> positionals(std::string id, std::string value_name, std::string help) {
  return detail::new_arg<ArgList<T>>(std::move(id), true, std::move(value_name), kind_of<T>(), true, std::move(help));
}
// A long option taking one value, given at most once.
template <typename T>
ArgBuilder<Arg<T>> option(std::string id, std::string value_name, std::string help) {
  return detail::new_arg<Arg<T>>(std::move(id), false, std::move(value_name), kind_of<T>(), false, std::move(help));
}
// A long option that may be given any number of times.
template <typename T>
ArgBuilder<ArgList<T>> repeated_option(std::string id, std::string value_name, std::string help) {
  return detail::new_arg<ArgList<T>>(std::move(id), false, std::move(value_name), kind_of<T>(), true, std::move(help));
}
inline ArgBuilder<Switch> switch_arg(std::string id, std::string help) {
  return detail::new_arg<Switch>(std::move(id), false, "", ValueKind::Switch, false, std::move(help));
}

struct Command {
  std::string name;
  std::string about;
  std::optional<std::string> version;  // the root's; gives it -V/--version
  std::vector<ArgDef> args;
  std::vector<Command> subcommands;
  bool subcommand_required = false;
  bool help_when_empty = false;           // nothing after the command shows its help as a refusal
  bool args_exclude_subcommands = false;  // once an own argument is given, no sub-command may follow

  Command() = default;
  Command(std::string name, std::string about) : name(std::move(name)), about(std::move(about)) {}

  // Adds the argument after the ones already added (the order of the help
  // and of positionals) and returns its handle.
  template <typename Handle>
  Handle add(ArgBuilder<Handle>&& builder) {
    args.push_back(std::move(builder.def));
    return Handle(args.back().id, args.back().kind);
  }

  // Relations, each added to `arg`'s own list in the order given: a
  // conflict holds both ways; a requirement asks for the others whenever
  // `arg` is present; `required_unless` makes `arg` required unless one of
  // the others is present.
  void conflicts(const ArgRef& arg, std::initializer_list<ArgRef> others);
  void requires_all(const ArgRef& arg, std::initializer_list<ArgRef> others);
  void required_unless(const ArgRef& arg, std::initializer_list<ArgRef> others);

  const ArgDef* find_arg(std::string_view id) const;
  const Command* find_subcommand(std::string_view name) const;

 private:
  ArgDef& arg_of(const ArgRef& arg);
};

}  // namespace qm::cli

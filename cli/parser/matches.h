// The parser's result for one command: the values of its arguments (each
// under its id and the kind its definition gives it) and the chosen
// sub-command with its own result. Extraction takes every value out through
// the argument's handle, once; a handle whose id this command does not
// define, or whose kind differs from the definition's, is a broken invariant
// and stops the program with "Mismatch between definition and access of `{id}`. {why}".
#pragma once

#include <any>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "cli/parser/command.h"

namespace qm::cli {

// The position of a `Choice` argument's word among its possible values.
struct Choice {
  std::size_t index;
};

// One read value: text, path and raw strings as bytes, a switch, a number,
// a choice, or what a parse function made.
using ArgValue = std::variant<std::string, bool, std::uint64_t, Choice, std::any>;

enum class ValueSource { CommandLine, Environment, Default };

class Matches {
 public:
  struct Subcommand;

  // One empty slot for each argument `command` defines.
  explicit Matches(const Command& command);
  Matches(Matches&&) noexcept;
  Matches& operator=(Matches&&) noexcept;
  ~Matches();

  // Parser side.
  void add(std::string_view id, ArgValue value, ValueSource source, std::size_t word_index);
  bool present(std::string_view id) const;                // a value from any source
  bool given(std::string_view id) const;                  // on the command line
  std::optional<std::size_t> first_word(std::string_view id) const;  // where it was first given
  void set_subcommand(std::string name, Matches matches);

  // Extraction side: each takes the values out of the slot.
  template <typename T>
  std::optional<T> take(const Arg<T>& arg) {
    std::vector<ArgValue> values = take_values(arg, false);
    if (values.empty()) return std::nullopt;
    return converted<T>(arg, std::move(values.front()));
  }
  template <typename T>
  std::vector<T> take(const ArgList<T>& arg) {
    std::vector<T> out;
    for (ArgValue& v : take_values(arg, true)) out.push_back(converted<T>(arg, std::move(v)));
    return out;
  }
  bool take(const Switch& arg) { return !take_values(arg, false).empty(); }

  // The chosen sub-command's name and result, once.
  std::optional<std::pair<std::string, Matches>> take_subcommand();

 private:
  struct Slot {
    std::string id;
    ValueKind kind;
    bool multiple;
    std::vector<ArgValue> values;
    ValueSource source = ValueSource::Default;
    std::optional<std::size_t> first_word;
  };

  Slot* slot(std::string_view id);
  const Slot* slot(std::string_view id) const;
  // The values of `arg`'s slot, checked to be declared with its kind and `multiple`.
  std::vector<ArgValue> take_values(const ArgRef& arg, bool multiple);
  [[noreturn]] static void mismatch(std::string_view id, const std::string& why);

  template <typename T>
  static T converted(const ArgRef& arg, ArgValue&& value) {
    if constexpr (std::is_same_v<T, std::string>) {
      return std::get<std::string>(std::move(value));
    } else if constexpr (std::is_same_v<T, std::filesystem::path>) {
      return std::filesystem::path(std::get<std::string>(std::move(value)));
    } else if constexpr (std::is_same_v<T, std::uint64_t>) {
      return std::get<std::uint64_t>(value);
    } else if constexpr (std::is_enum_v<T>) {
      return static_cast<T>(std::get<Choice>(value).index);
    } else {
      T* made = std::any_cast<T>(&std::get<std::any>(value));
      if (made == nullptr) mismatch(arg.id(), "Its parse function made a value of another type than it was read as.");
      return std::move(*made);
    }
  }

  std::vector<Slot> slots_;
  std::unique_ptr<Subcommand> subcommand_;
};

struct Matches::Subcommand {
  std::string name;
  Matches matches;
};

}  // namespace qm::cli

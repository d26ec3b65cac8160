// The parser's result for one command: the values of its arguments (each
// under its id and the kind its definition gives it) and the chosen
// sub-command with its own result. Extraction takes every value out by id
// under its declared kind, once; reading a value under another kind, or an id
// the definition does not have, is a broken invariant and stops the program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "cli/cli/args.h"
#include "cli/cli/command.h"
#include "core/link/schema_link.h"

namespace qm::cli {

// One read value: text, path and raw strings as bytes, a switch, a number,
// an enumerated word, or a schema link.
using ArgValue = std::variant<std::string, bool, std::uint64_t, OutputFormat, SchemaLang, link::SchemaLink>;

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
  std::optional<std::string> take_text(std::string_view id);
  std::optional<std::filesystem::path> take_path(std::string_view id);
  std::optional<std::string> take_raw(std::string_view id);
  std::optional<bool> take_switch(std::string_view id);  // false when the switch was not given
  std::optional<std::uint64_t> take_unsigned(std::string_view id);
  std::optional<OutputFormat> take_format(std::string_view id);
  std::optional<SchemaLang> take_lang(std::string_view id);
  std::vector<std::string> take_texts(std::string_view id);
  std::vector<std::filesystem::path> take_paths(std::string_view id);
  std::vector<link::SchemaLink> take_links(std::string_view id);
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
  // The slot of `id`, checked to be declared with `kind` and `multiple`.
  Slot& checked(std::string_view id, ValueKind kind, bool multiple);
  template <typename T>
  std::optional<T> take_one(std::string_view id, ValueKind kind);
  template <typename T>
  std::vector<T> take_all(std::string_view id, ValueKind kind);

  std::vector<Slot> slots_;
  std::unique_ptr<Subcommand> subcommand_;
};

struct Matches::Subcommand {
  std::string name;
  Matches matches;
};

}  // namespace qm::cli

// Building a typed record out of a parse result: the failures an extraction
// reports (worded as the parser words its own refusals) and the taking of
// the values a record must have.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/parser/command.h"
#include "cli/parser/matches.h"
#include "cli/parser/parser.h"

namespace qm::cli {

// A failure of an extraction: a parser error of a refusal kind, whose text
// the caller renders as the parser renders its own.
struct ExtractError {
  ErrorKind kind;
  std::string message;  // e.g. "the following required argument was not provided: queue"
};

ExtractError missing_argument(std::string_view id);           // MissingRequiredArgument
ExtractError missing_subcommand();                            // MissingSubcommand
ExtractError unrecognized_subcommand(std::string_view name);  // InvalidSubcommand

template <typename T>
using Extracted = std::expected<T, ExtractError>;

// Builds a record from the parse result of the command it was defined on.
template <typename T>
using Extractor = std::function<Extracted<T>(Matches&)>;

// Takes the values a record must have: a missing one gives a placeholder and
// records the failure, so that the first missing value in reading order is
// the one `finish` reports.
class RequiredValues {
 public:
  explicit RequiredValues(Matches& matches) : matches_(matches) {}

  template <typename T>
  T take(const Arg<T>& arg) {
    std::optional<T> value = matches_.take(arg);
    if (value) return std::move(*value);
    if (!missing_) missing_ = missing_argument(arg.id());
    return T{};
  }

  template <typename Record>
  Extracted<Record> finish(Record record) {
    if (missing_) return std::unexpected(std::move(*missing_));
    return record;
  }

 private:
  Matches& matches_;
  std::optional<ExtractError> missing_;
};

// The sub-commands of one command, each with the extraction of its record:
// a sub-command's name is written once, where it is added.
template <typename T>
class Subcommands {
 public:
  // Adds the sub-command `name` to `parent`, lets `define` add its arguments
  // (and sub-commands) and keep their handles in the extraction it returns,
  // then sets the description. Returns the added command, valid until the
  // parent's next sub-command is added.
  template <typename Define>
  Command& add(Command& parent, std::string name, std::string about, Define&& define) {
    Command sub(std::move(name), "");
    entries_.push_back(Entry{sub.name, define(sub)});
    sub.about = std::move(about);
    parent.subcommands.push_back(std::move(sub));
    return parent.subcommands.back();
  }

  // The record of the chosen sub-command; none when none was chosen. A name
  // no sub-command has is refused as unrecognised.
  Extracted<std::optional<T>> extract_chosen(Matches& m) const {
    auto chosen = m.take_subcommand();
    if (!chosen) return std::optional<T>();
    auto& [name, sub] = *chosen;
    for (const Entry& e : entries_) {
      if (e.name != name) continue;
      auto record = e.extract(sub);
      if (!record) return std::unexpected(std::move(record.error()));
      return std::optional<T>(std::move(*record));
    }
    return std::unexpected(unrecognized_subcommand(name));
  }

  // The record of the chosen sub-command, which must have been chosen.
  Extracted<T> extract(Matches& m) const {
    auto chosen = extract_chosen(m);
    if (!chosen) return std::unexpected(std::move(chosen.error()));
    if (!*chosen) return std::unexpected(missing_subcommand());
    return std::move(**chosen);
  }

  // The extraction of `Record`, a record whose one field holds the chosen
  // sub-command's record.
  template <typename Record>
  Extractor<Record> extractor() const {
    return [verbs = *this](Matches& m) -> Extracted<Record> {
      auto chosen = verbs.extract(m);
      if (!chosen) return std::unexpected(std::move(chosen.error()));
      return Record{std::move(*chosen)};
    };
  }

 private:
  struct Entry {
    std::string name;
    Extractor<T> extract;
  };
  std::vector<Entry> entries_;
};

}  // namespace qm::cli

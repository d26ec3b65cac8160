// The command-line parser.
#include "cli/parser/parser.h"

#include <vector>

#include <fmt/format.h>

#include "cli/parser/render.h"
#include "cli/parser/values.h"
#include "platform/fatal/fatal.h"

namespace qm::cli {

namespace {

// Walks the words once, left to right, keeping path_ (the commands entered so far) in step with a
// chain of results, one per command. Options and positionals go into the last result; a
// sub-command name closes the current command with finish and opens the next. When the words run
// out, the last command is finished and the chain is folded from the deepest result into the
// root's. The first refusal or help or version display ends the walk. Since command() is the end
// of path_, finish must run before a sub-command is pushed.
class Parser {
 public:
  // The root, the words and the lookup are referred to, not copied, so they must outlive run.
  Parser(const Command& root, std::span<const std::string> words, const EnvLookup& env)
      : words_(words), env_(env) {
    path_.push_back(&root);
  }

  std::expected<Matches, ParseError> run();

 private:
  using Result = std::expected<void, ParseError>;

  const Command& command() const { return *path_.back(); }

  std::unexpected<ParseError> refuse(ErrorKind kind, std::string_view sentence,
                                     std::optional<std::string_view> tip = {}) const {
    return std::unexpected(ParseError{kind, render_refusal(path_, sentence, tip)});
  }

  // Takes `i` by reference because an option may also consume the following word as its value.
  Result option_word(Matches& m, std::size_t& i);
  Result positional_word(Matches& m, std::size_t i, std::size_t& next_positional);
  // The `help` verb: the help of the commands its words name.
  ParseError help_verb(std::size_t from) const;
  // Environment fallbacks, conflicts, requirements, then defaults.
  Result finish(Matches& m);

  std::span<const std::string> words_;
  const EnvLookup& env_;
  std::vector<const Command*> path_;
  std::size_t own_words_ = 0;  // words given to the current command
};

std::expected<Matches, ParseError> Parser::run() {
  // The chain of results from the root down; each sub-command's result is
  // moved into its parent's once the parse is complete.
  std::vector<Matches> chain;
  chain.emplace_back(command());
  std::size_t next_positional = 0;
  bool only_positionals = false;

  for (std::size_t i = 0; i < words_.size(); ++i) {
    const std::string& word = words_[i];
    // Bound afresh for each word: adding a sub-command's result to the chain may move the
    // elements, and this reference must not be used after that.
    Matches& m = chain.back();
    ++own_words_;

    if (!only_positionals && word == "--") {
      only_positionals = true;
      continue;
    }
    // Answered before the command is finished, so `draw --help` shows help although a required
    // argument is absent. A refusal caused by an earlier word still comes first.
    if (!only_positionals && (word == "-h" || word == "--help"))
      return std::unexpected(ParseError{ErrorKind::DisplayHelp, render_help(path_, word == "--help")});
    // A command without a version lets these words fall through to option_word, which refuses them
    // unless `--version` is a defined option.
    if (!only_positionals && (word == "-V" || word == "--version") && command().version)
      return std::unexpected(ParseError{ErrorKind::DisplayVersion, render_version(command())});

    // A lone `-` is one character long and so counts as an ordinary word.
    if (!only_positionals && word.size() > 1 && word[0] == '-') {
      if (auto r = option_word(m, i); !r) return std::unexpected(r.error());
      continue;
    }

    // Once a command has sub-commands, a plain word must name one of them; its own positionals can
    // be reached only after `--`.
    if (!only_positionals && !command().subcommands.empty()) {
      // Tested before the lookup, so a sub-command defined under the name `help` would not be
      // reached here.
      if (word == "help") return std::unexpected(help_verb(i + 1));
      const Command* sub = command().find_subcommand(word);
      if (sub == nullptr)
        return refuse(ErrorKind::InvalidSubcommand, fmt::format("unrecognized subcommand '{}'", shown_word(word)));
      // Only arguments typed on the command line count: finish has not yet run for this command,
      // so no environment or default value is in its slots.
      if (command().args_exclude_subcommands) {
        for (const ArgDef& a : command().args)
          if (m.given(a.id))
            return refuse(ErrorKind::ArgumentConflict,
                          fmt::format("the subcommand '{}' cannot be used with '{}'", sub->name, a.display()));
      }
      // Settles the parent while it is still the current command; its missing arguments are
      // therefore reported before the sub-command's words are read.
      if (auto r = finish(m); !r) return std::unexpected(r.error());
      path_.push_back(sub);
      chain.emplace_back(*sub);
      next_positional = 0;
      own_words_ = 0;
      continue;
    }

    if (auto r = positional_word(m, i, next_positional); !r) return std::unexpected(r.error());
  }

  // Comes before finish, so a missing sub-command is reported ahead of missing arguments. Help
  // stands in for the refusal only if the command got no word at all; even a single switch makes
  // own_words_ nonzero.
  if (command().subcommand_required) {
    if (own_words_ == 0 && command().help_when_empty)
      return std::unexpected(ParseError{ErrorKind::DisplayHelpOnMissing, render_help(path_, false)});
    std::string names;
    for (const Command& s : command().subcommands) names += s.name + ", ";
    names += "help";
    return refuse(ErrorKind::MissingSubcommand,
                  fmt::format("'{}' requires a subcommand but one was not provided\n  [subcommands: {}]",
                              command_words(path_), names));
  }
  if (auto r = finish(chain.back()); !r) return std::unexpected(r.error());

  // chain and path_ have equal length, so after the pop chain.size() is the index of the popped
  // result's command. With three results, the first round pops the deepest, leaves size 2 and
  // names it by path_[2].
  while (chain.size() > 1) {
    Matches sub = std::move(chain.back());
    chain.pop_back();
    chain.back().set_subcommand(std::string(path_[chain.size()]->name), std::move(sub));
  }
  // The move is needed because Matches cannot be copied and an element of the vector is not moved
  // implicitly.
  return std::move(chain.front());
}

Parser::Result Parser::option_word(Matches& m, std::size_t& i) {
  const std::string& word = words_[i];
  const ArgDef* arg = nullptr;
  std::optional<std::string_view> inline_value;
  std::string_view name = word;
  if (word.starts_with("--")) {
    const std::size_t eq = word.find('=');
    // For `--note=y` the sign is at 6, so the name is the 4 characters from 2, `note`, and the
    // value is `y`. `--note=` gives an empty value, which is still a value and does not draw on
    // the next word.
    name = std::string_view(word).substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
    if (eq != std::string::npos) inline_value = std::string_view(word).substr(eq + 1);
    for (const ArgDef& a : command().args)
      if (!a.positional && a.long_name() == name) arg = &a;
  }
  // Words with a single dash always end here, since only long names are looked up. The text after
  // `=` is left out of the message.
  if (arg == nullptr) {
    const std::string shown = shown_word(word.starts_with("--") ? word.substr(0, word.find('=')) : word);
    const bool takes_positionals =
        std::any_of(command().args.begin(), command().args.end(), [](const ArgDef& a) { return a.positional; });
    if (takes_positionals) {
      const std::string tip = fmt::format("to pass '{}' as a value, use '-- {}'", shown, shown);
      return refuse(ErrorKind::UnknownArgument, fmt::format("unexpected argument '{}' found", shown), tip);
    }
    return refuse(ErrorKind::UnknownArgument, fmt::format("unexpected argument '{}' found", shown));
  }

  if (m.given(arg->id) && !arg->multiple)
    return refuse(ErrorKind::ArgumentConflict,
                  fmt::format("the argument '{}' cannot be used multiple times", arg->display()));

  if (arg->kind == ValueKind::Switch) {
    if (inline_value)
      return refuse(ErrorKind::UnknownArgument, fmt::format("unexpected value '{}' for '{}' found; no more were expected",
                                                            shown_word(*inline_value), arg->display()));
    m.add(arg->id, true, ValueSource::CommandLine, i);
    return {};
  }

  std::string_view value;
  // Remembers the option's own word before `i` moves on to the value, so conflicts compare where
  // the options stand.
  const std::size_t at = i;
  if (inline_value) {
    value = *inline_value;
  } else if (i + 1 < words_.size() && !(words_[i + 1].size() > 1 && words_[i + 1][0] == '-')) {
    value = words_[++i];
    ++own_words_;
  } else {
    std::string sentence = fmt::format("a value is required for '{}' but none was supplied", arg->display());
    const auto values = arg->possible;
    if (!values.empty()) {
      sentence += "\n  [possible values: ";
      for (std::size_t k = 0; k < values.size(); ++k) sentence += (k ? ", " : "") + std::string(values[k].name);
      sentence += "]";
    }
    return refuse(ErrorKind::InvalidValue, sentence);
  }
  auto read = read_value(*arg, value);
  if (!read) return refuse(ErrorKind::InvalidValue, read.error());
  m.add(arg->id, std::move(*read), ValueSource::CommandLine, at);
  return {};
}

// Fills positionals in definition order, next_positional being the index among the positional
// arguments alone.
Parser::Result Parser::positional_word(Matches& m, std::size_t i, std::size_t& next_positional) {
  const std::string& word = words_[i];
  std::vector<const ArgDef*> positionals;
  for (const ArgDef& a : command().args)
    if (a.positional) positionals.push_back(&a);
  if (next_positional >= positionals.size())
    return refuse(ErrorKind::UnknownArgument, fmt::format("unexpected argument '{}' found", shown_word(word)));
  const ArgDef& arg = *positionals[next_positional];
  auto read = read_value(arg, word);
  if (!read) return refuse(ErrorKind::InvalidValue, read.error());
  m.add(arg.id, std::move(*read), ValueSource::CommandLine, i);
  // A repeatable positional keeps its index and takes every later word, so `a 1,2 3,4` puts `a` in
  // the first and both pairs in the second. One defined after it would never be filled.
  if (!arg.multiple) ++next_positional;
  return {};
}

ParseError Parser::help_verb(std::size_t from) const {
  // Starts from the commands already entered, so `help draw` on the root and `draw` lead to the
  // same path. Options are not recognised here: each word must name a sub-command of the one
  // before.
  std::vector<const Command*> target = path_;
  for (std::size_t k = from; k < words_.size(); ++k) {
    const Command* sub = target.back()->find_subcommand(words_[k]);
    if (sub == nullptr)
      return ParseError{ErrorKind::InvalidSubcommand,
                        render_refusal(target, fmt::format("unrecognized subcommand '{}'", shown_word(words_[k])))};
    target.push_back(sub);
  }
  return ParseError{ErrorKind::DisplayHelp, render_help(target, true)};
}

// The order of the passes carries the rules: environment values come first so that they can
// satisfy requirements, and defaults last so that they neither satisfy nor trigger any.
Parser::Result Parser::finish(Matches& m) {
  const Command& c = command();

  for (const ArgDef& a : c.args) {
    if (m.present(a.id) || !a.env) continue;
    std::optional<std::string> value = env_(*a.env);
    if (!value || value->empty()) continue;
    auto read = read_value(a, *value);
    if (!read)
      return refuse(ErrorKind::InvalidValue, fmt::format("{} (from the environment variable {})", read.error(), *a.env));
    m.add(a.id, std::move(*read), ValueSource::Environment, 0);
  }

  // Conflicts hold both ways and concern what the command line gave; the
  // argument given first is named first.
  for (const ArgDef& a : c.args) {
    if (!m.given(a.id)) continue;
    for (const std::string& other_id : a.conflicts_with) {
      const ArgDef* other = c.find_arg(other_id);
      if (other == nullptr || !m.given(other_id)) continue;
      // Both positions exist, because given holds only when add stored the first value as a
      // command-line one.
      const bool a_first = *m.first_word(a.id) < *m.first_word(other_id);
      const ArgDef& first = a_first ? a : *other;
      const ArgDef& second = a_first ? *other : a;
      return refuse(ErrorKind::ArgumentConflict,
                    fmt::format("the argument '{}' cannot be used with '{}'", first.display(), second.display()));
    }
  }

  std::vector<const ArgDef*> missing;
  // An argument can be required itself and needed by others; it is listed once, where it was first
  // found missing.
  const auto add_missing = [&](const ArgDef* a) {
    if (std::find(missing.begin(), missing.end(), a) == missing.end()) missing.push_back(a);
  };
  for (const ArgDef& a : c.args) {
    if (m.present(a.id)) continue;
    if (a.required) {
      add_missing(&a);
    } else if (!a.required_unless.empty()) {
      // One present argument from the list is enough to excuse this one.
      const bool excused = std::any_of(a.required_unless.begin(), a.required_unless.end(),
                                       [&](const std::string& id) { return m.present(id); });
      if (!excused) add_missing(&a);
    }
  }
  for (const ArgDef& a : c.args) {
    if (!m.present(a.id)) continue;
    // A value from the environment triggers this too: with TOOL_TAG set, a tag that requires a
    // width is refused when the width is absent.
    for (const std::string& id : a.requires_ids)
      if (const ArgDef* needed = c.find_arg(id); needed != nullptr && !m.present(id)) add_missing(needed);
  }
  if (!missing.empty()) {
    std::string sentence = "the following required arguments were not provided:";
    for (const ArgDef* a : missing) sentence += "\n  " + a->display();
    return refuse(ErrorKind::MissingRequiredArgument, sentence);
  }

  for (const ArgDef& a : c.args) {
    if (m.present(a.id) || !a.default_text) continue;
    auto read = read_value(a, *a.default_text);
    // A definition whose default its own reader refuses is a broken build.
    if (!read) fatal::broken_build(fmt::format("The default of `{}` is refused by its own reader.", a.id));
    m.add(a.id, std::move(*read), ValueSource::Default, 0);
  }
  return {};
}

}  // namespace

std::expected<Matches, ParseError> parse_words(const Command& root, std::span<const std::string> words,
                                               const EnvLookup& env) {
  return Parser(root, words, env).run();
}

}  // namespace qm::cli

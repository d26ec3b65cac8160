// Rendering help, usage, version and refusal texts.
#include "cli/parser/render.h"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

namespace qm::cli {
namespace {

// Builds the parser's texts as plain strings out of a command and the path leading to it.
// render_help and render_refusal both embed render_usage, which takes the command names from
// command_words, so the usage lines read alike in both. Those three read the last command of the
// path, which therefore must not be empty. Help is laid out in steps: rows are collected, the
// widest left column is measured, and write_rows then pads to that width.
constexpr std::string_view kHelpVerbAbout = "Print this message or the help of the given subcommand(s)";

bool shows_more_in_full(const Command& c) {
  return std::any_of(c.args.begin(), c.args.end(), [](const ArgDef& a) { return !a.possible.empty(); });
}

struct Row {
  std::string left;
  std::string right;
  std::vector<std::string> below;  // further lines under the right column
};

// Rows with their right column aligned after the widest left column.
void write_rows(std::string& out, const std::vector<Row>& rows, std::size_t width) {
  for (const Row& r : rows) {
    out += r.left;
    if (!r.right.empty()) {
      // `width` must be no smaller than the longest left column, because the subtraction is
      // unsigned and would wrap. With a width of 12 and a left column of 9 bytes, 5 spaces follow
      // and the right column starts at offset 14.
      out.append(width - r.left.size() + 2, ' ');
      out += r.right;
    }
    out += '\n';
    for (const std::string& line : r.below) {
      out.append(width + 2, ' ');
      out += line;
      out += '\n';
    }
  }
}

// The possible values are put inline for the summary only; in full help render_help lists them on
// lines of their own with their help.
std::string arg_help(const ArgDef& a, bool full) {
  std::string text = a.help;
  if (a.env) text += fmt::format(" [env: {}]", *a.env);
  if (a.default_text) text += fmt::format(" [default: {}]", *a.default_text);
  const auto values = a.possible;
  if (!full && !values.empty()) {
    std::string names;
    for (const PossibleValue& v : values) names += (names.empty() ? "" : ", ") + std::string(v.name);
    text += fmt::format(" [possible values: {}]", names);
  }
  return text;
}

}  // namespace

std::string command_words(CommandPath path) {
  std::string out;
  for (const Command* c : path) {
    if (!out.empty()) out += ' ';
    out += c->name;
  }
  return out;
}

std::string render_usage(CommandPath path) {
  const Command& c = *path.back();
  const std::string words = command_words(path);
  std::string own = words;
  // Each option lands in exactly one place: spelled out by the loop below if it is required with
  // nothing in `required_unless`, otherwise covered by [OPTIONS].
  const bool any_optional_option = std::any_of(c.args.begin(), c.args.end(), [](const ArgDef& a) {
    return !a.positional && !(a.required && a.required_unless.empty());
  });
  if (any_optional_option) own += " [OPTIONS]";
  for (const ArgDef& a : c.args)
    if (!a.positional && a.required && a.required_unless.empty()) own += " " + a.display();
  for (const ArgDef& a : c.args)
    if (a.positional) own += " " + a.display();

  if (c.subcommands.empty()) return own;
  const std::string sub = words + " <COMMAND>";
  // The seven spaces match the length of "Usage: ", which callers put before the first line, so
  // both forms line up.
  if (c.args_exclude_subcommands) return own + "\n       " + sub;
  return sub;
}

std::string render_help(CommandPath path, bool full) {
  const Command& c = *path.back();
  std::string out = c.about + "\n\nUsage: " + render_usage(path) + "\n";

  if (!c.subcommands.empty()) {
    std::vector<Row> rows;
    for (const Command& s : c.subcommands) rows.push_back({s.name, s.about, {}});
    rows.push_back({"help", std::string(kHelpVerbAbout), {}});
    std::size_t width = 0;
    // The indent is added before measuring, so the width covers it.
    for (Row& r : rows) {
      r.left = "  " + r.left;
      width = std::max(width, r.left.size());
    }
    out += "\nCommands:\n";
    write_rows(out, rows, width);
  }

  std::vector<Row> positionals, options;
  for (const ArgDef& a : c.args) {
    // Six spaces equal the length of "  -h, ", so an option without a short form lines up with
    // --help below.
    Row row{a.positional ? "  " + a.display() : "      " + a.display(), arg_help(a, full), {}};
    if (full)
      for (const PossibleValue& v : a.possible) row.below.push_back(fmt::format("- {}: {}", v.name, v.help));
    (a.positional ? positionals : options).push_back(std::move(row));
  }
  std::string help_line = "Print help";
  if (shows_more_in_full(c)) help_line += full ? " (see a summary with '-h')" : " (see more with '--help')";
  options.push_back({"  -h, --help", help_line, {}});
  if (c.version) options.push_back({"  -V, --version", "Print version", {}});

  // Both sections share one width, which keeps their help texts in the same column.
  std::size_t width = 0;
  for (const Row& r : positionals) width = std::max(width, r.left.size());
  for (const Row& r : options) width = std::max(width, r.left.size());
  if (!positionals.empty()) {
    out += "\nArguments:\n";
    write_rows(out, positionals, width);
  }
  out += "\nOptions:\n";
  write_rows(out, options, width);
  return out;
}

std::string render_version(const Command& root) { return fmt::format("{} {}\n", root.name, root.version.value_or("")); }

std::string render_refusal(CommandPath path, std::string_view sentence, std::optional<std::string_view> tip) {
  std::string out = fmt::format("error: {}\n\n", sentence);
  if (tip) out += fmt::format("tip: {}\n\n", *tip);
  std::string usage = render_usage(path);
  out += fmt::format("Usage: {}\n\nFor more information, try '--help'.\n", usage);
  return out;
}

}  // namespace qm::cli

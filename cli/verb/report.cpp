// Turning a parser refusal into the short report.
#include "cli/verb/report.h"

#include <fmt/format.h>

#include "platform/text/unicode.h"
#include "platform/text/utf8.h"

namespace qm::cli {

std::optional<std::string_view> sniff_verb(std::span<const std::string> args) {
  // The size is tested first because `args[1]` does not exist when only the program's name was
  // given.
  if (args.size() < 2 || !text::is_valid_utf8(args[1])) return std::nullopt;
  // The views point at string literals, so the returned verb stays valid after `args` is gone.
  for (std::string_view verb : {"ask", "reply", "validate"})
    if (args[1] == verb) return verb;
  return std::nullopt;
}

std::vector<std::string> report_paragraphs(std::span<const std::string_view> paragraphs) {
  std::vector<std::string> kept;
  for (std::string_view paragraph : paragraphs) {
    std::string joined;
    std::size_t start = 0;
    // The bound is inclusive so that the last line is handled like the others: its `end` becomes
    // the size, `start` then becomes size + 1 and the loop stops. An empty paragraph takes one
    // pass and yields nothing.
    while (start <= paragraph.size()) {
      std::size_t end = paragraph.find('\n', start);
      if (end == std::string_view::npos) end = paragraph.size();
      std::string_view line = paragraph.substr(start, end - start);
      if (line.ends_with('\r')) line.remove_suffix(1);
      line = text::trim_white_space(line);
      if (!line.empty()) {
        if (!joined.empty()) joined += ' ';
        joined += line;
      }
      start = end + 1;
    }
    if (joined.empty() || joined.starts_with("Usage:") || joined.starts_with("For more information")) continue;
    if (joined.starts_with("error: ")) joined.erase(0, 7);
    kept.push_back(std::move(joined));
  }
  return kept;
}

std::string render_error_report(std::string_view verb, std::string_view refusal_text) {
  std::vector<std::string_view> paragraphs;
  std::size_t start = 0;
  // Splits at each blank line. Four newlines in a row produce an empty paragraph between two real
  // ones, which `report_paragraphs` drops, so no doubled "; " appears.
  while (true) {
    const std::size_t end = refusal_text.find("\n\n", start);
    // `npos` as the length takes the rest of the text, which is the last paragraph.
    paragraphs.push_back(refusal_text.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) break;
    start = end + 2;
  }
  std::string middle;
  for (const std::string& p : report_paragraphs(paragraphs)) {
    if (!middle.empty()) middle += "; ";
    middle += p;
  }
  return fmt::format("{0}: {1}; see `quillmere {0} --help`", verb, middle);
}

}  // namespace qm::cli

// The short one-line report of a refused command line for the verbs other
// programs drive most (`ask`, `reply`, `validate`), built from the
// paragraphs of the parser's refusal text.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qm::cli {

// `ask`, `reply` or `validate` when the argument right after the program's
// name is exactly that word; otherwise nothing.
std::optional<std::string_view> sniff_verb(std::span<const std::string> args);

// The paragraphs of a refusal the short report keeps, each on one line:
// lines trimmed and joined by a space, "Usage:" and "For more information"
// paragraphs dropped, a leading "error: " removed.
std::vector<std::string> report_paragraphs(std::span<const std::string_view> paragraphs);

// "{verb}: {kept paragraphs joined by "; "}; see `quillmere {verb} --help`".
std::string render_error_report(std::string_view verb, std::string_view refusal_text);

}  // namespace qm::cli

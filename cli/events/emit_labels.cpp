// Collecting the labels of `events emit`.
#include "cli/events/emit_labels.h"

#include <fmt/core.h>

#include "platform/text/decimal.h"
#include "platform/text/unicode.h"

namespace qm::events {

std::expected<json::Object, std::string> collect_labels(const std::vector<std::string>& texts,
                                                         std::string_view vocabulary_name,
                                                         bool (*integer_label)(std::string_view key)) {
  json::Object labels;
  for (const std::string& text : texts) {
    // Only the first `=` separates: `a=b=c` gives key `a` and value `b=c`, and `k=` gives an empty
    // value.
    const std::size_t eq = text.find('=');
    if (eq == std::string::npos) return std::unexpected(fmt::format("`--label {}` is not `key=value`", text));
    std::string key = text.substr(0, eq);
    std::string value = text.substr(eq + 1);
    // A key of spaces alone is refused, but ` round` is not blank and goes on as a key different
    // from `round`.
    if (text::is_blank(key)) return std::unexpected(fmt::format("`--label {}` names no key", text));
    if (integer_label(key)) {
      const auto number = text::parse_plus_decimal(value);
      if (!number) {
        return std::unexpected(
            fmt::format("`--label {}`: the {} profile's `{}` label is an integer", text, vocabulary_name, key));
      }
      // Stored as a number, not text, so `007` becomes 7 and `+5` becomes 5.
      labels.set(std::move(key), *number);
    } else {
      labels.set(std::move(key), std::move(value));
    }
  }
  // Reached only when no text was refused; a refusal discards the labels gathered so far.
  return labels;
}

}  // namespace qm::events

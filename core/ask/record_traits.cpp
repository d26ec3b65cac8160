/*
 * Reads correlations and askers out of records in two stages: the string trait first, then the
 * value's own check. A failure of the first stage is passed on unchanged, while a refused text is
 * reported through the node with the check's full message.
 */
#include "core/ask/record_traits.h"

namespace qm::record {

Result<ask::Correlation> Traits<ask::Correlation>::read(const Node& node) {
  Result<std::string> text = Traits<std::string>::read(node);
  if (!text) return std::unexpected(std::move(text.error()));
  auto checked = ask::check_correlation(*text);
  if (!checked) return std::unexpected(node.custom(checked.error().message()));
  return std::move(*checked);
}

Result<ask::Asker> Traits<ask::Asker>::read(const Node& node) {
  Result<std::string> text = Traits<std::string>::read(node);
  if (!text) return std::unexpected(std::move(text.error()));
  auto checked = ask::check_asker(*text, "the recorded asker");
  if (!checked) return std::unexpected(node.custom(checked.error().message()));
  return std::move(*checked);
}

}  // namespace qm::record

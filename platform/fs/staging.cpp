/*
 * Formats names without touching the disk; no dot is added before the ending.
 */
#include "platform/fs/staging.h"

#include <fmt/core.h>

#include "platform/fs/metadata.h"

namespace qm::fs {

std::string staging_name(std::string_view stem, std::string_view ending) {
  return fmt::format("{}.{}{}", stem, process_id(), ending);
}

std::string staging_name(std::string_view stem, std::string_view ending, StagingCounter& counter) {
  // Each call uses up a number, so keep the result for the rename.
  return fmt::format("{}.{}.{}{}", stem, process_id(), counter.next(), ending);
}

}  // namespace qm::fs

// Configuration files: a text is read into a checked configuration or
// refused with one message, and reading it again gives the same answer.
// JSON is read as well, since the configuration reader reads YAML.
#include <cstdint>
#include <string_view>

#include "core/config/config.h"
#include "fuzz/check.h"

using namespace qm;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text = fuzz::as_text(data, size);
  auto config = config::Config::parse(text);
  auto again = config::Config::parse(text);
  QM_FUZZ_CHECK(config.has_value() == again.has_value());
  if (!config) {
    QM_FUZZ_CHECK(!config.error().message().empty());
    QM_FUZZ_CHECK(config.error().message() == again.error().message());
    return 0;
  }
  QM_FUZZ_CHECK(config->version == again->version);
  QM_FUZZ_CHECK(config->schemas == again->schemas);
  return 0;
}

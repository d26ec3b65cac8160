// Event envelope lines, in the open and the agent vocabularies: a refused
// line has a message; an envelope that was read writes a line that reads
// back to an equal envelope and writes the same bytes again; its text line
// renders.
#include <cstdint>
#include <string>
#include <string_view>

#include "agent/event/agent.h"
#include "core/envelope/envelope.h"
#include "core/envelope/open_vocabulary.h"
#include "core/envelope/text_line.h"
#include "fuzz/check.h"

namespace {

using namespace qm;

template <class V>
void check_line(std::string_view line) {
  auto read = envelope::read_envelope<V>(line);
  if (!read) {
    QM_FUZZ_CHECK(!read.error().empty());
    return;
  }
  std::string written = envelope::write_envelope_json(*read);
  auto again = envelope::read_envelope<V>(written);
  QM_FUZZ_CHECK(again.has_value());
  QM_FUZZ_CHECK(*again == *read);
  QM_FUZZ_CHECK(envelope::write_envelope_json(*again) == written);
  QM_FUZZ_CHECK(!envelope::render_envelope_text(*read).empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view line = fuzz::as_text(data, size);
  check_line<envelope::OpenVocabulary>(line);
  check_line<agent::Agent>(line);
  return 0;
}

// Events filters, in the open and the agent vocabularies: the input is a
// filter document, then a NUL, then an envelope line. A refused filter has a
// message; a filter that was read shows each matcher as JSON and judges the
// envelope (when the line is one) the same way twice. Kind globs match
// without fault whatever the pattern.
#include <cstdint>
#include <string>
#include <string_view>

#include "agent/event/agent.h"
#include "agent/event/agent_matching.h"
#include "core/envelope/envelope.h"
#include "core/envelope/open_vocabulary.h"
#include "core/filter/filter_check.h"
#include "core/filter/filter_reader.h"
#include "core/filter/glob.h"
#include "core/filter/open_matching.h"
#include "fuzz/check.h"
#include "platform/json/reader.h"

namespace {

using namespace qm;

template <class V>
void check_filter(std::string_view document, std::string_view line) {
  auto filter = filter::parse_event_filter<V>(document);
  if (!filter) {
    QM_FUZZ_CHECK(!filter.error().empty());
    return;
  }
  for (const auto& m : filter->include) QM_FUZZ_CHECK(json::parse(filter::matcher_json(m)).has_value());
  for (const auto& m : filter->exclude) QM_FUZZ_CHECK(json::parse(filter::matcher_json(m)).has_value());
  auto e = envelope::read_envelope<V>(line);
  if (!e) return;
  bool admits = filter::filter_admits(*filter, e->source, e->kind, e->dimensions, e->labels);
  QM_FUZZ_CHECK(filter::filter_admits(*filter, e->source, e->kind, e->dimensions, e->labels) == admits);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto [document, line] = fuzz::split_at_nul(fuzz::as_text(data, size));
  check_filter<envelope::OpenVocabulary>(document, line);
  check_filter<agent::Agent>(document, line);
  // The document as a glob, the line as a kind; a glob matches itself when
  // it holds no `*`.
  bool matches = filter::glob_matches(document, line);
  if (document.find('*') == std::string_view::npos) QM_FUZZ_CHECK(matches == (document == line));
  return 0;
}

// Codec templates and ask mappings: the input is a template (a JSON value),
// then a NUL, then a frame (a JSON value, also taken as an answer). A
// template that passes its check renders against the frame, and a mapping
// that passes its check evaluates against it, each to a value or a message.
#include <cstdint>
#include <string_view>

#include "core/codec/template.h"
#include "fuzz/check.h"
#include "platform/json/reader.h"

using namespace qm;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto [template_text, frame_text] = fuzz::split_at_nul(fuzz::as_text(data, size));
  if (auto placeholders = codec::parse_template(template_text)) {
    for (const codec::Placeholder& p : *placeholders) QM_FUZZ_CHECK(codec::is_object_path(p.path));
  } else {
    QM_FUZZ_CHECK(!placeholders.error().empty());
  }
  auto value = json::parse(template_text);
  auto frame = json::parse(frame_text);
  if (!value || !frame) return 0;
  const json::Value& reply = codec::reply_root(*frame);

  for (bool allow_reply : {false, true}) {
    if (auto fault = codec::check_template(*value, allow_reply)) {
      QM_FUZZ_CHECK(!fault->empty());
      continue;
    }
    auto rendered = codec::render_template(*value, *frame, allow_reply ? &reply : nullptr);
    if (!rendered) QM_FUZZ_CHECK(!rendered.error().empty());
  }
  if (auto fault = codec::check_mapping(*value)) {
    QM_FUZZ_CHECK(!fault->empty());
  } else {
    auto mapped = codec::apply_mapping(*value, *frame, reply);
    if (!mapped) QM_FUZZ_CHECK(!mapped.error().empty());
  }
  return 0;
}

// Schema links: a text is a link or refused with a message naming it; a link
// keeps its text, reads back equal from it, and can be anchored at a
// directory. The remote-URL check and the user-information redaction take
// any text; redaction keeps nothing it has redacted.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/link/remote_url.h"
#include "core/link/schema_link.h"
#include "fuzz/check.h"

using namespace qm;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text = fuzz::as_text(data, size);
  auto link = link::SchemaLink::parse(text);
  if (!link) {
    QM_FUZZ_CHECK(!link.error().message().empty());
  } else {
    QM_FUZZ_CHECK(link->text() == text);
    auto again = link::SchemaLink::parse(link->text());
    QM_FUZZ_CHECK(again.has_value());
    QM_FUZZ_CHECK(*again == *link);
    link::SchemaLink anchored = link->relative_to("/base/dir");
    QM_FUZZ_CHECK(anchored.pin() == link->pin());
  }

  auto remote = link::check_remote_url(text);
  if (remote) QM_FUZZ_CHECK(*remote == text);
  else QM_FUZZ_CHECK(!remote.error().empty());

  std::string redacted = link::redact_user_info(text);
  QM_FUZZ_CHECK(link::redact_user_info(redacted) == redacted);
  return 0;
}

// Schema bundles, schema ids and bundle versions. The whole input is read as
// a bundle: a refused one has a message; one that was read registers its
// documents in order or stops with a message. The input cut at its first NUL
// gives two words, each read as a schema id and as a bundle version: what is
// read reads back equal from its own text, and the orders of two ids and of
// two versions are consistent.
#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/schema/bundle.h"
#include "core/schema/registry.h"
#include "core/schema/schema_id.h"
#include "fuzz/check.h"

namespace {

using namespace qm;

std::strong_ordering reversed(std::strong_ordering o) { return 0 <=> o; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text = fuzz::as_text(data, size);
  auto bundle = schema::Bundle::parse(text);
  if (!bundle) {
    QM_FUZZ_CHECK(!bundle.error().message().empty());
  } else {
    schema::SchemaRegistry registry;
    auto registered = registry.register_bundle(*bundle);
    if (!registered) QM_FUZZ_CHECK(!registered.error().message().empty());
    else QM_FUZZ_CHECK(registry.size() <= bundle->schemas().size());
  }

  auto [a, b] = fuzz::split_at_nul(text);
  auto id_a = schema::SchemaId::parse(a);
  auto id_b = schema::SchemaId::parse(b);
  for (const auto* id : {&id_a, &id_b}) {
    if (!*id) {
      QM_FUZZ_CHECK(!id->error().message().empty());
      continue;
    }
    auto again = schema::SchemaId::parse((*id)->to_string());
    QM_FUZZ_CHECK(again.has_value());
    QM_FUZZ_CHECK(*again == **id);
  }
  if (id_a && id_b) {
    QM_FUZZ_CHECK((*id_a <=> *id_b) == reversed(*id_b <=> *id_a));
    QM_FUZZ_CHECK((*id_a == *id_b) == ((*id_a <=> *id_b) == 0));
  }

  auto version_a = schema::BundleVersion::parse(a);
  auto version_b = schema::BundleVersion::parse(b);
  for (const auto* version : {&version_a, &version_b}) {
    if (!*version) {
      QM_FUZZ_CHECK(!version->error().message().empty());
      continue;
    }
    QM_FUZZ_CHECK((*version)->part_count() >= 1 && (*version)->part_count() <= 3);
    QM_FUZZ_CHECK((*version)->admits(**version));
  }
  if (version_a && version_b) {
    QM_FUZZ_CHECK((*version_a <=> *version_b) == reversed(*version_b <=> *version_a));
    // A pin admits only versions equal to it in every part it names.
    if (version_a->admits(*version_b))
      for (std::size_t i = 0; i < version_a->part_count(); ++i)
        QM_FUZZ_CHECK(version_a->part(i) == version_b->part(i));
  }
  return 0;
}

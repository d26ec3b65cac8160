// Typed records read strictly from JSON text and from YAML text: a refusal
// always has a message and a display, and a record that was read writes a
// JSON value that reads back to the same record, byte for byte.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/check.h"
#include "platform/json/writer.h"
#include "platform/record/record.h"
#include "platform/record/yaml_text.h"

namespace fuzzed {

using namespace qm;

enum class Phase { Development, Review };

// Argument-dependent lookup can find this overload because Phase is a template argument of Tag,
// which brings namespace fuzzed into the search. The return type is deduced, so a description must
// be defined before the code that uses it.
auto describe(record::Tag<Phase>) {
  using namespace record;
  return enum_type<Phase>("Phase", "A phase.", word(Phase::Development, "development"), word(Phase::Review, "review"));
}

struct Artifact {
  std::string id;
  std::string kind;
  std::uint64_t bytes = 0;
};

auto describe(record::Tag<Artifact>) {
  using namespace record;
  return record_type<Artifact>("Artifact", "Evidence.", field("id", &Artifact::id), field("kind", &Artifact::kind),
                               field("bytes", &Artifact::bytes))
      .read_positional();
}

struct Block {
  std::string name;
  std::optional<std::uint32_t> limit;
  // Receives the undeclared keys through keep_extras below; they have to be written back too, or
  // the round trip in check_read would lose them.
  json::Object extras;
};

auto describe(record::Tag<Block>) {
  using namespace record;
  return record_type<Block>("Block", "Keeps keys it does not declare.", field("name", &Block::name),
                            field("limit", &Block::limit))
      .keep_extras(&Block::extras);
}

// Every kind of field a record may hold.
struct Every {
  // The initializers here keep a new Every free of indeterminate values, which would make the
  // written bytes differ between runs.
  bool flag = false;
  std::uint32_t small = 0;
  std::uint64_t big = 0;
  // The underscore avoids the C++ keyword; the description names the field "signed".
  std::int64_t signed_ = 0;
  double ratio = 0;
  std::string text;
  json::Value any;
  json::Object map;
  std::vector<Artifact> artifacts;
  std::optional<Phase> phase;
  std::map<std::string, std::uint32_t> counts;
  record::Presence<std::string> note;
  std::optional<std::vector<Block>> blocks;
};

auto describe(record::Tag<Every>) {
  using namespace record;
  return record_type<Every>(
      "Every", "Every kind.", defaulted("flag", &Every::flag, ""), defaulted("small", &Every::small, ""),
      defaulted("big", &Every::big, ""), defaulted("signed", &Every::signed_, ""), defaulted("ratio", &Every::ratio, ""),
      defaulted("text", &Every::text, ""), defaulted("any", &Every::any, ""), defaulted("map", &Every::map, ""),
      defaulted("artifacts", &Every::artifacts, ""), field("phase", &Every::phase),
      defaulted("counts", &Every::counts, ""), field("note", &Every::note), field("blocks", &Every::blocks));
}

}  // namespace fuzzed

namespace {

using namespace qm;

void check_refusal(const record::RecordError& e) {
  QM_FUZZ_CHECK(!e.reason.empty());
  QM_FUZZ_CHECK(!e.display.empty());
}

// Compares records by their compact text, so a change in key order or number form counts as a
// difference too. The first read may come from JSON or YAML, but from there on only JSON is
// involved.
void check_read(const std::expected<fuzzed::Every, record::RecordError>& read) {
  if (!read) return check_refusal(read.error());
  json::Value written = record::to_value(*read);
  std::string bytes = json::to_compact(written);
  // Reads the value with no text in between, so a failure here does not involve parsing.
  auto again = record::read_record<fuzzed::Every>(written);
  QM_FUZZ_CHECK(again.has_value());
  QM_FUZZ_CHECK(json::to_compact(record::to_value(*again)) == bytes);
  // Starts from the bytes instead, so what the writer produced must also pass the strict text
  // reader.
  auto from_text = record::read_json_text<fuzzed::Every>(bytes);
  QM_FUZZ_CHECK(from_text.has_value());
  QM_FUZZ_CHECK(json::to_compact(record::to_value(*from_text)) == bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text = fuzz::as_text(data, size);
  // Both readers get the same input and their answers are not compared, since YAML text need not
  // be JSON and one may refuse what the other reads.
  check_read(record::read_json_text<fuzzed::Every>(text));
  check_read(record::read_yaml_text<fuzzed::Every>(text));
  return 0;
}

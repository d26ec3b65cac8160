// Validation throughput of platform/jsonschema on a realistic schema (nested
// objects, `$ref`, `oneOf`, `pattern`) over a generated set of instances,
// against ajv 8 on node over the same files in the same run; then the time
// to compile ~30 small documents, meta-schema check included.
// Usage: qm_validator_bench [seconds per measurement, default 3]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "platform/json/reader.h"
#include "platform/json/writer.h"
#include "platform/jsonschema/validator.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The generator below has to stay in step with this text: the root, customer and item objects
// refuse unknown properties, while address, card and transfer accept them. The const on kind keeps
// the card and transfer branches of oneOf apart.
constexpr const char* kSchema = R"({
  "$schema": "https://json-schema.org/draft/2020-12/schema",
  "title": "order",
  "type": "object",
  "required": ["id", "customer", "items", "status", "created_at"],
  "additionalProperties": false,
  "properties": {
    "id": {"type": "string", "pattern": "^ord-[0-9a-f]{8}$"},
    "customer": {"$ref": "#/$defs/customer"},
    "items": {"type": "array", "minItems": 1, "maxItems": 50, "items": {"$ref": "#/$defs/item"}},
    "status": {"enum": ["new", "paid", "shipped", "cancelled"]},
    "payment": {"oneOf": [{"$ref": "#/$defs/card"}, {"$ref": "#/$defs/transfer"}, {"type": "null"}]},
    "created_at": {"type": "string", "format": "date-time"},
    "tags": {"type": "array", "uniqueItems": true, "items": {"type": "string", "pattern": "^[a-z][a-z0-9-]{0,31}$"}},
    "notes": {"anyOf": [{"type": "string", "maxLength": 500}, {"type": "null"}]}
  },
  "$defs": {
    "customer": {
      "type": "object",
      "required": ["name", "email"],
      "additionalProperties": false,
      "properties": {
        "name": {"type": "string", "minLength": 1, "maxLength": 100},
        "email": {"type": "string", "pattern": "^[^@\\s]+@[^@\\s]+$"},
        "address": {"$ref": "#/$defs/address"}
      }
    },
    "address": {
      "type": "object",
      "required": ["street", "city", "country"],
      "properties": {
        "street": {"type": "string"},
        "city": {"type": "string"},
        "zip": {"type": "string", "pattern": "^[0-9]{5}$"},
        "country": {"type": "string", "pattern": "^[A-Z]{2}$"}
      }
    },
    "item": {
      "type": "object",
      "required": ["sku", "quantity", "price"],
      "additionalProperties": false,
      "properties": {
        "sku": {"type": "string", "pattern": "^[A-Z]{3}-[0-9]{4}$"},
        "quantity": {"type": "integer", "minimum": 1, "maximum": 1000},
        "price": {"type": "number", "exclusiveMinimum": 0},
        "discount": {"type": "number", "minimum": 0, "maximum": 1}
      }
    },
    "card": {
      "type": "object",
      "required": ["kind", "last4"],
      "properties": {
        "kind": {"const": "card"},
        "last4": {"type": "string", "pattern": "^[0-9]{4}$"},
        "brand": {"enum": ["visa", "mastercard", "amex"]}
      }
    },
    "transfer": {
      "type": "object",
      "required": ["kind", "iban"],
      "properties": {
        "kind": {"const": "transfer"},
        "iban": {"type": "string", "pattern": "^[A-Z]{2}[0-9]{2}[A-Z0-9]{10,30}$"}
      }
    }
  }
})";

// Every choice is drawn from the caller's rng, so within one build a seed gives a repeatable
// series, and adding or removing a draw shifts everything generated after it.
std::string make_instance(std::mt19937_64& rng) {
  auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
  auto hex = [&](int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s.push_back("0123456789abcdef"[pick(16)]);
    return s;
  };
  // The pick calls below hard-code the sizes of these tables, so adding or removing an entry means
  // changing the matching number too.
  static const char* names[] = {"Ada Lovelace", "Grace Hopper", "Édith Piaf", "Alan Turing", "Barbara Liskov"};
  static const char* cities[] = {"Paris", "Lyon", "Berlin", "Zürich", "Oslo"};
  static const char* statuses[] = {"new", "paid", "shipped", "cancelled"};
  static const char* tags[] = {"gift", "express", "b2b", "fragile", "repeat-buyer", "promo-2026"};
  // A chosen fault still depends on later coin tosses. With 0, the X on the id and the extra
  // property are tossed separately, so one in four such orders stays valid. With 1, the lowercase
  // country needs an address to be present, and the zero quantity can only hit the first item.
  std::size_t fault = pick(20);  // 0..1: one kind of fault each, about one in ten instances
  std::string out = "{\"id\":\"ord-" + hex(8) + (fault == 0 && pick(2) ? "X" : "") + "\",\"customer\":{\"name\":";
  qm::json::write_string(out, names[pick(5)]);
  out += ",\"email\":\"user" + std::to_string(pick(100000)) + "@example.org\"";
  if (pick(3)) {
    out += ",\"address\":{\"street\":\"" + std::to_string(1 + pick(200)) + " Main Street\",\"city\":";
    qm::json::write_string(out, cities[pick(5)]);
    out += ",\"zip\":\"" + std::to_string(10000 + pick(89999)) + "\",\"country\":\"" +
           (fault == 1 && pick(2) ? "fr" : "FR") + "\"}";
  }
  out += "},\"items\":[";
  // n is drawn once, in the initializer, giving 1 to 8 items and so meeting minItems; drawn in the
  // condition, the limit would change on each iteration.
  for (std::size_t i = 0, n = 1 + pick(8); i < n; ++i) {
    if (i) out += ',';
    out += "{\"sku\":\"ABC-" + std::to_string(1000 + pick(9000)) + "\",\"quantity\":" +
           (fault == 1 && i == 0 && pick(2) ? std::string("0") : std::to_string(1 + pick(20))) + ",\"price\":" +
           std::to_string(1 + pick(500)) + "." + std::to_string(10 + pick(90));
    if (pick(4) == 0) out += ",\"discount\":0.25";
    out += "}";
  }
  out += "],\"status\":\"" + std::string(statuses[pick(4)]) + "\"";
  switch (pick(3)) {
    case 0: out += ",\"payment\":{\"kind\":\"card\",\"last4\":\"" + std::to_string(1000 + pick(9000)) + "\",\"brand\":\"visa\"}"; break;
    // Keeps 12 to 21 of the 23 characters, which fits the 10 to 30 that the pattern allows after
    // the four of FR76.
    case 1: out += ",\"payment\":{\"kind\":\"transfer\",\"iban\":\"FR76" + std::string("30006000011234567890189").substr(0, 12 + pick(10)) + "\"}"; break;
    default: out += ",\"payment\":null"; break;
  }
  out += ",\"created_at\":\"2026-12-15T05:52:21.123Z\",\"tags\":[";
  for (std::size_t i = 0, n = pick(4); i < n; ++i) {
    if (i) out += ',';
    // Position i chooses between entries 2i and 2i + 1: 0 or 1, then 2 or 3, then 4 or 5. With at
    // most three tags no entry repeats, so uniqueItems holds.
    out += "\"" + std::string(tags[(i * 2 + pick(2)) % 6]) + "\"";
  }
  out += "]";
  if (pick(2)) out += ",\"notes\":\"leave at the door\"";
  if (fault == 0 && pick(2)) out += ",\"extra\":true";
  out += "}";
  return out;
}

// Small record-type documents like those a verb registers at start.
std::vector<std::string> make_documents() {
  std::vector<std::string> docs;
  for (int i = 0; i < 30; ++i) {
    std::string n = std::to_string(i);
    // The raw string is closed and reopened around n, so i = 7 gives the title record7 and the id
    // pattern ^r7-[0-9]+$, and no two documents have the same text.
    docs.push_back(R"({"$schema":"https://json-schema.org/draft/2020-12/schema","title":"record)" + n +
                   R"(","type":"object","required":["id","kind"],"properties":{"id":{"type":"string","pattern":"^r)" + n +
                   R"(-[0-9]+$"},"kind":{"enum":["a","b","c"]},"count":{"type":["integer","null"],"format":"uint64","minimum":0},"at":{"type":"string","format":"date-time"},"labels":{"type":"object","additionalProperties":{"type":"string"}},"child":{"anyOf":[{"$ref":"#/$defs/Child"},{"type":"null"}]}},"additionalProperties":false,"$defs":{"Child":{"description":"a nested part","type":"object","required":["name"],"properties":{"name":{"type":"string","minLength":1},"tags":{"type":"array","items":{"type":"string"}}}}}})");
  }
  return docs;
}

void write_file(const fs::path& path, const std::string& text) {
  // Binary mode keeps line endings as built, so the instance file has the same bytes as the string
  // whose size the MB/s figures use.
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// Returns what the command writes to standard output; its standard error goes wherever this
// program's does. The exit status is dropped and a failed popen gives an empty string, so the
// caller judges the run by whether the output parses.
std::string run_command(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buffer[4096];
    std::size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    pclose(p);
  }
  return out;
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Where ajv lives: installed into the build tree by npm on first use.
bool ensure_ajv(const fs::path& ajv_dir) {
  if (fs::exists(ajv_dir / "node_modules" / "ajv" / "package.json")) return true;
  std::fprintf(stderr, "installing ajv 8 with npm into %s\n", ajv_dir.c_str());
  // The single quotes work because main has already refused a path containing one. The redirect
  // sends npm's output to standard error, leaving standard output to the results.
  std::string install = "npm install --prefix '" + ajv_dir.string() + "' --no-audit --no-fund --silent ajv@8 >&2";
  return std::system(install.c_str()) == 0;
}

// The best rate of five rounds: other work on the machine only slows a round down.
double best_rate(const qm::jsonschema::Validator& validator, const std::vector<qm::json::Value>& instances,
                 double seconds, std::size_t expected_valid) {
  // Each round gets a fifth of seconds but stops only after a whole pass, so it can run longer
  // with a large set. As elapsed starts at 0, a positive time gives at least one pass.
  double best = 0;
  for (int round = 0; round < 5; ++round) {
    std::size_t passes = 0, valid = 0;
    auto start = Clock::now();
    double elapsed = 0;
    while (elapsed < seconds / 5) {
      for (const auto& x : instances) valid += validator.is_valid(x);
      ++passes;
      elapsed = seconds_since(start);
    }
    if (valid != passes * expected_valid) std::fprintf(stderr, "validation results changed between passes\n");
    // Divides by the time really taken, not the target: 12 passes over 1000 instances in 0.24 s
    // count as 50000 per second.
    best = std::max(best, static_cast<double>(passes * instances.size()) / elapsed);
  }
  return best;
}

// One comparison over `count` generated instances; false when ajv cannot run.
bool compare_at(int count, double seconds, const fs::path& ajv_dir, const std::string& documents_json) {
  fs::path data = fs::path(QM_BENCH_DATA) / std::to_string(count);
  fs::create_directories(data);
  // The seed is fixed and the engine starts afresh on each call, so the 100 instances of the
  // smallest set are also the first 100 of the larger ones.
  std::mt19937_64 rng(7);
  std::string ndjson;
  std::vector<qm::json::Value> instances;
  for (int i = 0; i < count; ++i) {
    std::string line = make_instance(rng);
    ndjson += line + "\n";
    // The value is parsed from the same text as the file line, so both validators see the same
    // data. The dereference relies on make_instance producing well-formed JSON.
    instances.push_back(*qm::json::parse(line));
  }
  write_file(data / "schema.json", kSchema);
  write_file(data / "instances.ndjson", ndjson);
  write_file(data / "documents.json", documents_json);

  auto validator = qm::jsonschema::Validator::compile(*qm::json::parse(kSchema));
  if (!validator) { std::fprintf(stderr, "%s\n", validator.error().c_str()); return false; }
  // This untimed pass sets the count that best_rate expects of every pass and that ajv's total is
  // compared with.
  std::size_t valid = 0;
  for (const auto& x : instances) valid += validator->is_valid(x);
  // Three turns each, taken in alternation so that a busy spell of the
  // machine does not fall on one side only; the best of each side counts.
  double ours = 0, theirs = 0;
  std::optional<qm::json::Value> result;
  for (int turn = 0; turn < 3; ++turn) {
    ours = std::max(ours, best_rate(*validator, instances, seconds / 3, valid));
    // The script is given the ajv directory, the data directory and the seconds for this turn,
    // 1.000000 by default. The rate comes from its report rather than from timing the process
    // here.
    std::string output = run_command("node '" + std::string(QM_BENCH_SCRIPT) + "' '" + ajv_dir.string() + "' '" +
                                     data.string() + "' " + std::to_string(seconds / 3));
    auto parsed = qm::json::parse(output);
    if (!parsed || !parsed->is_object()) {
      std::fprintf(stderr, "ajv run failed: %s\n", output.c_str());
      return false;
    }
    // Has to be read before parsed is moved from below.
    theirs = std::max(theirs, parsed->find("instances_per_second")->as_double());
    result = std::move(*parsed);
  }
  double ajv_valid = result->find("valid")->as_double();
  // The average size, newline included, turns a rate into MB/s: 600000 bytes over 1000 instances
  // is 0.0006 MB each, so 50000 instances/s is 30 MB/s.
  double per_instance_mb = static_cast<double>(ndjson.size()) / 1e6 / count;
  std::printf("%d instances (%.1f MB of NDJSON), %zu valid, ajv %s\n", count, per_instance_mb * count, valid,
              ajv_valid == static_cast<double>(valid) ? "agrees" : "DISAGREES");
  std::printf("  quillmere: %9.0f instances/s (%4.0f MB/s)\n", ours, ours * per_instance_mb);
  std::printf("  ajv 8:     %9.0f instances/s (%4.0f MB/s)\n", theirs, theirs * per_instance_mb);
  std::printf("  ratio quillmere/ajv: %.2fx\n", ours / theirs);
  if (count == 1000)
    std::printf("  (ajv compiles the 30 documents in %.3f ms per round)\n", result->find("compile_round_ms")->as_double());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = argc > 1 ? std::atof(argv[1]) : 3.0;
  fs::path ajv_dir = fs::path(QM_BENCH_DATA) / "ajv";
  // Paths go into shell commands in single quotes, so a quote inside one would end the argument
  // early. The data directories share this prefix and are covered by the same test.
  if (ajv_dir.string().find('\'') != std::string::npos) { std::fprintf(stderr, "odd build path\n"); return 1; }

  // Compiling the small documents: the first round builds the meta-schema too.
  std::vector<std::string> docs = make_documents();
  std::string docs_json = "[";
  for (std::size_t i = 0; i < docs.size(); ++i) docs_json += (i ? "," : "") + docs[i];
  docs_json += "]";
  std::vector<qm::json::Value> doc_values;
  for (const auto& d : docs) doc_values.push_back(*qm::json::parse(d));
  // No schema may be compiled before this point, or the first round would no longer include
  // building the meta-schema.
  auto cold = Clock::now();
  for (const auto& d : doc_values)
    if (!qm::jsonschema::Validator::compile(d)) { std::fprintf(stderr, "a document did not compile\n"); return 1; }
  double first_round = seconds_since(cold);
  int rounds = 0;
  auto warm = Clock::now();
  // Runs until both half the given seconds, 1.5 s by default, and three rounds are reached.
  // Results are dropped because the first round has shown that the documents compile.
  while (seconds_since(warm) < seconds / 2 || rounds < 3) {
    for (const auto& d : doc_values) (void)qm::jsonschema::Validator::compile(d);
    ++rounds;
  }
  double round_seconds = seconds_since(warm) / rounds;
  // For 30 documents, a round of 0.0012 s prints as 1.200 ms and 40.0 us per document.
  std::printf("compile of %zu documents, meta-schema check included: first round %.2f ms (builds the meta-schema), "
              "then %.3f ms per round (%.1f us per document)\n",
              docs.size(), first_round * 1e3, round_seconds * 1e3, round_seconds * 1e6 / static_cast<double>(docs.size()));

  // Comes after the compile figures are printed, so they are still shown when npm fails.
  if (!ensure_ajv(ajv_dir)) { std::fprintf(stderr, "npm install failed; no comparison\n"); return 1; }
  // Hot: a set that stays in the caches, as a record does that the program
  // validates right after reading it. Cold: a set far larger than the caches.
  for (int count : {100, 1000, 20000})
    if (!compare_at(count, seconds, ajv_dir, docs_json)) return 1;
  return 0;
}

// The command line: the input is cut at NUL bytes into argument words; a
// word "\x01NAME=VALUE" sets an environment variable instead. Every command
// line is accepted into a `Cli` or refused (or answered with help or the
// version) with a text that ends with a line feed, and the same words give
// the same answer again.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command_line/command_line.h"
#include "fuzz/check.h"

using namespace qm;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text = fuzz::as_text(data, size);
  std::vector<std::string> words;
  std::map<std::string, std::string> env;
  while (!text.empty() || !words.empty()) {
    std::size_t nul = text.find('\0');
    std::string_view word = text.substr(0, nul);
    if (!word.empty() && word.front() == '\x01') {
      std::size_t eq = word.find('=');
      if (eq != std::string_view::npos) env[std::string(word.substr(1, eq - 1))] = std::string(word.substr(eq + 1));
    } else {
      words.emplace_back(word);
    }
    if (nul == std::string_view::npos) break;
    text.remove_prefix(nul + 1);
    if (words.size() > 64) break;
  }
  cli::EnvLookup lookup = [&env](const std::string& name) -> std::optional<std::string> {
    auto it = env.find(name);
    if (it == env.end()) return std::nullopt;
    return it->second;
  };
  auto parsed = cli::parse_arguments(words, lookup);
  auto again = cli::parse_arguments(words, lookup);
  QM_FUZZ_CHECK(parsed.has_value() == again.has_value());
  if (!parsed) {
    QM_FUZZ_CHECK(!parsed.error().text.empty() && parsed.error().text.back() == '\n');
    QM_FUZZ_CHECK(parsed.error().exit_status() == 0 || parsed.error().exit_status() == 2);
    QM_FUZZ_CHECK(parsed.error().text == again.error().text);
  } else {
    QM_FUZZ_CHECK(*parsed == *again);
  }
  return 0;
}

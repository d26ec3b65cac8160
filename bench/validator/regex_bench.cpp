// What `pattern` costs when validation meets it. A record of 2 000 tags under
// a queue's schema whose tag rule (words separated by single spaces,
// `^([a-z]+\s?)*$`) sits in an `anyOf` with `minLength: 20`: tags that match
// against tags that end in a stray character, on which a backtracking search
// explodes. The same with 10 000 strings and `^(a|a)*$`. Each pair should
// cost about the same, in proportion to the record's size. Then single
// searches of short subjects with patterns the fast path does not take, where
// a matcher's fixed cost per search shows (those the linear-time matcher
// cannot read alike backtrack), searches of long subjects (20 KB and 100 KB)
// left to backtracking, most of which should cost time in proportion to the
// subject or less (see the table for those that cannot), the translation of
// large patterns of many group names and references, whose cost should stay
// in proportion to their size, and the compile of a pattern (with the first
// search, which sets up its matcher).
// Usage: qm_regex_bench [Google Benchmark flags, e.g. --benchmark_filter=Record]
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <malloc.h>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "platform/json/reader.h"
#include "platform/jsonschema/regex.h"
#include "platform/jsonschema/regex_translate.h"
#include "platform/jsonschema/validator.h"

namespace {

using qm::jsonschema::Regex;
using qm::jsonschema::Validator;

// An array of `count` copies of `item` under `pattern` or `minLength: 20`.
void validate_record(benchmark::State& state, const char* pattern, std::string item, int count) {
  std::string schema = R"({"type": "array", "items": {"anyOf": [{"type": "string", "pattern": ")" +
                       std::string(pattern) + R"("}, {"type": "string", "minLength": 20}]}})";
  auto validator = Validator::compile(*qm::json::parse(schema));
  std::string text = "[";
  for (int i = 0; i < count; ++i) text += (i ? ",\"" : "\"") + item + "\"";
  text += "]";
  auto record = qm::json::parse(text);
  if (!validator || !record) {
    state.SkipWithError("the schema or the record did not compile");
    return;
  }
  if (!validator->is_valid(*record)) {
    state.SkipWithError("the record should be valid");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(validator->is_valid(*record));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["record_bytes"] = static_cast<double>(text.size());
}

void search_short(benchmark::State& state, const char* pattern, const char* subject, Regex::Result expected) {
  auto regex = Regex::compile(pattern);
  if (!regex) {
    state.SkipWithError("the pattern did not compile");
    return;
  }
  const std::string text = subject;
  if (regex->search(text) != expected) {
    state.SkipWithError("the search gave another answer");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(regex->search(text));
}

// `head`, the letters of `filler` over and over, then `tail`: `length` bytes.
void search_long(benchmark::State& state, const char* pattern, std::size_t length, const char* head,
                 std::string_view filler, const char* tail, Regex::Result expected) {
  std::string text = head;
  while (text.size() + std::string_view(tail).size() < length) text.push_back(filler[text.size() % filler.size()]);
  text += tail;
  search_short(state, pattern, text.c_str(), expected);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// Translating a pattern of `bytes` bytes that `make` writes.
void translate(benchmark::State& state, std::string (*make)(std::size_t), std::size_t bytes) {
  const std::string pattern = make(bytes);
  if (!qm::jsonschema::translate_ecma_regex(pattern)) {
    state.SkipWithError("the pattern was refused");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(qm::jsonschema::translate_ecma_regex(pattern));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * pattern.size()));
}

// Named groups `(?<n0>a)(?<n1>a)...` over `bytes` bytes, `count` of them.
std::string named_groups(std::size_t bytes, std::size_t& count) {
  std::string pattern;
  for (count = 0; pattern.size() < bytes; ++count) pattern += fmt::format("(?<n{}>a)", count);
  return pattern;
}

std::string many_names(std::size_t bytes) {
  std::size_t count = 0;
  return named_groups(bytes, count);
}

// Named groups over a tenth of the bytes, then references to the last of
// them, the name met last.
std::string many_named_references(std::size_t bytes) {
  std::size_t count = 0;
  std::string pattern = named_groups(bytes / 10, count);
  const std::string reference = fmt::format("\\k<n{}>", count - 1);
  while (pattern.size() < bytes) pattern += reference;
  return pattern;
}

// References to each of the groups in turn, then the groups, named over a
// tenth of the bytes: each name is met first in a reference.
std::string many_forward_references(std::size_t bytes) {
  std::size_t count = 0;
  const std::string groups = named_groups(bytes / 10, count);
  std::string pattern;
  for (std::size_t k = 0; pattern.size() + groups.size() < bytes; ++k) pattern += fmt::format("\\k<n{}>", k % count);
  return pattern + groups;
}

// `\k` (the letter, where no group is named) over a tenth of the bytes,
// then a class of letters.
std::string many_letter_k(std::size_t bytes) {
  std::string pattern;
  while (pattern.size() < bytes / 10) pattern += "\\k";
  pattern += "[";
  while (pattern.size() + 1 < bytes) pattern.push_back(static_cast<char>('a' + pattern.size() % 26));
  return pattern + "]";
}

// A group, then groups opened a quarter of the bytes deep, references to the
// first group (closed, so each is looked for among the open ones), and the
// groups closed.
std::string deep_references(std::size_t bytes) {
  const std::size_t depth = bytes / 4;
  std::string pattern = "(a)" + std::string(depth, '(');
  for (std::size_t k = 0; k < depth; ++k) pattern += "\\1";
  return pattern + std::string(depth, ')');
}

void compile(benchmark::State& state, const char* pattern) {
  for (auto _ : state) benchmark::DoNotOptimize(Regex::compile(pattern));
}

void compile_and_search(benchmark::State& state, const char* pattern, const char* subject) {
  for (auto _ : state) benchmark::DoNotOptimize(Regex::compile(pattern)->search(subject));
}

void register_all() {
  constexpr const char* kTags = "^([a-z]+\\\\s?)*$";
  const std::string letters = "abcdefghijklmnopqrstuvwxyz";
  benchmark::RegisterBenchmark("Record/tags/matching", validate_record, kTags, letters, 2000)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("Record/tags/not_matching", validate_record, kTags, letters + "!", 2000)
      ->Unit(benchmark::kMillisecond);
  const std::string runs(30, 'a');
  benchmark::RegisterBenchmark("Record/runs/matching", validate_record, "^(a|a)*$", runs, 10000)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("Record/runs/not_matching", validate_record, "^(a|a)*$", runs + "b", 10000)
      ->Unit(benchmark::kMillisecond);

  struct Short {
    const char* name;
    const char* pattern;
    const char* subject;
    Regex::Result expected;
  };
  using R = Regex::Result;
  static const Short shorts[] = {
      {"Short/slug/matching", "^(?:[a-z]+-)*[a-z]+$", "repeat-buyer-gift", R::Match},
      {"Short/slug/not_matching", "^(?:[a-z]+-)*[a-z]+$", "repeat-buyer-gift!", R::NoMatch},
      {"Short/date/matching", "^(?:19|20)\\d{2}-\\d{2}-\\d{2}$", "2026-12-15", R::Match},
      {"Short/mail/matching", "[a-z\\d]+@(?:example|test)\\.org", "user12345@example.org", R::Match},
      {"Short/words/matching", "^([a-z]+\\s?)*$", "words separated by spaces", R::Match},
      {"Short/words/not_matching", "^([a-z]+\\s?)*$", "words separated by spaces!", R::NoMatch},
      {"Short/name/non_ascii", "^[A-Z\\u00c0-\\u00de][a-z\\u00e0-\\u00ff]+$", "\xC3\x89" "dith", R::Match},
      // Patterns the linear-time matcher does not take (lookahead, Unicode
      // properties, back references): what a backtracking search costs.
      {"Backtracking/password/matching", "^(?=.*\\d)(?=.*[a-z])[a-z\\d]{8,}$", "secret2026pass", R::Match},
      {"Backtracking/letters/matching", "^\\p{L}+(?: \\p{L}+)*$", "\xC3\x89" "dith Piaf", R::Match},
      {"Backtracking/pair/matching", "^(\\w+)-\\1$", "repeat-repeat", R::Match},
      {"Backtracking/unanchored/not_matching", "\\p{Lu}\\d{3}(?=-)",
       "an order placed on the fifteenth of december, twelve items, none of them fragile, to ship by express", R::NoMatch},
      {"Backtracking/unanchored/matching", "\\p{Lu}\\d{3}(?=-)",
       "an order placed on the fifteenth of december, twelve items, none of them fragile, ref A123-x", R::Match},
      // Backtracking that runs into its bound: what a "cannot decide" costs.
      {"Backtracking/bounded/too_complex", "^(a+)+\\1$", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaab", R::TooComplex},
  };
  for (const Short& s : shorts) benchmark::RegisterBenchmark(s.name, search_short, s.pattern, s.subject, s.expected);
  // Long subjects left to backtracking, with a match at their end or none.
  // Most should cost about what the subject's length does. The bound on
  // backtracking holds for each start, not for the whole search, so a search
  // that must try every start, each running on to the subject's end, costs
  // up to the square of the subject's length, as in an ECMAScript engine:
  // `mailbox_not_digit`, not matching, takes 4 to 6 s at 100 KB, as machines
  // go, and four times as long at 200 KB. (`mailbox`, whose lookahead the
  // wider pattern reads as consumed, is turned down in one pass.)
  struct Long {
    const char* name;
    const char* pattern;
    const char* head;
    const char* filler;
    const char* tail;
    Regex::Result expected;
  };
  constexpr const char* kLetters = "abcdefghijklmnopqrstuvwxyz";
  constexpr const char* kCapitals = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  static const Long longs[] = {
      {"letters_at", "\\p{L}+@", "", kLetters, "", R::NoMatch},
      {"letters_at", "\\p{L}+@", "", kLetters, "@", R::Match},
      {"mailbox", "[^@\\s]+@(?=[a-z])", "", kLetters, "@1", R::NoMatch},
      {"mailbox", "[^@\\s]+@(?=[a-z])", "", kLetters, "@a", R::Match},
      {"mailbox_not_digit", "[^@\\s]+@(?!\\d)", "", kLetters, "@1", R::NoMatch},
      {"mailbox_not_digit", "[^@\\s]+@(?!\\d)", "", kLetters, "@a", R::Match},
      {"lookahead", "qux(?=\\d)", "", kLetters, "", R::NoMatch},
      {"lookahead", "qux(?=\\d)", "", kLetters, "qux1", R::Match},
      {"lookbehind", "(?<=foo)qux", "", kLetters, "", R::NoMatch},
      {"lookbehind", "(?<=foo)qux", "", kLetters, "fooqux", R::Match},
      {"capitalised", "\\p{Lu}\\p{Ll}+q", "", kLetters, "", R::NoMatch},
      {"capitalised", "\\p{Lu}\\p{Ll}+q", "", kLetters, "Abq", R::Match},
      {"back_reference", "(a|b)*c\\1", "", "ab", "", R::NoMatch},
      {"back_reference", "(a|b)*c\\1", "", "ab", "aca", R::Match},
      // A group whose alternatives differ in length, then a lookaround or a
      // set: shapes PCRE2's start-up shortcuts have got wrong, so that only a
      // search of every start may say "no match".
      {"alternatives", "(b|)a*b(?=)", "", "a", "", R::NoMatch},
      {"alternatives", "(b|)a*b(?=)", "", "a", "b", R::Match},
      {"long_alternative", "(bbbbbb|)a*b(?=)", "", "a", "", R::NoMatch},
      {"long_alternative", "(bbbbbb|)a*b(?=)", "", "a", "bbbbbb", R::Match},
      {"currency", "(\\p{Sc}|)a*\\p{Sc}", "", "a", "", R::NoMatch},
      {"currency", "(\\p{Sc}|)a*\\p{Sc}", "", "a", "\u20ac", R::Match},
      {"phone", "(\\+|)[+\\d]+?\\d{5}(?!\\d)", "", "x", "", R::NoMatch},
      {"phone", "(\\+|)[+\\d]+?\\d{5}(?!\\d)", "", "x", "+12345", R::Match},
      {"phone_pair", "(\\+|)[+\\d]+?\\d{2}(?!\\d)", "", "x", "", R::NoMatch},
      {"phone_pair", "(\\+|)[+\\d]+?\\d{2}(?!\\d)", "", "x", "+12", R::Match},
      {"assert_then_optional", "(?=b)a?b", "", "x", "ac", R::NoMatch},
      {"assert_then_optional", "(?=b)a?b", "", "x", "ab", R::Match},
      {"word_pair", "abcd\\W{2}|xy", "", "abcd", "", R::NoMatch},
      {"word_pair", "abcd\\W{2}|xy", "", "abcd", "xy", R::Match},
      {"link", "https://\\p{L}{3,}|mailto:\\p{L}", "", kLetters, "mailto:1", R::NoMatch},
      {"link", "https://\\p{L}{3,}|mailto:\\p{L}", "", kLetters, "mailto:b", R::Match},
      // Every start fails at once, though a wider reading of the pattern
      // matches from the first: each is tried.
      {"every_start", "(b|)a*b(?!c)", "", "bc", "", R::NoMatch},
      {"every_start", "(b|)a*b(?!c)", "", "bc", "b", R::Match},
      // A run of one set, then a lookahead for what would end it: where that
      // never comes, a search that tries each start in turn runs each to the
      // subject's end.
      {"digits_then_percent", "\\d+(?=%)", "", "0123456789", "", R::NoMatch},
      {"digits_then_percent", "\\d+(?=%)", "", "0123456789", "%", R::Match},
      {"word_then_colon", "\\w+(?=:)", "", kLetters, "", R::NoMatch},
      {"word_then_colon", "\\w+(?=:)", "", kLetters, ":", R::Match},
      {"capitals_then_digit", "[A-Z]+(?=\\d)", "", kCapitals, "", R::NoMatch},
      {"capitals_then_digit", "[A-Z]+(?=\\d)", "", kCapitals, "1", R::Match},
  };
  for (const Long& l : longs) {
    for (std::size_t kb : {20, 100}) {
      const char* verdict = l.expected == R::Match ? "matching" : l.expected == R::NoMatch ? "not_matching" : "too_complex";
      benchmark::RegisterBenchmark(fmt::format("Long/{}/{}/{}KB", l.name, verdict, kb).c_str(), search_long, l.pattern,
                                   kb * 1000, l.head, l.filler, l.tail, l.expected)
          ->Unit(benchmark::kMillisecond);
    }
  }
  // Translating large patterns of many names and references: the cost of a
  // byte should stay as the pattern grows.
  struct Large {
    const char* name;
    std::string (*make)(std::size_t);
  };
  static const Large larges[] = {
      {"names", many_names},
      {"named_references", many_named_references},
      {"forward_references", many_forward_references},
      {"letter_k", many_letter_k},
      {"deep_references", deep_references},
  };
  for (const Large& l : larges) {
    for (std::size_t kb : {10, 100, 1000}) {
      benchmark::RegisterBenchmark(fmt::format("Translate/{}/{}KB", l.name, kb).c_str(), translate, l.make, kb * 1000)
          ->Unit(benchmark::kMicrosecond);
    }
  }
  // What a schema's compile pays for each pattern, with the fast path or without.
  benchmark::RegisterBenchmark("Compile/fast_path", compile, "^[a-z][a-z0-9-]{0,31}$");
  benchmark::RegisterBenchmark("Compile/slug", compile, "^(?:[a-z]+-)*[a-z]+$");
  benchmark::RegisterBenchmark("Compile/back_reference", compile, "^(a+)-\\1$");
  // The first search sets up the matcher: RE2's, or PCRE2's JIT and what
  // every match needs.
  benchmark::RegisterBenchmark("Compile/slug_first_search", compile_and_search, "^(?:[a-z]+-)*[a-z]+$",
                               "repeat-buyer-gift");
  benchmark::RegisterBenchmark("Compile/back_reference_first_search", compile_and_search, "^(a+)-\\1$",
                               "repeat-repeat");
  benchmark::RegisterBenchmark("Compile/lookahead_first_search", compile_and_search,
                               "^(?=.*\\d)(?=.*[a-z])[a-z\\d]{8,}$", "secret2026pass");
}

}  // namespace

int main(int argc, char** argv) {
  // glibc gives large blocks back to the system when they are freed, and by
  // a threshold that moves with what was freed before; a row that lays out
  // the same large table in every iteration then pays for fresh pages in
  // some rows and not others. Every block stays in the heap here, so each
  // row measures the work alike.
  mallopt(M_MMAP_THRESHOLD, 1 << 30);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  register_all();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

// A strict scanner of the writer's own form. It accepts only what the writer
// produces and the reader takes back unchanged; anything else, however
// harmless, makes it give up.
#include "cli/events/canonical_line.h"

#include <array>
#include <charconv>
#include <cstring>
#include <limits>
#include <string>

#include "platform/json/scan.h"
#include "platform/json/writer.h"
#include "platform/text/ascii.h"
#include "platform/text/utf8.h"

namespace qm::events {
namespace {

// Far inside the reader's nesting limit; deeper lines go the long way.
constexpr int kMaxLevel = 64;
// Objects wider than this go the long way too, so that finding a repeated
// key stays a short linear search.
constexpr std::size_t kMaxKeys = 64;

class Scanner {
 public:
  explicit Scanner(std::string_view line) : line_(line) {}

  bool done() const { return at_ == line_.size(); }

  // Consumes the literal `text` when the line continues with it. Its length
  // is known here, so the comparison is a few instructions, not a call.
  template <std::size_t N>
  bool take(const char (&text)[N]) {
    constexpr std::size_t n = N - 1;
    if (line_.size() - at_ < n || std::memcmp(line_.data() + at_, text, n) != 0) return false;
    at_ += n;
    return true;
  }

  // A string as the writer escapes it; `content` is what stands between its
  // quotes and `escaped` whether that holds a backslash. The writer escapes
  // `"` and `\` with a backslash, the five controls with a short escape and
  // the other controls as \u00xx in lower case; nothing else.
  bool string(std::string_view& content, bool& escaped) {
    if (!take("\"")) return false;
    const std::size_t start = at_;
    escaped = false;
    for (;;) {
      at_ += json::detail::plain_run<true>(line_.data() + at_, line_.size() - at_);
      if (at_ == line_.size()) return false;
      const auto c = static_cast<unsigned char>(line_[at_]);
      if (c == '"') {
        content = line_.substr(start, at_ - start);
        ++at_;
        return true;
      }
      if (c < 0x20) return false;
      if (c >= 0x80) {
        const text::Decoded d = text::decode_utf8(line_, at_);
        if (!d.valid) return false;
        at_ += d.length;
        continue;
      }
      escaped = true;
      if (at_ + 1 >= line_.size()) return false;
      switch (line_[at_ + 1]) {
        case '"': case '\\': case 'b': case 't': case 'n': case 'f': case 'r': at_ += 2; continue;
        case 'u': break;
        default: return false;
      }
      if (line_.size() - at_ < 6 || line_[at_ + 2] != '0' || line_[at_ + 3] != '0' ||
          !text::is_lower_hex_digit(line_[at_ + 4]) || !text::is_lower_hex_digit(line_[at_ + 5]) ||
          line_[at_ + 4] > '1') {
        return false;
      }
      const int code = text::ascii_hex_value(line_[at_ + 4]) * 16 + text::ascii_hex_value(line_[at_ + 5]);
      if (code == '\b' || code == '\t' || code == '\n' || code == '\f' || code == '\r') return false;
      at_ += 6;
    }
  }

  bool string() {
    std::string_view content;
    bool escaped;
    return string(content, escaped);
  }

  // A string with no escape in it, whose content is then its text.
  bool plain_string(std::string_view& text) {
    bool escaped;
    return string(text, escaped) && !escaped;
  }

  // Decimal digits without a leading zero, at most `max`.
  bool unsigned_integer(std::uint64_t max, std::uint64_t& value) {
    const std::size_t start = at_;
    while (at_ < line_.size() && text::is_ascii_digit(line_[at_])) ++at_;
    if (at_ == start || (line_[start] == '0' && at_ - start > 1)) return false;
    const auto [end, ec] = std::from_chars(line_.data() + start, line_.data() + at_, value);
    return ec == std::errc() && value <= max;
  }

  // Any JSON value the writer could have written, containers at `level`.
  bool value(int level) {
    if (at_ == line_.size()) return false;
    switch (line_[at_]) {
      case '"': return string();
      case '{': return object(level);
      case '[': return array(level);
      case 'n': return take("null");
      case 't': return take("true");
      case 'f': return take("false");
      default: return number();
    }
  }

  // An object whose keys are all different; its members any values.
  bool object(int level) {
    if (level > kMaxLevel || !take("{")) return false;
    if (take("}")) return true;
    const std::size_t base = key_count_;
    bool ok = members(level, base);
    key_count_ = base;
    return ok;
  }

  // `"key":` of a member of the object whose keys start at `base` in the
  // key stack, refused when the object already has that key. Two strings in
  // the writer's form are equal exactly when their texts are.
  bool new_key(std::size_t base, std::string_view& key) {
    bool escaped;
    if (!string(key, escaped) || !take(":")) return false;
    if (key_count_ - base >= kMaxKeys || key_count_ == keys_.size()) return false;
    for (std::size_t k = base; k < key_count_; ++k)
      if (keys_[k] == key) return false;
    keys_[key_count_++] = key;
    return true;
  }

  std::size_t key_count() const { return key_count_; }
  void drop_keys(std::size_t base) { key_count_ = base; }

 private:
  bool members(int level, std::size_t base) {
    for (;;) {
      std::string_view key;
      if (!new_key(base, key) || !value(level + 1)) return false;
      if (take("}")) return true;
      if (!take(",")) return false;
    }
  }

  bool array(int level) {
    if (level > kMaxLevel || !take("[")) return false;
    if (take("]")) return true;
    for (;;) {
      if (!value(level + 1)) return false;
      if (take("]")) return true;
      if (!take(",")) return false;
    }
  }

  // A number exactly as the writer prints the value the reader makes of it:
  // an integer that fits 64 bits (`-0` reads as a float), or a float in its
  // shortest round-trip form.
  bool number() {
    const std::size_t start = at_;
    const bool negative = take("-");
    const std::size_t digits = at_;
    while (at_ < line_.size() && text::is_ascii_digit(line_[at_])) ++at_;
    if (at_ == digits || (line_[digits] == '0' && at_ - digits > 1)) return false;
    bool is_float = false;
    if (take(".")) {
      is_float = true;
      const std::size_t fraction = at_;
      while (at_ < line_.size() && text::is_ascii_digit(line_[at_])) ++at_;
      if (at_ == fraction) return false;
    }
    if (take("e")) {
      is_float = true;
      take("-");
      const std::size_t exponent = at_;
      while (at_ < line_.size() && text::is_ascii_digit(line_[at_])) ++at_;
      if (at_ == exponent) return false;
    }
    const char* first = line_.data() + start;
    const char* last = line_.data() + at_;
    if (!is_float) {
      if (negative) {
        long long n = 0;
        const auto [end, ec] = std::from_chars(first, last, n);
        return ec == std::errc() && end == last && n != 0;
      }
      std::uint64_t u = 0;
      const auto [end, ec] = std::from_chars(first, last, u);
      return ec == std::errc() && end == last;
    }
    double d = 0;
    const auto [end, ec] = std::from_chars(first, last, d);
    if (ec != std::errc() || end != last) return false;
    printed_.clear();
    json::write_float(printed_, d);
    return printed_ == std::string_view(first, last);
  }

  std::string_view line_;
  std::size_t at_ = 0;
  // The keys of the objects being read, innermost last; a line whose open
  // objects hold more goes the long way.
  std::array<std::string_view, 256> keys_;
  std::size_t key_count_ = 0;
  std::string printed_;
};

// `v` to `seq`, as the writer puts them first.
bool head(Scanner& in, LineKey& key) {
  std::uint64_t v = 0;
  return in.take("{\"v\":") && in.unsigned_integer(std::numeric_limits<std::uint32_t>::max(), v) &&
         in.take(",\"ts\":") && in.plain_string(key.ts) && in.take(",\"stream\":") && in.plain_string(key.stream) &&
         in.take(",\"seq\":") && in.unsigned_integer(std::numeric_limits<std::uint64_t>::max(), key.seq) &&
         in.take(",\"source\":");
}

// `payload` and `artifacts` (each reference {id, kind, bytes}), then the end.
bool tail(Scanner& in) {
  if (!in.take(",\"payload\":") || !in.object(2) || !in.take(",\"artifacts\":[")) return false;
  if (!in.take("]")) {
    for (;;) {
      std::uint64_t bytes = 0;
      if (!in.take("{\"id\":") || !in.string() || !in.take(",\"kind\":") || !in.string() || !in.take(",\"bytes\":") ||
          !in.unsigned_integer(std::numeric_limits<std::uint64_t>::max(), bytes) || !in.take("}")) {
        return false;
      }
      if (in.take("]")) break;
      if (!in.take(",")) return false;
    }
  }
  return in.take("}") && in.done();
}

// A string holding one of the `count` words of an agent word type.
template <class Word>
bool one_of_words(Scanner& in, std::string_view (*word_of)(Word), int count) {
  std::string_view text;
  if (!in.plain_string(text)) return false;
  for (int i = 0; i < count; ++i)
    if (word_of(static_cast<Word>(i)) == text) return true;
  return false;
}

// Agent labels: the stamped reserved labels in their order (`round` an
// integer, the others strings; never null, which the writer leaves out),
// then the extras, all with different keys.
bool agent_labels(Scanner& in) {
  if (!in.take("{")) return false;
  if (in.take("}")) return true;
  const std::size_t base = in.key_count();
  std::size_t next_reserved = 0;
  bool in_extras = false;
  bool ok = true;
  for (;;) {
    std::string_view key;
    if (!in.new_key(base, key)) {
      ok = false;
      break;
    }
    std::size_t index = 0;
    while (index < agent::kReservedLabels.size() && agent::kReservedLabels[index].key != key) ++index;
    if (index < agent::kReservedLabels.size()) {
      std::uint64_t round = 0;
      ok = !in_extras && index >= next_reserved &&
           (agent::kReservedLabels[index].integer ? in.unsigned_integer(std::numeric_limits<std::uint64_t>::max(), round)
                                                  : in.string());
      next_reserved = index + 1;
    } else {
      in_extras = true;
      ok = in.value(3);
    }
    if (!ok || in.take("}")) break;
    if (!in.take(",")) {
      ok = false;
      break;
    }
  }
  in.drop_keys(base);
  return ok;
}

}  // namespace

template <>
std::optional<LineKey> canonical_line_key<agent::Agent>(std::string_view line) {
  Scanner in(line);
  LineKey key;
  if (!head(in, key) || !one_of_words(in, &agent::source_word, 3) || !in.take(",\"kind\":") || !in.string()) {
    return std::nullopt;
  }
  if (in.take(",\"phase\":") && !one_of_words(in, &agent::phase_word, 4)) return std::nullopt;
  if (!in.take(",\"labels\":") || !agent_labels(in) || !tail(in)) return std::nullopt;
  return key;
}

template <>
std::optional<LineKey> canonical_line_key<envelope::OpenVocabulary>(std::string_view line) {
  Scanner in(line);
  LineKey key;
  if (!head(in, key) || !in.string() || !in.take(",\"kind\":") || !in.string() || !in.take(",\"labels\":") ||
      !in.object(2) || !tail(in)) {
    return std::nullopt;
  }
  return key;
}

}  // namespace qm::events

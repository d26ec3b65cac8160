// Reading a document the program wrote without reading its records.
#include "core/queue/projection.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>
#include <stop_token>

#include "core/queue/waiting_seal.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"
#include "platform/process/background.h"
#include "platform/text/ascii.h"
#include "platform/text/utf8.h"

namespace qm::queue {

namespace {

using text::is_ascii_digit;

// The seal's hashes of a document's waiting records: taken on a second
// thread from the start, or here when asked for. The document stays as it is
// until this is gone.
class HashedRecords {
 public:
  HashedRecords(std::string_view document, std::size_t from, bool apart) : document_(document), from_(from) {
    if (!apart) return;
    // The hashes kept for records of 16 bytes and more, made room for here:
    // a thread's first allocation sets up an arena of its own, which costs
    // more than the hashing waits for.
    const std::size_t kept = document.size() / (16 * WaitingList::kSealEvery) + 1;
    room_.hashes.every.reserve(kept);
    room_.hashes.rest_every.reserve(kept);
    apart_.emplace([this] { hashes_ = hash_waiting_text(document_, from_, stop_.get_token(), std::move(room_)); });
  }
  HashedRecords(const HashedRecords&) = delete;
  HashedRecords& operator=(const HashedRecords&) = delete;
  // The text is not as the writer writes it when the hashes were not asked
  // for: the thread is told to stop, and waited for as `apart_` goes.
  ~HashedRecords() { stop_.request_stop(); }

  // The hashes (none when the text is not as written), once.
  std::optional<WaitingTextHashes> operator()() {
    if (apart_) {
      bool hashed = true;
      try {
        apart_->wait();
      } catch (...) {
        hashed = false;  // out of memory there: hashed here instead
      }
      apart_.reset();
      if (hashed) return std::move(hashes_);
    }
    return hash_waiting_text(document_, from_);
  }

 private:
  std::string_view document_;
  std::size_t from_;
  std::stop_source stop_;
  WaitingTextHashes room_;
  std::optional<WaitingTextHashes> hashes_;
  std::optional<process::Background> apart_;  // last: it goes first, waiting for the thread
};

// Walks a document that must be exactly what the writer writes: every byte
// is checked against the one form the writer gives the value it reads as.
// Any other spelling of the same values ends the walk (the caller then reads
// and seals the values themselves).
class CanonicalScan {
 public:
  explicit CanonicalScan(std::string_view text) : s_(text) {}

  // A document of `hash_apart_from` bytes and more has its records hashed
  // on a second thread while this one checks them.
  std::optional<ScannedDocument> document(std::size_t hash_apart_from) {
    ScannedDocument scanned;
    if (!literal("{\n  \"waiting\": [")) return std::nullopt;
    HashedRecords hashed(s_, p_, s_.size() >= hash_apart_from);
    // Room for records of 64 bytes and more, which most are.
    scanned.waiting.reserve(s_.size() / 64 + 16);
    if (peek() == ']') {
      ++p_;
    } else {
      for (;;) {
        if (!line_break(2)) return std::nullopt;
        const std::size_t begin = p_;
        if (!value(2)) return std::nullopt;
        scanned.waiting.add_text(begin, p_ - begin);
        if (peek() == ',') {
          ++p_;
          continue;
        }
        if (!line_break(1) || !literal("]")) return std::nullopt;
        break;
      }
    }
    // The records are as the writer writes them, so the hashes of their
    // text are those of their values.
    std::optional<WaitingTextHashes> hashes = hashed();
    if (!hashes || hashes->count != scanned.waiting.size() || hashes->end != p_ - 1) return std::nullopt;
    scanned.waiting.take_hashes(std::move(hashes->hashes));
    // The rest is only checked: the seal's input past the waiting records is
    // written out again from the values, which are few.
    if (!literal(",\n  \"pending\": ")) return std::nullopt;
    const std::size_t pending = p_;
    if (!value(1)) return std::nullopt;
    scanned.pending = s_.substr(pending, p_ - pending);
    if (!literal(",\n  \"next_id\": ") || !whole_number(scanned.next_id)) return std::nullopt;
    if (literal(",\n  \"accounted\": ")) {
      std::uint64_t accounted = 0;
      if (!whole_number(accounted) || !literal(",\n  \"seal\": \"")) return std::nullopt;
      scanned.accounted = accounted;
      scanned.seal = parse_seal_hex(s_.substr(p_, 32));
      if (!scanned.seal) return std::nullopt;
      p_ += 32;
      if (!literal("\"")) return std::nullopt;
    }
    if (!literal("\n}") || p_ != s_.size()) return std::nullopt;
    return scanned;
  }

 private:
  // A container this many levels into the document is as deep as the reader
  // reads the document (see `kDocumentDepth` in state.cpp).
  static constexpr int kTooDeep = json::kMaxDepth + 1;

  char peek() const { return p_ < s_.size() ? s_[p_] : '\0'; }

  // Inlined, so that comparing with a word of known length takes no call.
  [[gnu::always_inline]] bool literal(std::string_view word) {
    if (s_.size() - p_ < word.size() || std::memcmp(s_.data() + p_, word.data(), word.size()) != 0) return false;
    p_ += word.size();
    return true;
  }

  // A line feed and the indentation of `level`, which the compact text
  // leaves out.
  [[gnu::always_inline]] bool line_break(int level) {
    const std::size_t n = 2 * static_cast<std::size_t>(level);
    if (s_.size() - p_ < n + 1 || s_[p_] != '\n') return false;
    if (!blanks(s_.data() + p_ + 1, n)) return false;
    p_ += n + 1;
    return true;
  }

  // Whether the `n` bytes at `at` are all blanks, compared a word at a time;
  // the last word of each size overlaps the one before, so no byte is
  // compared alone (indentation is mostly 4 or 6 blanks).
  [[gnu::always_inline]] static bool blanks(const char* at, std::size_t n) {
    if (n >= 8) {
      std::uint64_t word;
      for (std::size_t k = 0; k + 8 <= n; k += 8) {
        std::memcpy(&word, at + k, 8);
        if (word != 0x2020202020202020ULL) return false;
      }
      std::memcpy(&word, at + n - 8, 8);
      return word == 0x2020202020202020ULL;
    }
    if (n >= 4) return ends_blank<std::uint32_t>(at, n);
    if (n >= 2) return ends_blank<std::uint16_t>(at, n);
    return n == 0 || at[0] == ' ';
  }

  // Whether the first and the last word of the `n` bytes at `at` (n at
  // least a word, at most two) are blanks.
  template <class Word>
  [[gnu::always_inline]] static bool ends_blank(const char* at, std::size_t n) {
    constexpr Word kBlanks = static_cast<Word>(0x2020202020202020ULL);
    Word first;
    Word last;
    std::memcpy(&first, at, sizeof(Word));
    std::memcpy(&last, at + n - sizeof(Word), sizeof(Word));
    return first == kBlanks && last == kBlanks;
  }

  bool value(int level) {
    switch (peek()) {
      case '{': return level < kTooDeep && object(level);
      case '[': return level < kTooDeep && array(level);
      case '"': return string();
      case 't':
        if (!literal("true")) return false;
        break;
      case 'f':
        if (!literal("false")) return false;
        break;
      case 'n':
        if (!literal("null")) return false;
        break;
      default:
        if (!number()) return false;
    }
    return true;
  }

  bool array(int level) {
    ++p_;
    if (peek() == ']') {
      ++p_;
      return true;
    }
    for (;;) {
      if (!line_break(level + 1) || !value(level + 1)) return false;
      if (peek() == ',') {
        ++p_;
        continue;
      }
      if (!line_break(level) || !literal("]")) return false;
      return true;
    }
  }

  bool object(int level) {
    ++p_;
    if (peek() == '}') {
      ++p_;
      return true;
    }
    // The keys as written: the writer spells each text one way only, so
    // two keys are the same exactly when their bytes are.
    const std::size_t base = keys_.size();
    for (;;) {
      if (!line_break(level + 1)) return false;
      const std::size_t begin = p_;
      if (peek() != '"' || !string()) return false;
      keys_.push_back(s_.substr(begin, p_ - begin));
      if (!literal(": ") || !value(level + 1)) return false;
      if (peek() == ',') {
        ++p_;
        continue;
      }
      if (!line_break(level) || !literal("}")) return false;
      break;
    }
    const bool unique = distinct(base);
    keys_.resize(base);
    return unique;
  }

  // Keys are short: compared a word at a time here, where a call to compare
  // them would cost more than the comparing.
  static bool same_key(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    std::size_t k = 0;
    for (; k + 8 <= a.size(); k += 8) {
      std::uint64_t x;
      std::uint64_t y;
      std::memcpy(&x, a.data() + k, 8);
      std::memcpy(&y, b.data() + k, 8);
      if (x != y) return false;
    }
    for (; k < a.size(); ++k) {
      if (a[k] != b[k]) return false;
    }
    return true;
  }

  bool distinct(std::size_t base) {
    const auto first = keys_.begin() + static_cast<std::ptrdiff_t>(base);
    if (keys_.size() - base <= 16) {
      for (auto a = first; a != keys_.end(); ++a) {
        for (auto b = first; b != a; ++b) {
          if (same_key(*a, *b)) return false;
        }
      }
      return true;
    }
    std::vector<std::string_view> sorted(first, keys_.end());
    std::sort(sorted.begin(), sorted.end());
    return std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end();
  }

  // The high bit of each of the 8 bytes at `at` that a string cannot hold as
  // it is (a control character, `"`, `\`) or that starts or continues a
  // UTF-8 sequence. Only the lowest mark is sure to be one: a byte above a
  // marked one may be marked too without being so.
  static std::uint64_t not_plain(const char* at) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
    std::uint64_t word;
    std::memcpy(&word, at, 8);
    const std::uint64_t quote = word ^ (kOnes * '"');
    const std::uint64_t backslash = word ^ (kOnes * '\\');
    const std::uint64_t control = (word - kOnes * 0x20) & ~word;
    const std::uint64_t quotes = (quote - kOnes) & ~quote;
    const std::uint64_t backslashes = (backslash - kOnes) & ~backslash;
    return (word | control | quotes | backslashes) & kHigh;
  }

  // A string as the writer escapes it: `"`, `\` and the control characters
  // only, each by its one escape; other bytes as they are, in well-formed
  // UTF-8 as the reader takes it.
  bool string() {
    ++p_;
    const std::size_t size = s_.size();
    for (;;) {
      while (p_ < size) {
        if (std::endian::native == std::endian::little && size - p_ >= 8) {
          // Eight bytes at once up to the first that is not plain: those
          // stand as they are.
          const std::uint64_t marks = not_plain(s_.data() + p_);
          if (marks == 0) {
            p_ += 8;
            continue;
          }
          p_ += static_cast<std::size_t>(std::countr_zero(marks)) / 8;
        }
        const auto c = static_cast<unsigned char>(s_[p_]);
        if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
          ++p_;
          continue;
        }
        if (c < 0x80) break;
        const text::Decoded decoded = text::decode_utf8(s_, p_);
        if (!decoded.valid) return false;
        p_ += decoded.length;
      }
      if (p_ >= size || static_cast<unsigned char>(s_[p_]) < 0x20) return false;
      if (s_[p_] == '"') {
        ++p_;
        return true;
      }
      if (p_ + 1 >= size) return false;
      switch (s_[p_ + 1]) {
        case '"':
        case '\\':
        case 'b':
        case 'f':
        case 'n':
        case 'r':
        case 't': p_ += 2; break;
        case 'u': {
          if (size - p_ < 6 || s_.compare(p_ + 2, 2, "00") != 0) return false;
          const char high = s_[p_ + 4];
          const char low = s_[p_ + 5];
          if ((high != '0' && high != '1') || !text::is_lower_hex_digit(low)) return false;
          const int code = (high - '0') * 16 + text::ascii_hex_value(low);
          // These have short escapes of their own.
          if (code == '\b' || code == '\t' || code == '\n' || code == '\f' || code == '\r') return false;
          p_ += 6;
          break;
        }
        default: return false;
      }
    }
  }

  // An integer written as the writer writes it: no sign, no leading zero,
  // within 64 bits.
  bool whole_number(std::uint64_t& value) {
    const std::size_t begin = p_;
    while (is_ascii_digit(peek())) ++p_;
    if (p_ == begin || (s_[begin] == '0' && p_ - begin > 1)) return false;
    auto [end, error] = std::from_chars(s_.data() + begin, s_.data() + p_, value);
    return error == std::errc() && end == s_.data() + p_;
  }

  // A number the writer would write the same: an integer within 64 bits
  // (a negative one not zero), or a float in its shortest form.
  bool number() {
    const std::size_t begin = p_;
    const bool negative = peek() == '-';
    if (negative) ++p_;
    const std::size_t digits = p_;
    while (is_ascii_digit(peek())) ++p_;
    if (p_ == digits || (s_[digits] == '0' && p_ - digits > 1)) return false;
    bool is_float = false;
    if (peek() == '.') {
      is_float = true;
      ++p_;
      const std::size_t fraction = p_;
      while (is_ascii_digit(peek())) ++p_;
      if (p_ == fraction) return false;
    }
    if (peek() == 'e' || peek() == 'E') {
      is_float = true;
      ++p_;
      if (peek() == '+' || peek() == '-') ++p_;
      const std::size_t exponent = p_;
      while (is_ascii_digit(peek())) ++p_;
      if (p_ == exponent) return false;
    }
    const char* first = s_.data() + begin;
    const char* last = s_.data() + p_;
    if (!is_float) {
      // Digits without a leading zero: up to 18 of them are within range
      // whatever the sign, and only "0" is zero.
      const std::size_t count = p_ - digits;
      if (count <= 18) return !negative || count > 1 || s_[digits] != '0';
      if (negative) {
        long long n = 0;
        auto [end, error] = std::from_chars(first, last, n);
        return error == std::errc() && end == last && n != 0;
      }
      std::uint64_t u = 0;
      auto [end, error] = std::from_chars(first, last, u);
      return error == std::errc() && end == last;
    }
    double d = 0;
    auto [end, error] = std::from_chars(first, last, d);
    if (error != std::errc() || end != last) return false;
    written_.clear();
    json::write_float(written_, d);
    return written_ == std::string_view(first, static_cast<std::size_t>(last - first));
  }

  std::string_view s_;
  std::size_t p_ = 0;
  std::vector<std::string_view> keys_;  // of the objects being walked
  std::string written_;
};

}  // namespace

std::optional<ScannedDocument> scan_document(std::string_view document, std::size_t hash_apart_from) {
  return CanonicalScan(document).document(hash_apart_from);
}

bool same_value(const json::Value& a, const json::Value& b) {
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case json::Kind::Null: return true;
    case json::Kind::Bool: return a.as_bool() == b.as_bool();
    case json::Kind::Unsigned: return a.as_unsigned() == b.as_unsigned();
    case json::Kind::Negative: return a.as_negative() == b.as_negative();
    case json::Kind::Float: {
      const double x = a.as_float();
      const double y = b.as_float();
      return std::memcmp(&x, &y, sizeof x) == 0;
    }
    case json::Kind::String: return a.as_string().view() == b.as_string().view();
    case json::Kind::Array:
      return std::equal(a.as_array().begin(), a.as_array().end(), b.as_array().begin(), b.as_array().end(),
                        same_value);
    case json::Kind::Object:
      return std::equal(a.as_object().begin(), a.as_object().end(), b.as_object().begin(), b.as_object().end(),
                        [](const json::Member& x, const json::Member& y) {
                          return x.key.view() == y.key.view() && same_value(x.value, y.value);
                        });
  }
  return false;
}

}  // namespace qm::queue

// Compact bad-line notices.
#include "core/events/notice_log.h"

#include <fmt/format.h>

namespace qm::events {

void BadLineLog::start_file(std::string shown_path) {
  // The first step of a file counts from byte 0, which is also where for_each starts its sum.
  files_.push_back(FileLines{std::move(shown_path), {}, 0});
}

void BadLineLog::add(std::uint64_t offset, std::string_view reason) {
  // A new reason's number is the index it takes in `reasons_` on the next line, so the two must
  // stay in step; a known reason keeps its first number.
  auto [it, added] = reason_numbers_.try_emplace(std::string(reason), static_cast<std::uint32_t>(reasons_.size()));
  if (added) reasons_.emplace_back(reason);
  // Needs an earlier start_file: with no file started there is no last element to take.
  FileLines& file = files_.back();
  put_number(file.encoded, offset - file.last_offset);
  put_number(file.encoded, it->second);
  file.last_offset = offset;
  ++count_;
}

// Seven bits a byte, low first; the high bit says another byte follows.
void BadLineLog::put_number(std::string& out, std::uint64_t n) {
  // 16384 leaves as 0x80, 0x80, 0x01: two groups of zero bits with the high bit set, then the 1.
  while (n >= 0x80) {
    out.push_back(static_cast<char>((n & 0x7f) | 0x80));
    n >>= 7;
  }
  out.push_back(static_cast<char>(n));
}

std::uint64_t BadLineLog::next_number(const std::string& in, std::size_t& at) {
  std::uint64_t n = 0;
  for (int shift = 0;; shift += 7) {
    // No end check here: `at` must stand where put_number began a number, and is left just past
    // it.
    const auto byte = static_cast<unsigned char>(in[at++]);
    n |= static_cast<std::uint64_t>(byte & 0x7f) << shift;
    if (!(byte & 0x80)) return n;
  }
}

void BadLineLog::print(const std::function<void(std::string_view)>& write) const {
  constexpr std::size_t kPiece = 1 << 16;
  fmt::memory_buffer text;
  for_each([&](std::string_view path, std::uint64_t offset, std::string_view reason) {
    fmt::format_to(std::back_inserter(text), "quillmere: {} has a line at byte {} that is not an envelope: {}\n", path,
                   offset, reason);
    // Tested after a whole notice, so a piece never cuts one in two and may run past 64 KiB.
    if (text.size() >= kPiece) {
      write(std::string_view(text.data(), text.size()));
      text.clear();
    }
  });
  if (text.size()) write(std::string_view(text.data(), text.size()));
}

}  // namespace qm::events

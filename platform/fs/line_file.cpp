// Reading files of lines without their writers' lock.
#include "platform/fs/line_file.h"

#include <string.h>

#include <algorithm>
#include <memory>

#include "platform/memory/large_pages.h"

namespace qm::fs {

std::expected<std::uint64_t, FsError> last_line_end(const File& file, std::uint64_t end, std::uint64_t floor) {
  // Small first: the last line feed is most often a few bytes back.
  constexpr std::uint64_t kFirst = 4 * 1024;
  constexpr std::uint64_t kMost = 1024 * 1024;
  std::uint64_t step = kFirst;
  std::unique_ptr<char[]> buffer;
  std::uint64_t capacity = 0;
  while (end > floor) {
    const std::uint64_t begin = end - floor > step ? end - step : floor;
    if (capacity < end - begin) {
      capacity = end - begin;
      buffer = std::make_unique_for_overwrite<char[]>(capacity);
    }
    auto got = file.read_fully_at(begin, buffer.get(), static_cast<std::size_t>(end - begin));
    if (!got) return std::unexpected(std::move(got.error()));
    if (const void* nl = ::memrchr(buffer.get(), '\n', *got)) {
      return begin + static_cast<std::uint64_t>(static_cast<const char*>(nl) - buffer.get()) + 1;
    }
    end = begin;
    step = std::min(step * 2, kMost);
  }
  return floor;
}

std::expected<std::uint64_t, FsError> settled_end(const File& file, std::uint64_t from, std::uint64_t size) {
  if (size <= from) return from;
  return last_line_end(file, size, from);
}

std::expected<std::size_t, FsError> read_settled(const File& file, std::uint64_t begin, std::uint64_t end, char* into) {
  return file.read_fully_at(begin, into, static_cast<std::size_t>(end - begin));
}

std::expected<std::string, FsError> read_lines(const File& file) {
  auto size = file.size();
  if (!size) return std::unexpected(std::move(size.error()));
  auto settled = settled_end(file, 0, *size);
  if (!settled) return std::unexpected(std::move(settled.error()));
  // Room for the file as it is and a little more that a writer may append
  // meanwhile; the read goes on in pieces of this size to the end.
  constexpr std::size_t kMore = 64 * 1024;
  std::size_t chunk = static_cast<std::size_t>(*size) + 4096;
  std::string content;
  content.reserve(memory::large_page_capacity(chunk));
  for (;;) {
    const std::size_t old = content.size();
    std::expected<std::size_t, FsError> got = 0;
    // The read fills the room itself, so it is not cleared first.
    content.resize_and_overwrite(old + chunk, [&](char* data, std::size_t) {
      memory::prefer_large_pages(data + old, chunk);
      got = file.read_at(old, data + old, chunk);
      return old + (got ? *got : 0);
    });
    if (!got) return std::unexpected(std::move(got.error()));
    if (*got == 0) break;
    chunk = kMore;
  }
  // Past the settled point, the lines are taken from one more read.
  const void* last = ::memrchr(content.data(), '\n', content.size());
  const std::uint64_t lines_end =
      last == nullptr ? 0 : static_cast<std::uint64_t>(static_cast<const char*>(last) - content.data()) + 1;
  if (lines_end > *settled) {
    auto again = read_settled(file, *settled, lines_end, content.data() + *settled);
    if (!again) return std::unexpected(std::move(again.error()));
    if (*again < lines_end - *settled) content.resize(static_cast<std::size_t>(*settled + *again));
  }
  return content;
}

}  // namespace qm::fs

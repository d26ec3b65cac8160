// Whole-file reading of stream files.
#include "cli/events/stream_read.h"

#include "cli/events/huge_pages.h"
#include "core/stream/stream_file.h"
#include "platform/fs/file.h"

namespace qm::events {
namespace {

// Reads at `offset` until `size` bytes are in `out` or the file ends; returns
// how many were read.
std::expected<std::size_t, fs::FsError> read_into(const fs::File& file, std::uint64_t offset, char* out,
                                                  std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    auto got = file.read_at(offset + done, out + done, size - done);
    if (!got) return std::unexpected(std::move(got.error()));
    if (*got == 0) break;
    done += *got;
  }
  return done;
}

// What is read past the length the file had when it was opened, a piece at a time.
constexpr std::size_t kGrowthPiece = 1 << 16;

}  // namespace

std::expected<std::string, fs::FsError> read_stream_file(const std::string& path) {
  if (auto regular = stream::refuse_non_regular(path); !regular) return std::unexpected(std::move(regular.error()));
  auto file = fs::File::open(path, fs::OpenOptions::reading());
  if (!file) return std::unexpected(std::move(file.error()));
  if (auto regular = stream::refuse_non_regular(*file); !regular) return std::unexpected(std::move(regular.error()));
  auto size = file->size();
  if (!size) return std::unexpected(std::move(size.error()));

  std::string content;
  std::expected<std::size_t, fs::FsError> got = 0;
  content.resize_and_overwrite(*size, [&](char* data, std::size_t n) {
    prefer_huge_pages(data, n);
    got = read_into(*file, 0, data, n);
    return got ? *got : 0;
  });
  if (!got) return std::unexpected(std::move(got.error()));
  if (*got < *size) return content;  // cut short meanwhile
  // A writer may have appended since the length was taken: probe with a
  // buffer of its own, so the usual case (nothing more) never regrows the
  // content.
  std::string more(kGrowthPiece, '\0');
  for (std::uint64_t at = *size;;) {
    auto tail = read_into(*file, at, more.data(), more.size());
    if (!tail) return std::unexpected(std::move(tail.error()));
    if (*tail == 0) break;
    content.append(more.data(), *tail);
    at += *tail;
  }
  if (content.size() != *size) content.shrink_to_fit();
  return content;
}

}  // namespace qm::events

// Locked opening and torn-tail repair of stream files.
#include "core/stream/stream_file.h"

#include <fmt/core.h>

#include <cstring>
#include <memory>

#include "platform/text/line_feeds.h"

namespace qm::stream {
namespace {

// Counting reads the file in large pieces into one buffer instead of holding
// it whole: a long stream is read on every append. A read call rather than a
// mapping, so a file cut short by a writer that ignores the lock gives a
// short count, never a fault.
constexpr std::size_t kCountChunkBytes = 1 << 20;

struct LineScan {
  std::uint64_t line_feeds = 0;
  std::uint64_t length = 0;
  std::uint64_t after_last_line_feed = 0;  // 0 when there is none
};

std::expected<LineScan, fs::FsError> scan_lines(const fs::File& file) {
  LineScan scan;
  auto buffer = std::make_unique_for_overwrite<char[]>(kCountChunkBytes);
  for (;;) {
    auto got = file.read_at(scan.length, buffer.get(), kCountChunkBytes);
    if (!got) return std::unexpected(std::move(got.error()));
    if (*got == 0) break;
    const char* begin = buffer.get();
    scan.line_feeds += text::count_line_feeds(std::string_view(begin, *got));
    if (const void* last = ::memrchr(begin, '\n', *got)) {
      scan.after_last_line_feed = scan.length + static_cast<std::uint64_t>(static_cast<const char*>(last) - begin) + 1;
    }
    scan.length += *got;
  }
  return scan;
}

}  // namespace

std::string stream_error_text(const fs::FsError& error) {
  if (error.code == kNotRegularFile) return "not a regular file";
  return error.system_text();
}

std::expected<void, fs::FsError> refuse_non_regular(const std::string& path) {
  auto meta = fs::metadata(path);
  if (!meta) {
    if (meta.error().not_found()) return {};
    return std::unexpected(std::move(meta.error()));
  }
  if (!meta->is_regular) return std::unexpected(fs::FsError{"open", path, kNotRegularFile});
  return {};
}

std::expected<void, fs::FsError> refuse_non_regular(const fs::File& file) {
  auto meta = file.metadata();
  if (!meta) return std::unexpected(std::move(meta.error()));
  if (!meta->is_regular) return std::unexpected(fs::FsError{"open", file.path(), kNotRegularFile});
  return {};
}

std::expected<fs::File, fs::FsError> open_locked_stream(const std::string& path) {
  if (auto regular = refuse_non_regular(path); !regular) return std::unexpected(std::move(regular.error()));
  auto file = fs::File::open(path, fs::OpenOptions::read_write_create());
  if (!file) return std::unexpected(std::move(file.error()));
  // Checked again on the open file: the path may have been replaced meanwhile.
  if (auto regular = refuse_non_regular(*file); !regular) return std::unexpected(std::move(regular.error()));
  if (auto locked = file->lock(fs::LockMode::Exclusive); !locked) return std::unexpected(std::move(locked.error()));
  return std::move(*file);
}

std::expected<std::uint64_t, fs::FsError> heal_stream_tail(fs::File& file, const std::string& path, Env& env) {
  auto scan = scan_lines(file);
  if (!scan) return std::unexpected(std::move(scan.error()));
  if (scan->length != scan->after_last_line_feed) {
    const std::uint64_t torn = scan->length - scan->after_last_line_feed;
    if (auto cut = file.truncate(scan->after_last_line_feed); !cut) return std::unexpected(std::move(cut.error()));
    if (auto end = file.seek_end(); !end) return std::unexpected(std::move(end.error()));
    // A notice only: a standard error that cannot be written does not stop the append.
    (void)env.write_stderr(fmt::format("quillmere: healed a torn record of {} bytes at byte {} of {}\n", torn,
                                       scan->after_last_line_feed, path));
    return scan->line_feeds;
  }
  if (auto end = file.seek_end(); !end) return std::unexpected(std::move(end.error()));
  return scan->line_feeds;
}

}  // namespace qm::stream

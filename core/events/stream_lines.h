// Reading a stream file's content without its writer's lock: every complete
// line judged as an envelope or a bad line, and the bytes after the last line
// feed left alone as a torn tail that its writer is still finishing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/envelope/envelope.h"

namespace qm::events {

struct BadLine {
  std::uint64_t offset = 0;  // of the line's first byte
  std::string reason;
};

struct TornTail {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
};

// Why a line that is not an envelope was refused before the envelope reader
// saw it: not UTF-8, or blank. Empty when the reader should judge it.
std::optional<std::string> precheck_line(std::string_view line);

// Calls `on_line(offset, line)` for every complete line of `content` in
// order (the line without its line feed); returns the torn tail, if any.
template <class F>
std::optional<TornTail> split_stream_lines(std::string_view content, F&& on_line) {
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = content.find('\n', start);
    if (end == std::string_view::npos) break;
    on_line(static_cast<std::uint64_t>(start), content.substr(start, end - start));
    start = end + 1;
  }
  if (start == content.size()) return std::nullopt;
  return TornTail{start, content.size() - start};
}

// Appends the envelopes of `content` to `envelopes` and its bad lines to
// `bad_lines`, in line order; returns the torn tail, if any.
template <class V>
std::optional<TornTail> read_stream_lines(std::string_view content, std::vector<envelope::Envelope<V>>& envelopes,
                                          std::vector<BadLine>& bad_lines) {
  return split_stream_lines(content, [&](std::uint64_t offset, std::string_view line) {
    if (auto refused = precheck_line(line)) {
      bad_lines.push_back({offset, std::move(*refused)});
    } else if (auto e = envelope::read_envelope<V>(line)) {
      envelopes.push_back(std::move(*e));
    } else {
      bad_lines.push_back({offset, std::move(e.error())});
    }
  });
}

}  // namespace qm::events

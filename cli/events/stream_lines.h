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

// Appends the envelopes of `content` to `envelopes` and its bad lines to
// `bad_lines`, in line order; returns the torn tail, if any.
template <class V>
std::optional<TornTail> read_stream_lines(std::string_view content, std::vector<envelope::Envelope<V>>& envelopes,
                                          std::vector<BadLine>& bad_lines) {
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = content.find('\n', start);
    if (end == std::string_view::npos) break;
    const std::string_view line = content.substr(start, end - start);
    if (auto refused = precheck_line(line)) {
      bad_lines.push_back({start, std::move(*refused)});
    } else if (auto e = envelope::read_envelope<V>(line)) {
      envelopes.push_back(std::move(*e));
    } else {
      bad_lines.push_back({start, std::move(e.error())});
    }
    start = end + 1;
  }
  if (start == content.size()) return std::nullopt;
  return TornTail{start, content.size() - start};
}

}  // namespace qm::events

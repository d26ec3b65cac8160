// Counting lines in a block of bytes at memory speed: 32 bytes a step where
// the processor has AVX2, 16 with SSE2, 8 (or 1) as a portable fallback.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace qm::text {

// The number of line feed bytes (10) in `bytes`.
std::uint64_t count_line_feeds(std::string_view bytes);

// The lines of a log fed in pieces, as its readers take them: a line is
// filled when it holds a byte that is not ASCII white space (space, tab, line
// feed, form feed, carriage return; not the vertical tab), and only a line
// feed ends a line, so the bytes after the last one end none.
class FilledLines {
 public:
  // How many line feeds in `bytes` end filled lines, the line under way
  // carried over from the bytes fed before.
  std::uint64_t count(std::string_view bytes);
  // The offset in `bytes` just past the line feed that ends the `n`-th filled
  // line in them (from 1), having fed the bytes before it; none when fewer end
  // in them, having fed them all.
  std::optional<std::size_t> find(std::string_view bytes, std::uint64_t n);

 private:
  bool blank_ = true;  // the line under way holds only white space so far
};

}  // namespace qm::text

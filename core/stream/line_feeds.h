// Counting line feeds in a block of bytes at memory speed: 32 bytes a step
// where the processor has AVX2, 16 with SSE2, 8 as a portable fallback.
#pragma once

#include <cstdint>
#include <string_view>

namespace qm::stream {

// The number of line feed bytes (10) in `bytes`.
std::uint64_t count_line_feeds(std::string_view bytes);

}  // namespace qm::stream

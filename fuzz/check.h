// What every fuzz target asserts with: a broken property prints what broke
// and stops the run, so that libFuzzer keeps the input and the replay test
// fails. Used only by the fuzz targets, never by the program.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace qm::fuzz {

[[noreturn]] inline void property_broken(const char* what, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: property broken: %s\n", file, line, what);
  std::abort();
}

// The input as text.
inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// The input cut at its first NUL byte into two texts (the second is empty when
// there is no NUL): targets that take two documents read them this way.
struct TwoParts {
  std::string_view first;
  std::string_view second;
};

inline TwoParts split_at_nul(std::string_view text) {
  std::size_t nul = text.find('\0');
  if (nul == std::string_view::npos) return {text, {}};
  return {text.substr(0, nul), text.substr(nul + 1)};
}

}  // namespace qm::fuzz

#define QM_FUZZ_CHECK(condition) \
  ((condition) ? static_cast<void>(0) : ::qm::fuzz::property_broken(#condition, __FILE__, __LINE__))

// What the keywords evaluated at one instance location have covered, as
// `unevaluatedItems` and `unevaluatedProperties` need it: object members by
// their index in the object, array items by index, or a leading run of items.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qm::jsonschema {

class Annotations {
 public:
  void mark(std::size_t i) {
    if (i < kInline * 64) {
      inline_[i / 64] |= std::uint64_t{1} << (i % 64);
      return;
    }
    std::size_t word = i / 64 - kInline;
    if (word >= more_.size()) more_.resize(word + 1, 0);
    more_[word] |= std::uint64_t{1} << (i % 64);
  }
  void mark_prefix(std::size_t n) {
    if (n > prefix_) prefix_ = n;
  }
  void mark_all() { all_ = true; }

  bool marked(std::size_t i) const {
    if (all_ || i < prefix_) return true;
    if (i < kInline * 64) return (inline_[i / 64] >> (i % 64)) & 1;
    std::size_t word = i / 64 - kInline;
    return word < more_.size() && ((more_[word] >> (i % 64)) & 1);
  }

  void merge(const Annotations& other) {
    all_ = all_ || other.all_;
    mark_prefix(other.prefix_);
    for (std::size_t w = 0; w < kInline; ++w) inline_[w] |= other.inline_[w];
    if (other.more_.size() > more_.size()) more_.resize(other.more_.size(), 0);
    for (std::size_t w = 0; w < other.more_.size(); ++w) more_[w] |= other.more_[w];
  }

 private:
  static constexpr std::size_t kInline = 2;
  bool all_ = false;
  std::size_t prefix_ = 0;
  std::uint64_t inline_[kInline] = {0, 0};
  std::vector<std::uint64_t> more_;
};

}  // namespace qm::jsonschema

// The merge of the gathered runs, and the notices.
#include "core/events/stream_merge.h"

#include <algorithm>
#include <bit>

namespace qm::events {
namespace {

// The byte order of two texts (bytes unsigned, a proper prefix first), eight
// bytes a step and inline: the sort and the merge spend most of their
// comparisons here, on time stamps that differ only near their end.
int compare_bytes(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t x;
    std::uint64_t y;
    std::memcpy(&x, a.data() + i, 8);
    std::memcpy(&y, b.data() + i, 8);
    if (x != y) {
      // As big-endian numbers, words compare as their bytes do.
      if constexpr (std::endian::native == std::endian::little) {
        x = __builtin_bswap64(x);
        y = __builtin_bswap64(y);
      }
      return x < y ? -1 : 1;
    }
  }
  for (; i < n; ++i) {
    const auto x = static_cast<unsigned char>(a[i]);
    const auto y = static_cast<unsigned char>(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

}  // namespace

std::string_view StreamMerge::TextArena::store(std::string_view text) {
  if (text.size() > left_) {
    const std::size_t size = std::max(kBlock, text.size());
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(size));
    next_ = blocks_.back().get();
    left_ = size;
  }
  std::memcpy(next_, text.data(), text.size());
  const std::string_view stored(next_, text.size());
  next_ += text.size();
  left_ -= text.size();
  return stored;
}

std::string_view StreamMerge::ts_of(const Entry& e) {
  if (e.ts_length == kLongKey) return reinterpret_cast<const LongKey*>(e.key)->ts;
  return {e.key, e.ts_length};
}

std::string_view StreamMerge::stream_of(const Entry& e) {
  if (e.ts_length == kLongKey) return reinterpret_cast<const LongKey*>(e.key)->stream;
  return {e.key + e.ts_length + kStreamGap.size(), e.stream_length};
}

// `ts`, then `stream`, as bytes; then `seq` as a number.
int StreamMerge::compare_keys(const Entry& a, const Entry& b) {
  if (int c = compare_bytes(ts_of(a), ts_of(b)); c != 0) return c;
  if (int c = compare_bytes(stream_of(a), stream_of(b)); c != 0) return c;
  return a.seq < b.seq ? -1 : (a.seq > b.seq ? 1 : 0);
}

// Sorts one file's entries stably, so equal keys keep line order. A stream
// file is in time order up to the jitter of writers that stamp before they
// lock, so an insertion sort, which moves an entry only past greater ones and
// compares mostly neighbours, finishes most files in about one pass; a file
// that needs many moves is handed to the general stable sort part-way, which
// keeps equal keys in the order it finds them.
void StreamMerge::sort_run(std::vector<Entry>& run) {
  const std::size_t budget = 8 * run.size() + 64;
  std::size_t moves = 0;
  for (std::size_t i = 1; i < run.size(); ++i) {
    if (!merge_before(run[i], run[i - 1])) continue;
    const Entry e = run[i];
    std::size_t j = i;
    do {
      run[j] = run[j - 1];
      --j;
      ++moves;
    } while (j > 0 && merge_before(e, run[j - 1]));
    run[j] = e;
    if (moves > budget) {
      std::stable_sort(run.begin(), run.end(), merge_before);
      return;
    }
  }
}

// Visits the entries of every run in merge order; among equal keys the run
// of the file named first goes first, so the whole is a stable sort of the
// gathered list.
template <class F>
void StreamMerge::merge_runs(F&& visit) const {
  const std::vector<std::vector<Entry>>& runs = runs_;
  std::vector<std::size_t> next(runs.size(), 0);
  // A heap of run numbers whose top is the run holding the smallest next entry.
  auto after = [&](std::size_t a, std::size_t b) {
    if (int c = compare_keys(runs[a][next[a]], runs[b][next[b]]); c != 0) return c > 0;
    return a > b;
  };
  std::vector<std::size_t> heap;
  for (std::size_t r = 0; r < runs.size(); ++r)
    if (!runs[r].empty()) heap.push_back(r);
  std::make_heap(heap.begin(), heap.end(), after);
  while (!heap.empty()) {
    std::pop_heap(heap.begin(), heap.end(), after);
    const std::size_t r = heap.back();
    visit(runs[r][next[r]]);
    if (++next[r] < runs[r].size()) {
      std::push_heap(heap.begin(), heap.end(), after);
    } else {
      heap.pop_back();
    }
  }
}

void StreamMerge::print_notices(const std::function<void(std::string_view)>& write) const {
  if (!torn_notices_.empty()) write(torn_notices_);
  bad_lines_.print(write);
}

std::string StreamMerge::render() const {
  std::string rendered;
  rendered.resize_and_overwrite(output_bytes_, [&](char* data, std::size_t size) {
    memory::prefer_large_pages(data, size);
    char* at = data;
    merge_runs([&](const Entry& e) {
      std::memcpy(at, e.text, e.text_length);
      at += e.text_length;
      *at++ = '\n';
    });
    return static_cast<std::size_t>(at - data);
  });
  return rendered;
}

}  // namespace qm::events

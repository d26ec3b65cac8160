// The bad-line notices of `events merge`, kept compactly until they are
// printed: a file may hold millions of bad lines (100 MB of blank lines is
// 100 million of them), so each is a few bytes of variable-length numbers
// (its offset's distance from the previous one and its reason's number), and
// each distinct reason is held once.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace qm::events {

class BadLineLog {
 public:
  // Starts the lines of the next file; later lines belong to it.
  void start_file(std::string shown_path);
  // A bad line of the current file; offsets rise within a file.
  void add(std::uint64_t offset, std::string_view reason);
  bool empty() const { return count_ == 0; }

  // Calls `each(shown path, offset, reason)` for every line, in the order added.
  template <class F>
  void for_each(F&& each) const {
    for (const FileLines& file : files_) {
      std::size_t at = 0;
      std::uint64_t offset = 0;
      while (at < file.encoded.size()) {
        offset += next_number(file.encoded, at);
        const std::string& reason = reasons_[next_number(file.encoded, at)];
        each(std::string_view(file.shown_path), offset, std::string_view(reason));
      }
    }
  }

  // Hands "quillmere: {path} has a line at byte {offset} that is not an
  // envelope: {reason}\n" for every line to `write`, some 64 KiB at a time.
  void print(const std::function<void(std::string_view)>& write) const;

 private:
  struct FileLines {
    std::string shown_path;
    std::string encoded;  // pairs of numbers: offset step, reason
    std::uint64_t last_offset = 0;
  };

  static void put_number(std::string& out, std::uint64_t n);
  static std::uint64_t next_number(const std::string& in, std::size_t& at);

  std::vector<FileLines> files_;
  std::vector<std::string> reasons_;
  std::unordered_map<std::string, std::uint32_t> reason_numbers_;
  std::uint64_t count_ = 0;
};

}  // namespace qm::events

// A system library loaded with dlopen at first use rather than linked: the
// program pays for loading and relocating it only when a verb needs it.
// `LoadOnce` loads one library once per process and fills a table of its
// entry points; every later call gets the same table or the same failure.
#pragma once

#include <expected>
#include <mutex>
#include <string>

namespace qm::shared_library {

// An opened library, never closed (its entry points stay valid), and the
// first failure of loading it or of finding one of its symbols.
class Library {
 public:
  // Opens `name` (RTLD_NOW, RTLD_LOCAL); failure "cannot load {name}: {why}".
  explicit Library(std::string name);

  // Sets `slot` to the symbol's address; a missing symbol leaves it null and
  // fails with "{name} lacks {symbol}".
  template <class Function>
  void bind(Function*& slot, const char* symbol) {
    slot = reinterpret_cast<Function*>(find(symbol));
  }
  // A failure of the caller's own (an initialisation call that refused).
  void fail(std::string why);

  bool ok() const { return failure_.empty(); }
  // The first failure; empty while all is well.
  const std::string& failure() const { return failure_; }

 private:
  void* find(const char* symbol);

  std::string name_;
  void* handle_ = nullptr;
  std::string failure_;
};

// The table `Table` of library `name`, filled by `bind(library, table)` the
// first time `get` is called. Meant as a function-local static.
template <class Table>
class LoadOnce {
 public:
  using Bind = void (*)(Library&, Table&);
  LoadOnce(const char* name, Bind bind) : name_(name), bind_(bind) {}

  // The table, or the text of the failure to load it.
  std::expected<const Table*, std::string> get() {
    std::call_once(once_, [this] {
      Library library(name_);
      if (library.ok()) bind_(library, table_);
      failure_ = library.failure();
    });
    if (!failure_.empty()) return std::unexpected(failure_);
    return &table_;
  }

 private:
  const char* name_;
  Bind bind_;
  std::once_flag once_;
  Table table_{};
  std::string failure_;
};

}  // namespace qm::shared_library

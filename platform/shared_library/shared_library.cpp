/*
 * Opens a library with `dlopen`, looks symbols up through its handle and keeps the text of the
 * first failure only.
 */
#include "platform/shared_library/shared_library.h"

#include <dlfcn.h>

namespace qm::shared_library {

Library::Library(std::string name) : name_(std::move(name)) {
  handle_ = ::dlopen(name_.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    // Read once into a variable, because `dlerror` clears the message it returns.
    const char* why = ::dlerror();
    failure_ = "cannot load " + name_ + ": " + (why ? why : "unknown error");
  }
}

void Library::fail(std::string why) {
  if (failure_.empty()) failure_ = std::move(why);
}

void* Library::find(const char* symbol) {
  // Adds no failure: the constructor has already recorded why there is no handle.
  if (handle_ == nullptr) return nullptr;
  void* address = ::dlsym(handle_, symbol);
  if (address == nullptr) fail(name_ + " lacks " + symbol);
  return address;
}

}  // namespace qm::shared_library

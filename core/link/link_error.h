// The one error of schema links, cache settings, fetching, resolution and the
// cache on disk, with the message of each case.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <variant>

#include "core/schema/bundle.h"
#include "core/schema/registry.h"

namespace qm::link {

// What an unreachable link failed at.
enum class Doing { Read, Fetch };

// "read" or "fetch".
std::string_view doing_word(Doing doing);

struct Malformed {
  std::string link;  // as written
  std::string why;
};
struct Environment {
  std::string name;  // the variable's name
  std::string why;
};
struct Unreachable {
  std::string link;
  Doing doing;
  std::string why;
};
struct NotABundle {
  std::string link;
  schema::BundleError why;
};
struct PinUnsatisfied {
  std::string link;
  schema::BundleVersion pin;
  schema::BundleVersion declared;
};
struct NoCacheDir {};
struct Cache {
  std::filesystem::path path;
  std::string why;
};
struct Register {
  std::string link;
  schema::RegistryError source;
};

// Links are named in messages with their user information redacted; the
// texts the cases hold are the links as written.
struct LinkError {
  std::variant<Malformed, Environment, Unreachable, NotABundle, PinUnsatisfied, NoCacheDir, Cache, Register> error;

  template <typename Case>
  bool is() const {
    return std::holds_alternative<Case>(error);
  }

  // The case's message, e.g. "\"@2\" is not a schema link: it names a pin and no location".
  std::string message() const;
};

// How a link is named in a message: its text with any user information
// shown as "[redacted]".
std::string link_for_display(std::string_view link);

}  // namespace qm::link

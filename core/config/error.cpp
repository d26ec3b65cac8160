// Texts of configuration errors.
#include "core/config/error.h"

#include <fmt/core.h>

namespace qm::config {

namespace {

// Builds the text of a configuration error: message() visits the variant, and the overload for the
// held case formats its fields. A case added to the variant needs an overload here, or the visit
// does not compile.
struct Render {
  std::string operator()(const ConfigError::Read& e) const {
    return fmt::format("cannot read the configuration {}: {}", e.path, e.error);
  }
  // With the path still empty this gives a text that starts with `: `, so the loader sets the path
  // before the message is shown.
  std::string operator()(const ConfigError::Document& e) const { return fmt::format("{}: {}", e.path, e.message); }
  std::string operator()(const ConfigError::Version& e) const {
    return fmt::format("version: {} is not a configuration version this build reads; it reads {}", e.found,
                       kConfigVersion);
  }
  std::string operator()(const ConfigError::Profile& e) const {
    return fmt::format("profile: `{}` is not a layout this build links; the layouts are: {}", e.name, e.profiles);
  }
  std::string operator()(const ConfigError::Grant& e) const { return fmt::format("{}: {}", e.key, e.reason); }
  std::string operator()(const ConfigError::Invalid& e) const { return fmt::format("{}: {}", e.key, e.reason); }
  std::string operator()(const ConfigError::Transport& e) const {
    return fmt::format("transport: {}", e.error.message());
  }
};

}  // namespace

std::string ConfigError::message() const { return std::visit(Render{}, value_); }

}  // namespace qm::config

// `ConfigError`, the failure of loading, checking or resolving a
// configuration, with the text each case shows.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "core/transport/error.h"

namespace qm::config {

class ConfigError {
 public:
  // "cannot read the configuration {path}: {error}".
  struct Read {
    std::string path;
    std::string error;  // the system's error text
  };
  // "{path}: {message}"; the path is empty until the loader puts the file's in.
  struct Document {
    std::string path;
    std::string message;
  };
  // "version: {found} is not a configuration version this build reads; it reads 1".
  struct Version {
    std::uint32_t found = 0;
  };
  // "profile: `{name}` is not a layout this build links; the layouts are: {profiles}".
  struct Profile {
    std::string name;
    std::string profiles;  // the linked profile names joined by ", "
  };
  // "{key}: {reason}", for an author's capabilities and refusals.
  struct Grant {
    std::string key;
    std::string reason;
  };
  // "{key}: {reason}", for every other keyed refusal of the resolution.
  struct Invalid {
    std::string key;
    std::string reason;
  };
  // "transport: {the transport error's text}".
  struct Transport {
    transport::TransportError error;
  };

  using Variant = std::variant<Read, Document, Version, Profile, Grant, Invalid, Transport>;

  ConfigError(Read v) : value_(std::move(v)) {}
  ConfigError(Document v) : value_(std::move(v)) {}
  ConfigError(Version v) : value_(std::move(v)) {}
  ConfigError(Profile v) : value_(std::move(v)) {}
  ConfigError(Grant v) : value_(std::move(v)) {}
  ConfigError(Invalid v) : value_(std::move(v)) {}
  ConfigError(Transport v) : value_(std::move(v)) {}

  const Variant& value() const { return value_; }
  Variant& value() { return value_; }
  template <class T>
  const T* get_if() const { return std::get_if<T>(&value_); }
  template <class T>
  T* get_if() { return std::get_if<T>(&value_); }

  std::string message() const;

 private:
  Variant value_;
};

// The format version this build reads.
inline constexpr std::uint32_t kConfigVersion = 1;

}  // namespace qm::config

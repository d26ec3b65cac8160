// Test support: the reviewed golden files of the built-in schema documents
// (agent/registry/golden), the one place the documents' text is held. Tests
// compare against these instead of keeping copies of their own.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "platform/json/reader.h"
#include "platform/json/value.h"

namespace qm::agent::golden {

inline std::filesystem::path path_of(std::string_view id) {
  return std::filesystem::path(QM_SOURCE_DIR) / "agent/registry/golden" / (std::string(id) + ".json");
}

// The file's bytes; empty, with a test failure, when it cannot be read.
inline std::string text_of(std::string_view id) {
  std::ifstream in(path_of(id), std::ios::binary);
  EXPECT_TRUE(in) << "no golden file " << path_of(id);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The file read as a document; null, with a test failure, when it does not parse.
inline json::Value document_of(std::string_view id) {
  auto parsed = json::parse(text_of(id));
  EXPECT_TRUE(parsed.has_value()) << "golden file " << path_of(id) << " is not JSON";
  return parsed ? std::move(*parsed) : json::Value(nullptr);
}

}  // namespace qm::agent::golden

// For the tests of this directory: a JSON document from its text.
#pragma once

#include <gtest/gtest.h>

#include <string_view>

#include "platform/json/reader.h"

namespace qm::schema {

inline json::Value doc(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v.has_value()) << text;
  return v ? std::move(*v) : json::Value();
}

}  // namespace qm::schema

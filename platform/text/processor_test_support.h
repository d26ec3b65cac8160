// For test programs only: a suite that compares a vector loop with its
// reference derives its fixture from `EveryPath` (or names it with `using`)
// and runs once on each processor path the build and this machine have:
//
//   using LineFeedsTest = qm::text::EveryPath;
//   TEST_P(LineFeedsTest, ...) { ... }
//   QM_ON_EVERY_PATH(LineFeedsTest);
//
// Its tests are named `EveryPath/<suite>.<test>/<path>`.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "platform/text/processor.h"

namespace qm::text {

class EveryPath : public ::testing::TestWithParam<Path> {
 private:
  ScopedPath forced_{GetParam()};
};

inline void PrintTo(Path path, std::ostream* out) { *out << path_name(path); }

inline std::string path_test_name(const ::testing::TestParamInfo<Path>& info) {
  return std::string(path_name(info.param));
}

}  // namespace qm::text

#define QM_ON_EVERY_PATH(Suite)                                                                  \
  INSTANTIATE_TEST_SUITE_P(EveryPath, Suite, ::testing::ValuesIn(::qm::text::available_paths()), \
                           ::qm::text::path_test_name)

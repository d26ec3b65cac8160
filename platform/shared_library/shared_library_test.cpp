/*
 * Checks symbol lookup and failure texts against the C library and against a library name expected
 * to be absent. The first two tests use `Library` directly; the last goes through `LoadOnce` and
 * counts how often its bind function runs.
 */
#include <gtest/gtest.h>

#include <cstddef>

#include "platform/shared_library/shared_library.h"

namespace qm::shared_library {
namespace {

struct Strings {
  std::size_t (*length)(const char*) = nullptr;
  int (*compare)(const char*, const char*) = nullptr;
};

TEST(SharedLibrary, BindsSymbolsByName) {
  Library library("libc.so.6");
  Strings strings;
  library.bind(strings.length, "strlen");
  library.bind(strings.compare, "strcmp");
  // Must stop the test on failure, as the calls below would otherwise go through a null pointer.
  ASSERT_TRUE(library.ok()) << library.failure();
  EXPECT_EQ(strings.length("four"), 4u);
  EXPECT_LT(strings.compare("a", "b"), 0);
}

TEST(SharedLibrary, TheFirstFailureIsKept) {
  Library missing("libquillmere-absent.so.9");
  EXPECT_FALSE(missing.ok());
  EXPECT_TRUE(missing.failure().starts_with("cannot load libquillmere-absent.so.9: ")) << missing.failure();

  Library library("libc.so.6");
  Strings strings;
  library.bind(strings.length, "quillmere_no_such_symbol");
  // A missing symbol does not block later lookups: this one still binds, while the failure text
  // stays that of the first.
  library.bind(strings.compare, "strcmp");
  library.fail("later");
  EXPECT_EQ(strings.length, nullptr);
  EXPECT_NE(strings.compare, nullptr);
  EXPECT_EQ(library.failure(), "libc.so.6 lacks quillmere_no_such_symbol");
}

// At namespace scope so that the lambdas can count without a capture; one with captures would not
// convert to the plain function pointer `Bind`.
int binds = 0;

TEST(SharedLibrary, LoadOnceBindsOnceAndAnswersTheSameEachTime) {
  LoadOnce<Strings> strings("libc.so.6", [](Library& library, Strings& table) {
    ++binds;
    library.bind(table.length, "strlen");
  });
  auto first = strings.get();
  auto second = strings.get();
  ASSERT_TRUE(first) << first.error();
  ASSERT_TRUE(second);
  // Compares the pointers, so both calls must give the very same table, not an equal copy.
  EXPECT_EQ(*first, *second);
  EXPECT_EQ((*first)->length("abc"), 3u);
  EXPECT_EQ(binds, 1);

  // The library loads here and the bind function refuses, so `get` must report that failure, and
  // repeat it from the stored text.
  LoadOnce<Strings> broken("libc.so.6", [](Library& library, Strings&) { library.fail("would not initialise"); });
  EXPECT_EQ(broken.get().error(), "would not initialise");
  EXPECT_EQ(broken.get().error(), "would not initialise");

  LoadOnce<Strings> absent("libquillmere-absent.so.9", [](Library&, Strings&) { ++binds; });
  EXPECT_FALSE(absent.get());
  EXPECT_EQ(binds, 1);  // nothing to bind from a library that did not load
}

}  // namespace
}  // namespace qm::shared_library

/*
 * Each case runs a detached thread that reports its name and then fails in its own way; two
 * promises carry the name and the failure text back to the test.
 */
#include "platform/process/named_thread.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <chrono>
#include <future>
#include <new>
#include <stdexcept>

namespace qm::process {
namespace {

using namespace std::chrono_literals;

TEST(NamedThread, RunsUnderItsNameAndHandsAFailureBackAsText) {
  struct Case {
    std::function<void()> fail;
    std::string text;
  };
  const Case cases[] = {
      {[] { throw std::runtime_error("the disk went away"); }, "the disk went away"},
      {[] { throw std::bad_alloc(); }, "out of memory"},
      {[] { throw 7; }, "an unknown failure"},
  };
  for (const Case& c : cases) {
    std::promise<std::string> name, failure;
    auto named = name.get_future(), failed = failure.get_future();
    auto started = start_detached_thread(
        "qm-a-thread-name-longer-than-linux-keeps",
        [&] {
          char buffer[32] = {};
          pthread_getname_np(pthread_self(), buffer, sizeof buffer);
          // Set before the failure, so the name is ready once the failure text has arrived.
          name.set_value(buffer);
          c.fail();
        },
        [&](const std::string& text) {
          failure.set_value(text);
          // Thrown after the text is handed over: were it not dropped, the whole test program
          // would end.
          throw std::runtime_error("a failure while reporting is dropped too");
        });
    ASSERT_TRUE(started) << started.error();
    // A bounded wait, so a callback that is never called fails the test instead of hanging it.
    ASSERT_EQ(failed.wait_for(30s), std::future_status::ready);
    EXPECT_EQ(failed.get(), c.text);
    EXPECT_EQ(named.get(), "qm-a-thread-nam");
  }
}

}  // namespace
}  // namespace qm::process

#include "platform/process/background.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

namespace qm::process {
namespace {

TEST(Background, RunsBesideTheCallerAndIsDoneOnceWaitedFor) {
  // The function waits for the caller to have gone on: it can only return
  // when it runs on a thread of its own.
  std::atomic<bool> caller_went_on{false};
  std::thread::id ran_on;
  Background background([&] {
    while (!caller_went_on.load()) std::this_thread::yield();
    ran_on = std::this_thread::get_id();
  });
  caller_went_on = true;
  background.wait();
  EXPECT_NE(ran_on, std::this_thread::get_id());
  background.wait();  // a second wait returns at once
}

TEST(Background, WaitThrowsWhatTheFunctionThrew) {
  Background background([] { throw std::runtime_error("no such log"); });
  try {
    background.wait();
    ADD_FAILURE() << "nothing was thrown";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "no such log");
  }
  EXPECT_NO_THROW(background.wait());
}

TEST(Background, TheDestructorWaitsForTheFunction) {
  // The function is known to be running when the scope ends, and has many
  // steps still to take: a destructor that did not wait leaves them untaken.
  std::atomic<bool> running{false};
  std::atomic<int> steps{0};
  {
    Background background([&] {
      running = true;
      for (int i = 0; i < 1000; ++i) {
        std::this_thread::yield();
        steps.fetch_add(1);
      }
    });
    Background throwing([] { throw std::runtime_error("dropped"); });
    while (!running.load()) std::this_thread::yield();
  }
  EXPECT_EQ(steps.load(), 1000);
}

}  // namespace
}  // namespace qm::process

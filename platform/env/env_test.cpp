// Tests of the real environment's streams, variables and random source, and
// of the test environment's fixed clock, map, random bytes and captures.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <string>
#include <thread>

#include "platform/env/env.h"
#include "platform/env/fake_env.h"

namespace qm {
namespace {

TEST(SystemEnv, ReadsOneVariableAndTheWholeEnvironment) {
  Env& env = Env::system();
  // The last argument, 1, makes setenv replace a value already there, so the environment the test
  // was started with has no effect.
  ASSERT_EQ(::setenv("QM_ENV_TEST_VALUE", "a=b c", 1), 0);
  ASSERT_EQ(::setenv("QM_ENV_TEST_EMPTY", "", 1), 0);
  ::unsetenv("QM_ENV_TEST_UNSET");
  EXPECT_EQ(env.get("QM_ENV_TEST_VALUE"), "a=b c");
  EXPECT_EQ(env.get("QM_ENV_TEST_EMPTY"), "");
  EXPECT_EQ(env.get("QM_ENV_TEST_UNSET"), std::nullopt);
  const auto all = env.variables();
  EXPECT_NE(std::ranges::find(all, "QM_ENV_TEST_VALUE=a=b c"), all.end());
  EXPECT_NE(std::ranges::find(all, "QM_ENV_TEST_EMPTY="), all.end());
}

TEST(SystemEnv, RandomBytesFillTheWholeBuffer) {
  Env& env = Env::system();
  std::array<std::uint8_t, 4096> a{}, b{};
  ASSERT_TRUE(env.random_bytes(a));
  ASSERT_TRUE(env.random_bytes(b));
  // Both arrays start as zeros, so a source that filled neither would leave them equal; two random
  // draws of 4096 bytes never match in practice.
  EXPECT_NE(a, b);
  // 4096 bytes of a working source are never all one value.
  EXPECT_GT(std::ranges::count_if(a, [](std::uint8_t x) { return x != 0; }), 0);
  EXPECT_TRUE(env.random_bytes(std::span<std::uint8_t>()));
}

TEST(SystemEnv, ClocksMove) {
  Env& env = Env::system();
  const auto wall = env.now();
  const auto mono = env.monotonic_now();
  env.sleep_for(std::chrono::milliseconds(2));
  // Only the lower bound is checked, as a busy system may wake a sleeper late.
  EXPECT_GE(env.monotonic_now() - mono, std::chrono::milliseconds(2));
  // A wall clock can be set back while the test runs, so a step of less than a second is allowed.
  EXPECT_GT(env.now(), wall - std::chrono::seconds(1));
}

// Owns both ends of a pipe. An end closed early is marked -1, so the destructor doesn't close its
// number again after another open may have taken it.
class Pipe {
 public:
  Pipe() { EXPECT_EQ(::pipe(fds_), 0); }
  ~Pipe() {
    for (int fd : fds_)
      if (fd >= 0) ::close(fd);
  }
  int reader() const { return fds_[0]; }
  int writer() const { return fds_[1]; }
  void close_reader() { ::close(std::exchange(fds_[0], -1)); }
  void close_writer() { ::close(std::exchange(fds_[1], -1)); }

 private:
  int fds_[2] = {-1, -1};
};

TEST(WriteAll, WritesMoreThanAPipeHoldsAtOnce) {
  Pipe pipe;
  // 1 MiB is more than a Linux pipe holds by default (64 KiB), so the write can finish only while
  // another thread drains the pipe.
  const std::string bytes(1 << 20, 'x');
  std::string got;
  std::thread reader([&] {
    char buffer[65536];
    ssize_t n;
    while ((n = ::read(pipe.reader(), buffer, sizeof buffer)) > 0) got.append(buffer, static_cast<std::size_t>(n));
  });
  EXPECT_TRUE(write_all(pipe.writer(), bytes));
  // The reader's loop ends when read returns 0, which needs the write end closed; joining first
  // would wait forever.
  pipe.close_writer();
  reader.join();
  EXPECT_EQ(got.size(), bytes.size());
}

TEST(WriteAll, AClosedReaderIsAFailure) {
  ::signal(SIGPIPE, SIG_IGN);
  Pipe pipe;
  // With no reader left the write fails with EPIPE; SIGPIPE is ignored above because by default it
  // would end the process first.
  pipe.close_reader();
  auto written = write_all(pipe.writer(), "lost");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().message(), "Broken pipe");
  EXPECT_TRUE(write_all(pipe.writer(), ""));  // nothing to write is no write
}

TEST(FakeEnv, TheClockStandsStillUntilMoved) {
  FakeEnv env;
  const auto wall = env.now();
  const auto mono = env.monotonic_now();
  EXPECT_EQ(std::chrono::duration_cast<std::chrono::milliseconds>(wall.time_since_epoch()),
            FakeEnv::kDefaultEpochMillis);
  EXPECT_EQ(env.now(), wall);
  env.sleep_for(std::chrono::seconds(3));
  EXPECT_EQ(env.now() - wall, std::chrono::seconds(3));
  EXPECT_EQ(env.monotonic_now() - mono, std::chrono::seconds(3));
  env.set_now(std::chrono::system_clock::time_point(std::chrono::seconds(10)));
  EXPECT_EQ(env.now().time_since_epoch(), std::chrono::seconds(10));
  EXPECT_EQ(env.monotonic_now() - mono, std::chrono::seconds(3));
}

TEST(FakeEnv, VariablesKeepTheirOrder) {
  FakeEnv env;
  EXPECT_TRUE(env.variables().empty());
  env.set("B", "1");
  env.set("A", "");
  // Setting `B` again replaces its value in place, so it stays ahead of `A` below.
  env.set("B", "2");
  EXPECT_EQ(env.get("B"), "2");
  EXPECT_EQ(env.get("A"), "");
  EXPECT_EQ(env.get("C"), std::nullopt);
  EXPECT_EQ(env.variables(), (std::vector<std::string>{"B=2", "A="}));
  env.unset("B");
  EXPECT_EQ(env.variables(), (std::vector<std::string>{"A="}));
}

TEST(FakeEnv, RandomBytesAreTheSameForEveryFreshEnv) {
  FakeEnv one, two;
  // 20 bytes is not a multiple of the generator's 8-byte step, so a cut-off last block is covered
  // too.
  std::array<std::uint8_t, 20> a{}, b{}, c{};
  ASSERT_TRUE(one.random_bytes(a));
  ASSERT_TRUE(two.random_bytes(b));
  ASSERT_TRUE(one.random_bytes(c));
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
}

TEST(FakeEnv, StandardStreams) {
  FakeEnv env;
  env.set_stdin("0123456789");
  EXPECT_FALSE(env.stdin_is_terminal());
  EXPECT_EQ(env.read_stdin_some(4), "0123");
  // Six bytes are left, one over the limit. The refusal consumes nothing, so the next read, with a
  // limit of exactly six, gets them all.
  auto refused = env.read_stdin(5);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "the input is larger than 5 bytes");
  EXPECT_EQ(env.read_stdin(6), "456789");
  EXPECT_EQ(env.read_stdin_some(4), "");
  env.set_stdin("", true);
  EXPECT_TRUE(env.stdin_is_terminal());

  ASSERT_TRUE(env.write_stdout("out "));
  ASSERT_TRUE(env.write_stderr("err"));
  ASSERT_TRUE(env.write_stdout("again"));
  EXPECT_EQ(env.out(), "out again");
  EXPECT_EQ(env.err(), "err");
  env.fail_stdout("No space left on device");
  EXPECT_EQ(env.write_stdout("x").error().message(), "No space left on device");
  EXPECT_EQ(env.out(), "out again");
}

}  // namespace
}  // namespace qm

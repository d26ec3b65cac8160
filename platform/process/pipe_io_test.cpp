#include "platform/process/pipe_io.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace qm::process {
namespace {

using namespace std::chrono_literals;

// Both ends of a pipe, closed when the test is done with them.
struct TestPipe {
  int read = -1, write = -1;
  TestPipe() {
    int fds[2];
    EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    read = fds[0];
    write = fds[1];
  }
  ~TestPipe() {
    close_read();
    close_write();
  }
  void close_read() {
    if (read >= 0) ::close(read);
    read = -1;
  }
  void close_write() {
    if (write >= 0) ::close(write);
    write = -1;
  }
};

// A read's outcome, a failure shown as what it says.
std::string read_outcome(const Result<ReadSome>& got) {
  if (!got) return got.error().detail;
  switch (*got) {
    case ReadSome::Data: return "data";
    case ReadSome::End: return "end";
    case ReadSome::TimedOut: return "timed out";
  }
  return "?";
}

TEST(PipeIo, AWriteNobodyTakesStopsAtItsDeadlineAndAGoneReaderIsBrokenPipe) {
  TestPipe pipe;
  const std::string small = "hello\n";
  EXPECT_EQ(write_before(pipe.write, small, deadline_in(5s)).value_or(false), true);
  // Far more than a pipe holds, and nobody reads it.
  const std::string large(4u << 20, 'x');
  EXPECT_EQ(write_before(pipe.write, large, deadline_in(100ms)).value_or(true), false);
  pipe.close_read();
  auto broken = write_before(pipe.write, small, deadline_in(5s));
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().error_number, EPIPE);
  EXPECT_EQ(broken.error().detail, "Broken pipe");
}

TEST(PipeIo, AWriteOfSomeReturnsWhatThePipeTookAndZeroOnlyWhenNothingFitBeforeItsDeadline) {
  TestPipe pipe;
  const std::string large(4u << 20, 'x');
  // Far more than a pipe holds: it takes what fits, without waiting for more.
  auto first = write_some_before(pipe.write, large, deadline_in(5s));
  ASSERT_TRUE(first) << first.error().detail;
  ASSERT_GT(*first, 0u);
  ASSERT_LT(*first, large.size());
  // Full, and nobody reads: nothing before the deadline.
  auto full = write_some_before(pipe.write, large, deadline_in(50ms));
  ASSERT_TRUE(full) << full.error().detail;
  EXPECT_EQ(*full, 0u);
  // A reader that takes some makes room for more.
  std::string drained;
  ASSERT_EQ(read_outcome(read_before(pipe.read, drained, 1u << 16, deadline_in(5s))), "data");
  auto more = write_some_before(pipe.write, large, deadline_in(5s));
  ASSERT_TRUE(more) << more.error().detail;
  EXPECT_GT(*more, 0u);
  EXPECT_EQ(write_some_before(pipe.write, "", deadline_in(50ms)).value_or(1), 0u);
  pipe.close_read();
  auto broken = write_some_before(pipe.write, "x", deadline_in(5s));
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().error_number, EPIPE);
}

TEST(PipeIo, AReadTakesWhatIsReadyWaitsUpToItsDeadlineAndSeesTheEnd) {
  TestPipe pipe;
  std::string got = "kept:";
  EXPECT_EQ(read_outcome(read_before(pipe.read, got, 4096, deadline_in(50ms))), "timed out");
  ASSERT_EQ(::write(pipe.write, "abcdef", 6), 6);
  EXPECT_EQ(read_outcome(read_before(pipe.read, got, 4, deadline_in(5s))), "data");
  EXPECT_EQ(read_outcome(read_before(pipe.read, got, 4096, kNoDeadline)), "data");
  EXPECT_EQ(got, "kept:abcdef");
  pipe.close_write();
  EXPECT_EQ(read_outcome(read_before(pipe.read, got, 4096, kNoDeadline)), "end");
  EXPECT_EQ(got, "kept:abcdef");
}

TEST(PipeIo, ADeadlineTooFarToRepresentIsNone) {
  EXPECT_EQ(deadline_in(std::chrono::milliseconds::max()), kNoDeadline);
  EXPECT_LT(deadline_in(1s), kNoDeadline);
}

}  // namespace
}  // namespace qm::process

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <thread>

#include "core/serve/channel.h"
#include "core/serve/session.h"

namespace qm::serve {
namespace {

// Hands out its pieces one by one, then the end; or fails every read.
class PiecesSource final : public FrameSource {
 public:
  PiecesSource(std::vector<std::string> pieces, int* reads = nullptr, bool fail = false)
      : pieces_(std::move(pieces)), reads_(reads), fail_(fail) {}
  std::expected<std::string, StreamError> read_some(std::size_t) override {
    if (reads_ != nullptr) ++*reads_;
    if (fail_) return std::unexpected(StreamError{"Input/output error"});
    if (next_ == pieces_.size()) return std::string();
    return pieces_[next_++];
  }

 private:
  std::vector<std::string> pieces_;
  std::size_t next_ = 0;
  int* reads_;
  bool fail_;
};

std::vector<FrameItem> drain(FrameChannel& channel) {
  std::vector<FrameItem> items;
  for (;;) {
    auto got = channel.receive(std::chrono::seconds(5));
    if (got.status != FrameChannel::Status::Item) break;
    items.push_back(std::move(*got.item));
  }
  return items;
}

std::vector<std::string> lines_of(const std::vector<FrameItem>& items) {
  std::vector<std::string> lines;
  for (const FrameItem& item : items) {
    lines.push_back(std::holds_alternative<std::string>(item) ? std::get<std::string>(item)
                                                              : "failure: " + std::get<StreamError>(item).detail);
  }
  return lines;
}

TEST(FrameReader, SplitsLinesAcrossPiecesAndKeepsALastLineWithoutLineFeed) {
  auto channel = std::make_shared<FrameChannel>(16);
  frame_reader(std::make_unique<PiecesSource>(std::vector<std::string>{"{\"a\":1}\r", "\n  \n{\"b\"", ":2}\r\r\nlast\r"}),
               channel);
  EXPECT_EQ(lines_of(drain(*channel)), (std::vector<std::string>{"{\"a\":1}", "  ", "{\"b\":2}\r", "last\r"}));
}

TEST(FrameReader, StopsAfterItsFirstReadFailure) {
  int reads = 0;
  auto channel = std::make_shared<FrameChannel>(16);
  frame_reader(std::make_unique<PiecesSource>(std::vector<std::string>{}, &reads, true), channel);
  EXPECT_EQ(reads, 1);
  EXPECT_EQ(lines_of(drain(*channel)), (std::vector<std::string>{"failure: Input/output error"}));

  auto bad_text = std::make_shared<FrameChannel>(16);
  frame_reader(std::make_unique<PiecesSource>(std::vector<std::string>{"ok\n\xff\nnever\n"}), bad_text);
  EXPECT_EQ(lines_of(drain(*bad_text)),
            (std::vector<std::string>{"ok", "failure: stream did not contain valid UTF-8"}));
}

TEST(FrameReader, RefusesALineLongerThanAFrameNamingItAndStopsThere) {
  const std::string at_limit(10, 'a');
  auto channel = std::make_shared<FrameChannel>(16);
  // A line of the limit, with LF or CR LF, or last without either, passes.
  frame_reader(std::make_unique<PiecesSource>(std::vector<std::string>{at_limit + "\n" + at_limit.substr(0, 4),
                                                                       at_limit.substr(4) + "\r\n\n" + at_limit}),
               channel, 10);
  EXPECT_EQ(lines_of(drain(*channel)), (std::vector<std::string>{at_limit, at_limit, "", at_limit}));

  auto longer = std::make_shared<FrameChannel>(16);
  frame_reader(std::make_unique<PiecesSource>(std::vector<std::string>{"ok\n\n" + at_limit + "b\nnever\n"}), longer,
               10);
  EXPECT_EQ(lines_of(drain(*longer)),
            (std::vector<std::string>{"ok", "", "failure: line 3 is longer than the 10 bytes a frame may hold"}));

  // An open line is refused as soon as it cannot fit, not read on to its end.
  int reads = 0;
  auto endless = std::make_shared<FrameChannel>(16);
  frame_reader(std::make_unique<PiecesSource>(std::vector<std::string>(1000, "xxxx"), &reads), endless, 10);
  EXPECT_EQ(lines_of(drain(*endless)),
            (std::vector<std::string>{"failure: line 1 is longer than the 10 bytes a frame may hold"}));
  EXPECT_EQ(reads, 3);
}

// Throws what a failed allocation throws once its pieces are read.
class ThrowingSource final : public FrameSource {
 public:
  std::expected<std::string, StreamError> read_some(std::size_t) override {
    if (reads_++ == 0) return std::string("first\n");
    throw std::bad_alloc();
  }

 private:
  int reads_ = 0;
};

TEST(FrameReader, AFailureOfItsThreadReachesTheSessionAsAReadFailure) {
  auto channel = std::make_shared<FrameChannel>(16);
  ASSERT_TRUE(start_frame_reader(std::make_unique<ThrowingSource>(), channel));
  // The channel closes after the failure, so draining it ends.
  EXPECT_EQ(lines_of(drain(*channel)), (std::vector<std::string>{"first", "failure: out of memory"}));
}

// True once `holds()` does, checked every millisecond for at most a minute.
bool eventually(const std::function<bool()>& holds) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!holds()) {
    if (std::chrono::steady_clock::now() >= limit) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

TEST(FrameChannel, IsBoundedAndLetsAWaitingSenderGoWhenTheReceiverLeaves) {
  auto channel = std::make_shared<FrameChannel>(2);
  // Shared with the reader, which may outlive a failed test.
  auto reads = std::make_shared<int>(0);
  auto finished = std::make_shared<std::promise<void>>();
  std::future<void> reader_done = finished->get_future();
  std::thread reader([channel, reads, finished] {
    frame_reader(std::make_unique<PiecesSource>(std::vector<std::string>(100, "x\n"), reads.get()), channel);
    finished->set_value();
  });
  // A reader still waiting when the test fails is left behind, not waited for.
  struct DetachOnExit {
    std::thread& thread;
    ~DetachOnExit() {
      if (thread.joinable()) thread.detach();
    }
  } detach_on_exit{reader};
  auto waited = [&](std::size_t times) { return [&channel, times] { return channel->waits_for_room() == times; }; };

  // Two lines fill the channel; the reader waits to send the third and
  // reads nothing more meanwhile.
  ASSERT_TRUE(eventually(waited(1))) << "the reader never waited for room";
  EXPECT_EQ(*reads, 3);
  auto first = channel->receive(std::chrono::seconds(5));
  ASSERT_EQ(first.status, FrameChannel::Status::Item);
  EXPECT_EQ(std::get<std::string>(*first.item), "x");
  // The room taken at once: the reader waits again, with its fourth line.
  ASSERT_TRUE(eventually(waited(2))) << "the reader never waited for room again";
  EXPECT_EQ(*reads, 4);

  channel->close_receiving();
  ASSERT_EQ(reader_done.wait_for(std::chrono::minutes(1)), std::future_status::ready)
      << "the reader still waits for room after the receiver left";
  reader.join();
  EXPECT_EQ(channel->receive(std::chrono::milliseconds(10)).status, FrameChannel::Status::Closed);
}

TEST(FrameChannel, AReceiveWithATimeLimitTimesOut) {
  FrameChannel channel(4);
  EXPECT_EQ(channel.receive(std::chrono::milliseconds(20)).status, FrameChannel::Status::TimedOut);
  channel.send(std::string("a"));
  channel.close_sending();
  EXPECT_EQ(channel.receive(std::nullopt).status, FrameChannel::Status::Item);
  EXPECT_EQ(channel.receive(std::nullopt).status, FrameChannel::Status::Closed);
}

TEST(ServeError, RendersEachKind) {
  EXPECT_EQ(ServeError(ServeError::Refused{"no"}).message(), "no");
  EXPECT_EQ(ServeError(ServeError::Read{"bad"}).message(), "the frame stream could not be read: bad");
  EXPECT_EQ(ServeError(ServeError::Start{"busy"}).message(), "the frame reader could not be started: busy");
  EXPECT_EQ(ServeError(ServeError::Write{"Broken pipe"}).message(), "a response could not be written: Broken pipe");
}

}  // namespace
}  // namespace qm::serve

/*
 * Turns a byte stream into lines on a detached thread and answers them one at a time on the
 * calling thread. A source yields pieces, frame_reader cuts them into checked lines, and the
 * channel, the only state the two threads share here, carries lines and at most a final failure to
 * serve_frames. There each line passes through the handler to the sink before the next is
 * received, so answers keep the order of the frames. Questions gathered in the session are settled
 * only after the loop ends without an error.
 */
#include "core/serve/session.h"

#include <algorithm>

#include <fmt/format.h>

#include "core/exchange/asks.h"
#include "platform/json/writer.h"
#include "platform/text/unicode.h"
#include "platform/text/utf8.h"
#include "platform/clock/clock.h"
#include "platform/fs/file.h"
#include "platform/process/named_thread.h"
#include "platform/process/pipe_io.h"

namespace qm::serve {
namespace {

class StdinSource final : public FrameSource {
 public:
  explicit StdinSource(Env& env) : env_(env) {}
  std::expected<std::string, StreamError> read_some(std::size_t max) override { return env_.read_stdin_some(max); }

 private:
  Env& env_;
};

class FileSource final : public FrameSource {
 public:
  explicit FileSource(fs::File file) : file_(std::move(file)) {}
  std::expected<std::string, StreamError> read_some(std::size_t max) override {
    std::string piece;
    // A named pipe may take its time; a file is always ready.
    auto got = process::read_before(file_.fd(), piece, max, process::kNoDeadline);
    if (!got) return std::unexpected(StreamError{std::move(got.error().detail)});
    return piece;  // empty at the end
  }

 private:
  fs::File file_;
};

// Removes the LF and a CR just before it.
void strip_line_end(std::string& line) {
  if (!line.empty() && line.back() == '\n') {
    line.pop_back();
    // Just one CR goes: "{}\r\r\n" becomes "{}\r".
    if (!line.empty() && line.back() == '\r') line.pop_back();
  }
}

}  // namespace

std::string ServeError::message() const {
  return std::visit(
      [](const auto& v) -> std::string {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, Refused> || std::is_same_v<T, Failed>) {
          return v.message;
        } else if constexpr (std::is_same_v<T, Read>) {
          return fmt::format("the frame stream could not be read: {}", v.detail);
        } else if constexpr (std::is_same_v<T, Start>) {
          return fmt::format("the frame reader could not be started: {}", v.detail);
        } else if constexpr (std::is_same_v<T, Write>) {
          return fmt::format("a response could not be written: {}", v.detail);
        } else {
          // Only bus::BusError reaches this branch. A new alternative without its own message()
          // fails to compile here until it gets a branch.
          return v.message();
        }
      },
      value_);
}

std::unique_ptr<FrameSource> stdin_frame_source(Env& env) { return std::make_unique<StdinSource>(env); }

std::expected<std::unique_ptr<FrameSource>, std::string> file_frame_source(const std::filesystem::path& path) {
  auto file = fs::File::open(path.string(), fs::OpenOptions::reading());
  if (!file) return std::unexpected(file.error().system_text());
  return std::make_unique<FileSource>(std::move(*file));
}

void frame_reader(std::unique_ptr<FrameSource> source, const std::shared_ptr<FrameChannel>& channel,
                  std::size_t max_frame) {
  std::string pending;      // bytes after the last line handed on
  std::size_t scanned = 0;  // bytes of `pending` known to hold no line feed
  std::uint64_t line_number = 0;
  auto too_long = [&] {
    return StreamError{fmt::format("line {} is longer than the {} bytes a frame may hold", line_number, max_frame)};
  };
  // False when the reader is to stop.
  auto send_line = [&](std::string line) -> bool {
    ++line_number;
    // Reported once: the reader stops after its first failure.
    if (line.size() > max_frame) {
      channel->send(too_long());
      return false;
    }
    // Checked on whole lines, not on pieces, because a piece may end in the middle of a multi-byte
    // character.
    if (!text::is_valid_utf8(line)) {
      channel->send(StreamError{"stream did not contain valid UTF-8"});
      return false;
    }
    // False once the receiving end is closed, which stops the reader just as a bad line does.
    return channel->send(std::move(line));
  };
  for (;;) {
    auto piece = source->read_some(kFrameReadBuffer);
    if (!piece) {
      channel->send(std::move(piece.error()));
      break;
    }
    if (piece->empty()) {
      // These last bytes had no LF, so they skip strip_line_end and a final CR stays in the line.
      // Input that ends in LF leaves `pending` empty and yields no extra blank line.
      if (!pending.empty()) send_line(std::move(pending));
      break;
    }
    pending += *piece;
    std::size_t start = 0;
    bool stopped = false;
    // Only the bytes not searched yet: a long line costs its length once.
    for (std::size_t lf; (lf = pending.find('\n', std::max(start, scanned))) != std::string::npos; start = lf + 1) {
      std::string line = pending.substr(start, lf + 1 - start);
      strip_line_end(line);
      if (!send_line(std::move(line))) {
        stopped = true;
        break;
      }
    }
    if (stopped) break;
    // Erased once per piece, after all its lines are out, so the rest is shifted once. What
    // remains holds no LF, which makes its whole length already searched.
    pending.erase(0, start);
    scanned = pending.size();
    // A line still open is refused once it cannot fit, a CR before its LF
    // aside, so an endless line never sits in memory.
    if (pending.size() > max_frame + 1) {
      ++line_number;
      channel->send(too_long());
      break;
    }
  }
  // The source is gone before the sending end closes, so a receiver that sees the stream end this
  // way knows its input is released.
  source.reset();
  channel->close_sending();
}

std::expected<void, std::string> start_frame_reader(std::unique_ptr<FrameSource> source,
                                                    std::shared_ptr<FrameChannel> channel) {
  // Linux thread names hold at most 15 bytes: "qm-frame-reader" is the reader's.
  return process::start_detached_thread(
      "qm-frame-reader", [source = std::move(source), channel]() mutable { frame_reader(std::move(source), channel); },
      [channel](const std::string& failure) {
        // An exception leaves frame_reader before its own close_sending, so this handler has to
        // close. The guard does so even if building or sending the failure throws, for instance
        // when memory is still short; otherwise the session could wait for ever.
        struct CloseSending {
          FrameChannel& channel;
          ~CloseSending() { channel.close_sending(); }
        } close{*channel};
        channel->send(StreamError{failure});
      });
}

std::expected<ServeOutcome, ServeError> serve_frames(const bus::Bus& bus, Env& env, const queue::RawQueue& queue,
                                                     const FrameHandler& handler, const ServeSettings& settings,
                                                     std::unique_ptr<FrameSource> source, const AnswerSink& sink) {
  std::optional<std::chrono::steady_clock::time_point> deadline;
  // Fixed before the reader starts, so the time spent starting it counts towards the bound.
  if (settings.bound_seconds) deadline = clock::deadline_after_seconds(env.monotonic_now(), *settings.bound_seconds);

  auto channel = std::make_shared<FrameChannel>(kFrameChannelCapacity);
  // Closing the receiving end on every way out lets a reader blocked on a
  // full channel give up; one blocked on its input ends with the process.
  struct CloseReceiving {
    std::shared_ptr<FrameChannel> channel;
    ~CloseReceiving() { channel->close_receiving(); }
  } close_receiving{channel};
  if (auto started = start_frame_reader(std::move(source), channel); !started) {
    return std::unexpected(ServeError::Start{std::move(started.error())});
  }

  // The handler gets this same session for every frame, so questions asked early are still in
  // `asked` after the loop.
  ServeSession session{bus, env, queue.name(), settings, {}};
  bool bound_reached = false;
  for (;;) {
    std::optional<std::chrono::nanoseconds> wait;
    if (deadline) {
      const auto now = env.monotonic_now();
      // Tested before each receive, so lines already queued cannot carry the session past its
      // bound. A handler at work is not interrupted. Without a bound `wait` stays empty and the
      // receive has no time limit.
      if (now >= *deadline) {
        bound_reached = true;
        break;
      }
      wait = *deadline - now;
    }
    FrameChannel::Received got = channel->receive(wait);
    if (got.status == FrameChannel::Status::TimedOut) {
      bound_reached = true;
      break;
    }
    if (got.status == FrameChannel::Status::Closed) break;
    // This and the other error returns in the loop skip the pass over the questions below, so none
    // of them is marked.
    if (auto* failure = std::get_if<StreamError>(&*got.item)) return std::unexpected(ServeError::Read{failure->detail});
    // The view points into `got`, which lives for this turn of the loop only; a handler that needs
    // the text later must copy it.
    std::string_view line = text::trim_white_space(std::get<std::string>(*got.item));
    if (line.empty()) continue;
    FrameResult answer = handler(line, session);
    if (!answer) {
      if (answer.error().kind == FrameRefusal::Kind::Refused) {
        return std::unexpected(ServeError::Refused{std::move(answer.error().message)});
      }
      return std::unexpected(ServeError::Failed{std::move(answer.error().message)});
    }
    std::string out = json::to_compact(*answer);
    out.push_back('\n');
    if (auto written = sink(out); !written) return std::unexpected(ServeError::Write{written.error().detail});
  }

  // Pointers into `session.asked`, which must not grow or move until the marking is done. All
  // replies are looked up before any question is marked, so a failed lookup returns with none
  // marked.
  std::vector<exchange::RaisedQuestion*> unanswered;
  for (exchange::RaisedQuestion& question : session.asked) {
    auto reply = exchange::reply_for_correlation(question);
    if (!reply) return std::unexpected(bus::BusError(std::move(reply.error())));
    if (!*reply) unanswered.push_back(&question);
  }
  // With three questions asked and one answered, the outcome counts two either way; both are
  // marked at the end of the stream, neither when the bound passed.
  if (!bound_reached) {
    for (exchange::RaisedQuestion* question : unanswered) {
      auto marked = exchange::leave_question(*question);
      if (!marked) return std::unexpected(bus::BusError(std::move(marked.error())));
    }
  }
  return ServeOutcome{bound_reached, unanswered.size()};
}

}  // namespace qm::serve

// A codec serving session: `serve_frames` reads frame lines handed over by a
// reader thread through a bounded channel, calls the frame handler on each
// non-blank line in order, writes each answer as one flushed JSON line, and
// ends at the end of the frame stream, when its bound passes, or at the first
// error. At a clean end it counts the questions still unanswered and, when
// the stream ended, marks them abandoned so their asker can take them back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "core/bus/bus_error.h"
#include "core/queue/queue.h"
#include "core/serve/channel.h"
#include "core/serve/frame.h"
#include "platform/env/env.h"

namespace qm::serve {

class ServeError {
 public:
  struct Refused { std::string message; };  // a frame refusal: the message alone
  struct Failed { std::string message; };   // a frame failure: the message alone
  struct Read { std::string detail; };      // "the frame stream could not be read: {}"
  struct Start { std::string detail; };     // "the frame reader could not be started: {}"
  struct Write { std::string detail; };     // "a response could not be written: {}"
  using Variant = std::variant<Refused, Failed, Read, Start, Write, bus::BusError>;

  template <class T>
  ServeError(T value) : value_(std::move(value)) {}

  const Variant& value() const { return value_; }
  template <class T>
  const T* get_if() const { return std::get_if<T>(&value_); }
  std::string message() const;

 private:
  Variant value_;
};

struct ServeOutcome {
  bool bound_reached = false;
  std::uint64_t unanswered_questions = 0;
};

// Where frames come from: read in pieces; an empty piece is the end.
class FrameSource {
 public:
  virtual ~FrameSource() = default;
  virtual std::expected<std::string, StreamError> read_some(std::size_t max) = 0;
};

// The program's standard input, through `env` (which must outlive the reader).
std::unique_ptr<FrameSource> stdin_frame_source(Env& env);
// A file opened for reading now; the system's error text when it cannot be.
std::expected<std::unique_ptr<FrameSource>, std::string> file_frame_source(const std::filesystem::path& path);

// How many bytes the reader asks its source for at once.
inline constexpr std::size_t kFrameReadBuffer = 8192;
// The longest frame line, without its line end: the payload limit of every
// input. A longer line is a read failure, refused before it is held whole.
inline constexpr std::size_t kMaxFrameBytes = kMaxPayloadBytes;
// How many lines may wait between the reader and the session.
inline constexpr std::size_t kFrameChannelCapacity = 1024;

// One line without its LF (and a CR before it), or the read's failure.
using FrameItem = std::variant<std::string, StreamError>;

using FrameChannel = BoundedChannel<FrameItem>;

// The reader thread's body: sends every line in order, then stops at the end
// of input, after its first read failure (a line longer than `max_frame`
// bytes is one: "line {n} is longer than the {max_frame} bytes a frame may
// hold"), or when the session has gone.
void frame_reader(std::unique_ptr<FrameSource> source, const std::shared_ptr<FrameChannel>& channel,
                  std::size_t max_frame = kMaxFrameBytes);

// Starts `frame_reader` on its own detached thread, "qm-frame-reader". Any
// failure of that thread, even one the reader does not expect, reaches the
// channel as a read failure, and the channel is closed. The system's error
// text when the thread cannot be started.
std::expected<void, std::string> start_frame_reader(std::unique_ptr<FrameSource> source,
                                                    std::shared_ptr<FrameChannel> channel);

using FrameHandler = std::function<FrameResult(std::string_view line, ServeSession& session)>;
// Writes the whole line and flushes it.
using AnswerSink = std::function<std::expected<void, StreamError>(std::string_view line)>;

// `queue`: the queue served, opened by the caller (which reports one the bus
// does not declare).
std::expected<ServeOutcome, ServeError> serve_frames(const bus::Bus& bus, Env& env, const queue::RawQueue& queue,
                                                     const FrameHandler& handler, const ServeSettings& settings,
                                                     std::unique_ptr<FrameSource> source, const AnswerSink& sink);

}  // namespace qm::serve

// The plugin process, its hello, and the transport operations over it.
#include "core/plugin/client.h"

#include <fmt/format.h>

#include "platform/clock/clock.h"
#include "platform/process/pipe_io.h"
#include "platform/text/utf8.h"

namespace qm::plugin {

using transport::Result;
using transport::TransportError;

namespace {

// This caps a single read, not a line: read_line keeps reading pieces of up to this size until it
// finds a line feed or the output ends.
constexpr std::size_t kReadChunk = 8192;

// Returns a shorter view of the same characters, so the text behind it must outlive the result.
// "bad\r\n" becomes "bad", and text made up only of these four characters becomes empty.
std::string_view trim_end(std::string_view text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
    text.remove_suffix(1);
  return text;
}

template <class A>
const A* answer_as(const PluginAnswer& answer) {
  // Gives null when the answer holds another kind, which is how callers detect a reply that does
  // not fit their request. The pointer refers into `answer` and is good only while that lives.
  return std::get_if<A>(&answer.value);
}

}  // namespace

// Only a reference to `env` is kept, and the destructor still reads its clock, so `env` must
// outlive the client.
PluginClient::PluginClient(std::string kind, std::string path, process::Child child, Env& env, PluginLimits limits)
    : kind_(std::move(kind)), path_(std::move(path)), env_(env), limits_(limits), child_(std::move(child)) {}

PluginClient::~PluginClient() {
  // The end of its input is the plugin's signal to finish.
  child_.close_stdin();
  // A wait that fails and a wait that runs out with the plugin still alive are treated alike: both
  // end in a kill. Output is closed only after this, so a plugin writing its last bytes during the
  // grace period does not meet a broken pipe.
  auto ended = child_.wait_until(env_.monotonic_now() + limits_.release);
  if (!ended || !*ended) (void)child_.kill_and_reap();
  child_.close_stdout();
}

TransportError PluginClient::failed(std::string message) const {
  return TransportError(TransportError::Failed{kind_, std::move(message)});
}

TransportError PluginClient::unexpected_answer(std::string_view op, const PluginAnswer& answer) const {
  return failed(fmt::format("the plugin answered {} with {}", op, debug_answer(answer)));
}

// Leaves the client in a final state: `given_up_` is never cleared, so exchange turns away every
// later request before it touches the pipes. Dropping the buffer and its scan mark together keeps
// half a reply from being read as a whole one.
TransportError PluginClient::abandon(TransportError why) {
  given_up_ = why;
  input_open_ = false;
  output_ended_ = true;
  buffer_.clear();
  scanned_ = 0;
  (void)child_.kill_and_reap();
  child_.close_stdin();
  child_.close_stdout();
  return why;
}

void PluginClient::wait_turn(std::unique_lock<std::mutex>& lock, const Caller& caller) {
  // The wait releases the mutex while it sleeps and holds it again on return. With `holder_` at 3,
  // a caller with token 3 passes at once, while one with token 4 or no token sleeps until the
  // section ends. A section's body must therefore work through the view it is given: a call
  // without the token would wait for a section that cannot end before the body returns.
  section_ended_.wait(lock, [&] { return !holder_ || (caller.token && *holder_ == *caller.token); });
}

Result<std::optional<std::string>> PluginClient::read_line() {
  const int fd = child_.stdout_fd();
  while (true) {
    // Only the bytes not searched yet: a long line costs its length once.
    if (auto newline = buffer_.find('\n', scanned_); newline != std::string::npos) {
      // The line keeps its line feed, and what follows it stays buffered for the next call. With
      // "abc" already searched and "d\nef" arriving, the search starts at index 3, finds the line
      // feed at 4, returns "abcd\n" and leaves "ef". The mark goes back to 0 because the remainder
      // has not been searched.
      std::string line = buffer_.substr(0, newline + 1);
      buffer_.erase(0, newline + 1);
      scanned_ = 0;
      return line;
    }
    scanned_ = buffer_.size();
    // Checked only after the search, so complete lines still in the buffer are handed out even
    // once the output has ended. A last piece without a line feed counts as a line, and the call
    // after it reports nothing.
    if (output_ended_ || fd < 0) {
      scanned_ = 0;
      if (buffer_.empty()) return std::optional<std::string>();
      return std::optional<std::string>(std::exchange(buffer_, {}));
    }
    // Each piece may come up to the limit after the one before.
    auto got = process::read_before(fd, buffer_, kReadChunk, process::deadline_in(limits_.silence));
    if (!got) return std::unexpected(failed(fmt::format("cannot read from the plugin: {}", got.error().detail)));
    if (*got == process::ReadSome::TimedOut)
      return std::unexpected(abandon(failed(fmt::format("the plugin {} stopped answering and sent no byte for {} ms",
                                                        path_, limits_.silence.count()))));
    // The end is only noted here; the loop runs once more so that the bytes left in the buffer are
    // dealt with above.
    if (*got == process::ReadSome::End) output_ended_ = true;
  }
}

Result<PluginAnswer> PluginClient::exchange(const std::string& line) {
  // This must come before the input check: giving up also closes the input, and the other order
  // would hide the first failure behind a general message.
  if (given_up_) return std::unexpected(*given_up_);
  if (!input_open_ || child_.stdin_fd() < 0) return std::unexpected(failed("the plugin's input is closed"));
  std::string bytes = line;
  // The line feed marks the end of the request, so `line` itself must not contain one.
  bytes.push_back('\n');
  // The limit bounds silence, not the exchange: each piece of the request
  // the plugin takes gives it the whole limit again for the next.
  for (std::string_view rest = bytes; !rest.empty();) {
    auto written = process::write_some_before(child_.stdin_fd(), rest, process::deadline_in(limits_.silence));
    if (!written)
      return std::unexpected(failed(fmt::format("cannot write to the plugin: {}", written.error().detail)));
    // The loop runs only while bytes remain, so a count of zero means the deadline passed with
    // nothing taken, not that the request is complete.
    if (*written == 0)
      return std::unexpected(
          abandon(failed(fmt::format("the plugin {} stopped reading its request and took no byte of it for {} ms",
                                     path_, limits_.silence.count()))));
    // If the plugin takes 6 bytes of a 10-byte request, the next pass offers the remaining 4 under
    // a new deadline.
    rest.remove_prefix(*written);
  }

  auto read = read_line();
  if (!read) return std::unexpected(std::move(read.error()));
  if (!*read) return std::unexpected(failed(fmt::format("the plugin {} exited without answering", path_)));
  // A reference into `read`, which stays alive to the end of the function because the error
  // message below quotes the line.
  const std::string& reply_line = **read;
  if (!text::is_valid_utf8(reply_line))
    return std::unexpected(failed("cannot read from the plugin: stream did not contain valid UTF-8"));

  auto reply = read_plugin_reply_line(reply_line);
  if (!reply)
    return std::unexpected(failed(fmt::format("the plugin answered with a line that is not a {} reply: {}: {}",
                                              kProtocol, reply.error(), trim_end(reply_line))));
  // A well-formed reply is either an answer or an error. Whether the answer suits the request is
  // not decided here; each operation checks that for itself.
  if (auto* answer = std::get_if<PluginAnswer>(&reply->value)) return std::move(*answer);
  // Two refusals keep their own error kinds, with their positions, so that callers can tell them
  // from a broken plugin; the other two become a general failure carrying the plugin's message.
  // std::visit needs an overload for every kind, so a new refusal kind will not compile until it
  // is handled here.
  struct Refusal {
    const PluginClient& client;
    TransportError operator()(const refusal::PastEnd& e) const {
      return TransportError(TransportError::PastEnd{e.queue, e.position, e.end});
    }
    TransportError operator()(const refusal::NotABoundary& e) const {
      return TransportError(TransportError::NotABoundary{e.queue, e.position});
    }
    TransportError operator()(const refusal::Refused& e) const { return client.failed(e.message); }
    TransportError operator()(const refusal::Protocol& e) const { return client.failed(e.message); }
  };
  return std::unexpected(std::visit(Refusal{*this}, std::get<PluginError>(reply->value).value));
}

Result<PluginAnswer> PluginClient::request(const Caller& caller, const PluginRequest& request) {
  // Rendering uses no shared state, so it happens before the lock, and a request that cannot be
  // rendered fails without waiting for a section to end.
  auto line = write_plugin_request(request);
  if (!line) return std::unexpected(failed(fmt::format("cannot render a request: {}", line.error())));
  std::unique_lock lock(mutex_);
  wait_turn(lock, caller);
  // The mutex is held from the first byte written to the reply decoded. Replies are matched to
  // requests by order alone, so two exchanges must never overlap.
  return exchange(*line);
}

Result<PluginAnswer> PluginClient::hello(const PluginHello& hello) {
  auto line = write_plugin_hello(hello);
  if (!line) return std::unexpected(failed(fmt::format("cannot render the hello: {}", line.error())));
  std::unique_lock lock(mutex_);
  // Unlike request, this does not wait for a turn: the greeting is sent before the client is
  // handed out, when no section can be open.
  return exchange(*line);
}

Result<transport::Position> PluginClient::append(const Caller& c, const transport::QueueName& queue,
                                                 std::string_view record) {
  // Checked before anything is sent, so a bad record costs no exchange and comes back as BadRecord
  // with its queue rather than as a general failure.
  if (!text::is_valid_utf8(record))
    return std::unexpected(TransportError(
        TransportError::BadRecord{queue, "is not UTF-8, which the plugin protocol carries records as"}));
  auto answer = request(c, {request::Append{queue, std::string(record)}});
  if (!answer) return std::unexpected(std::move(answer.error()));
  if (auto* a = answer_as<answer::Position>(*answer)) return a->position;
  return std::unexpected(unexpected_answer("append", *answer));
}

// An empty batch is a valid answer and passes the progress check below, as does any batch when
// `from` is absent. Only records whose last `after` equals `from` are refused.
Result<transport::ReadBatch> PluginClient::read(const Caller& c, const transport::QueueName& queue,
                                                std::optional<transport::Position> from, std::uint64_t limit) {
  auto answer = request(c, {request::Read{queue, from, limit}});
  if (!answer) return std::unexpected(std::move(answer.error()));
  auto* a = answer_as<answer::Batch>(*answer);
  if (!a) return std::unexpected(unexpected_answer("read", *answer));
  // A caller reads on from a batch's last position, so one that ends where
  // it was asked from would be asked for again and again.
  if (from && !a->records.empty() && a->records.back().after == *from)
    return std::unexpected(failed(fmt::format("the plugin {} answered a read of {} after position {} with records "
                                              "that do not move past it",
                                              path_, queue.text(), from->token())));
  transport::ReadBatch batch;
  batch.records.reserve(a->records.size());
  for (auto& stored : a->records) batch.records.push_back({std::move(stored.record), stored.after});
  // Stays unset unless the plugin reported a torn record.
  if (a->torn) batch.torn = transport::TornRecord{a->torn->at, a->torn->bytes};
  return batch;
}

Result<std::optional<transport::Position>> PluginClient::cursor(const Caller& c, const transport::QueueName& queue,
                                                                const transport::ConsumerName& consumer) {
  auto answer = request(c, {request::Cursor{queue, consumer}});
  if (!answer) return std::unexpected(std::move(answer.error()));
  // The cursor is passed on as it came, so an empty optional is a successful answer and not an
  // error.
  if (auto* a = answer_as<answer::Cursor>(*answer)) return a->cursor;
  return std::unexpected(unexpected_answer("cursor", *answer));
}

Result<void> PluginClient::commit(const Caller& c, const transport::QueueName& queue,
                                  const transport::ConsumerName& consumer, transport::Position at) {
  auto answer = request(c, {request::Commit{queue, consumer, at}});
  if (!answer) return std::unexpected(std::move(answer.error()));
  // Done carries no data, so only its kind is tested.
  if (answer_as<answer::Done>(*answer)) return {};
  return std::unexpected(unexpected_answer("commit", *answer));
}

Result<transport::Fingerprint> PluginClient::fingerprint(const Caller& c, const transport::QueueName& queue) {
  auto answer = request(c, {request::Fingerprint{queue}});
  if (!answer) return std::unexpected(std::move(answer.error()));
  if (auto* a = answer_as<answer::Fingerprint>(*answer)) return a->fingerprint;
  return std::unexpected(unexpected_answer("fingerprint", *answer));
}

Result<transport::Change> PluginClient::wait_for_change(const Caller& c, const transport::QueueName& queue,
                                                        const transport::Fingerprint& since,
                                                        std::chrono::milliseconds timeout) {
  // A timeout too long to add to the clock waits without a deadline.
  const auto deadline = clock::deadline_after(env_.monotonic_now(), timeout);
  while (true) {
    // Each slice is a request of its own, and the mutex is free between slices, so other callers
    // get a turn during a long wait. Without a deadline, full slices repeat until something moves
    // or a request fails.
    std::chrono::milliseconds slice = kWaitSlice;
    bool last = false;
    if (deadline) {
      const auto now = env_.monotonic_now();
      const auto remaining =
          now >= *deadline ? std::chrono::milliseconds(0)
                           : std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - now);
      // With a timeout of 120 ms and slices that run their full length, the waits sent are 50, 50
      // and 20 ms. Exactly 50 ms left also counts as the last slice. A zero timeout still sends
      // one request, with a wait of 0, so the caller gets a current answer.
      if (remaining <= kWaitSlice) {
        slice = remaining;
        last = true;
      }
    }
    // Every slice sends the caller's own `since`, never the fingerprint from the previous answer,
    // so all slices compare against the same starting point.
    auto answer = request(c, {request::WaitForChange{queue, since, static_cast<std::uint64_t>(slice.count())}});
    if (!answer) return std::unexpected(std::move(answer.error()));
    if (auto* a = answer_as<answer::Moved>(*answer)) return transport::Change{transport::Change::Moved, a->fingerprint};
    auto* a = answer_as<answer::Unchanged>(*answer);
    if (!a) return std::unexpected(unexpected_answer("wait_for_change", *answer));
    if (last) return transport::Change{transport::Change::Unchanged, a->fingerprint};
  }
}

Result<std::optional<std::string>> PluginClient::document(const Caller& c, const transport::QueueName& queue,
                                                          const transport::DocumentName& name) {
  auto answer = request(c, {request::Document{queue, name}});
  if (!answer) return std::unexpected(std::move(answer.error()));
  // An empty optional passes through as a success, distinct from a document that exists with no
  // bytes.
  if (auto* a = answer_as<answer::Document>(*answer)) return a->bytes;
  return std::unexpected(unexpected_answer("document", *answer));
}

Result<void> PluginClient::replace_document(const Caller& c, const transport::QueueName& queue,
                                            const transport::DocumentName& name, std::string_view bytes) {
  // The bytes travel inside a text line, so they are checked before sending. Unlike a bad record
  // in append, this comes back as a general failure.
  if (!text::is_valid_utf8(bytes))
    return std::unexpected(failed(
        fmt::format("document {} is not UTF-8, which the plugin protocol carries documents as", name.text())));
  auto answer = request(c, {request::ReplaceDocument{queue, name, std::string(bytes)}});
  if (!answer) return std::unexpected(std::move(answer.error()));
  if (answer_as<answer::Done>(*answer)) return {};
  return std::unexpected(unexpected_answer("replace_document", *answer));
}

namespace {

// The transport a body of a section works through, and the plain one.
class PluginView final : public transport::Transport {
 public:
  // The caller is fixed for the view's lifetime and goes with every operation, so it alone decides
  // whether the view's requests pass an open section or wait for it. The shared pointer keeps the
  // plugin running as long as a view exists.
  PluginView(std::shared_ptr<PluginClient> client, PluginClient::Caller caller)
      : client_(std::move(client)), caller_(std::move(caller)) {}

  Result<transport::Position> append(const transport::QueueName& queue, std::string_view record) override {
    return client_->append(caller_, queue, record);
  }
  Result<transport::ReadBatch> read(const transport::QueueName& queue, std::optional<transport::Position> from,
                                    std::uint64_t limit) override {
    return client_->read(caller_, queue, from, limit);
  }
  Result<std::optional<transport::Position>> cursor(const transport::QueueName& queue,
                                                    const transport::ConsumerName& consumer) override {
    return client_->cursor(caller_, queue, consumer);
  }
  Result<void> commit(const transport::QueueName& queue, const transport::ConsumerName& consumer,
                      transport::Position at) override {
    return client_->commit(caller_, queue, consumer, at);
  }
  Result<void> exclusive(const transport::QueueName& queue, transport::ExclusiveBody body) override {
    // The client is passed to itself as a shared pointer because the section builds a further
    // view, which must share ownership.
    return client_->exclusive(client_, caller_, queue, body);
  }
  Result<transport::Fingerprint> fingerprint(const transport::QueueName& queue) override {
    return client_->fingerprint(caller_, queue);
  }
  Result<transport::Change> wait_for_change(const transport::QueueName& queue, const transport::Fingerprint& since,
                                            std::chrono::milliseconds timeout) override {
    return client_->wait_for_change(caller_, queue, since, timeout);
  }
  Result<std::optional<std::string>> document(const transport::QueueName& queue,
                                              const transport::DocumentName& name) override {
    return client_->document(caller_, queue, name);
  }
  Result<void> replace_document(const transport::QueueName& queue, const transport::DocumentName& name,
                                std::string_view bytes) override {
    return client_->replace_document(caller_, queue, name, bytes);
  }

 private:
  std::shared_ptr<PluginClient> client_;
  PluginClient::Caller caller_;  // no token: the plain transport
};

}  // namespace

Result<void> PluginClient::exclusive(const std::shared_ptr<PluginClient>& self, const Caller& c,
                                     const transport::QueueName& queue, transport::ExclusiveBody body) {
  // Already held by this body: the section is open, nothing to send.
  if (c.held.contains(queue.text())) {
    // The same caller is reused, so the inner body keeps the token and the held queues. No end is
    // sent either; the section closes when the body that opened it returns.
    PluginView view(self, c);
    return body(view);
  }
  // Taken from the incoming caller, before this queue is added. Only the outermost section may
  // release the plugin to others.
  const bool outermost = c.held.empty();
  Caller inner = c;
  // A section on a second queue keeps the token of the first, which lets it past wait_turn. For b
  // opened inside a, the held set grows from {a} to {a, b} under one token; ending b leaves
  // `holder_` set, and ending a clears it.
  if (!inner.token) inner.token = next_token();
  inner.held.insert(queue.text());

  {
    auto line = write_plugin_request({request::BeginExclusive{queue}});
    if (!line) return std::unexpected(failed(fmt::format("cannot render a request: {}", line.error())));
    // request is not used here because it would drop the mutex before `holder_` is set, and
    // another caller could slip in between the plugin's answer and the claim.
    std::unique_lock lock(mutex_);
    wait_turn(lock, inner);
    auto answer = exchange(*line);
    if (!answer) return std::unexpected(std::move(answer.error()));
    if (!answer_as<answer::Done>(*answer)) return std::unexpected(unexpected_answer("begin_exclusive", *answer));
    // Set only after the plugin has agreed, so a refused begin leaves no claim behind. In a nested
    // section this writes the value already there.
    holder_ = *inner.token;
  }

  Result<void> result;
  {
    PluginView view(self, inner);
    // The body runs without the mutex, since each of its requests locks it and std::mutex cannot
    // be locked twice by one thread. Other callers are kept out by `holder_` alone.
    result = body(view);
  }
  // Sent whether or not the body succeeded; the second field is true when it failed. The inner
  // caller's token gets this request past the section that is still open.
  auto ended = request(inner, {request::EndExclusive{queue, !result.has_value()}});
  if (outermost) {
    std::lock_guard lock(mutex_);
    // Cleared even when the end request failed, as otherwise every caller outside the section
    // would wait for ever. All waiters are woken because, with no holder, each of them may go on.
    holder_.reset();
    section_ended_.notify_all();
  }
  // The body's own error comes first; a failure to end the section is reported only when the body
  // succeeded.
  if (!result) return result;
  if (!ended) return std::unexpected(std::move(ended.error()));
  if (!answer_as<answer::Done>(*ended)) return std::unexpected(unexpected_answer("end_exclusive", *ended));
  return {};
}

Result<std::shared_ptr<PluginClient>> spawn_transport_plugin(const std::string& path,
                                                             const transport::TransportConfig& config, Env& env,
                                                             PluginLimits limits) {
  const std::string kind = config.kind.text();
  auto start_failed = [&](std::string message) {
    return std::unexpected(TransportError(TransportError::Failed{kind, std::move(message)}));
  };
  process::SpawnOptions options;
  options.program = path;
  options.environment.base = env.variables();
  options.in = process::Stream::Pipe;
  options.out = process::Stream::Pipe;
  // Standard output carries the replies, so the plugin's error output is kept apart and goes
  // wherever this process sends its own.
  options.err = process::Stream::Inherit;
  auto child = env.spawn(options);
  if (!child) return start_failed(fmt::format("cannot start the plugin {}: {}", path, child.error().detail));
  if (child->stdin_fd() < 0 || child->stdout_fd() < 0) return start_failed("the plugin was started without pipes");

  auto client = std::make_shared<PluginClient>(kind, path, std::move(*child), env, limits);
  // From here every failure drops `client`, which releases the plugin.
  auto answer = client->hello(PluginHello{std::string(kProtocol), kProtocolVersion, config});
  // Passed on unchanged, so a refusal that has its own error kind keeps it.
  if (!answer) return std::unexpected(std::move(answer.error()));
  auto* hello = answer_as<answer::Hello>(*answer);
  if (!hello) return start_failed(fmt::format("the plugin {} answered the hello with {}", path, debug_answer(*answer)));
  // Both name and version must match exactly; a newer version is turned away just like an older
  // one.
  if (hello->protocol != kProtocol || hello->version != kProtocolVersion)
    return start_failed(fmt::format("the plugin {} speaks {} version {}, and this build speaks {} version {}", path,
                                    hello->protocol, hello->version, kProtocol, kProtocolVersion));
  return client;
}

transport::SharedTransport plugin_transport(std::shared_ptr<PluginClient> client) {
  // The empty caller has no token and holds no queue, so its requests wait out any open section,
  // and a section begun through it is an outermost one with a new token.
  return std::make_shared<PluginView>(std::move(client), PluginClient::Caller{});
}

}  // namespace qm::plugin

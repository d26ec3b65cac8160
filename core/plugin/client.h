// The client of a transport plugin: starts the plugin executable found by
// discovery (by that exact path: no shell, no second lookup), greets it with
// the hello, and serves every `Transport` operation as one request line and
// one reply line under one mutex. Exclusive sections hold the plugin for
// their body's requests; timed waits are sent in slices of at most 50 ms.
//
// A plugin that dies, writes what is not a reply, answers out of protocol,
// falls silent in an exchange for the silence limit, or answers a read with
// records that do not move past where it was asked from gives
// `TransportError::Failed` ("the {kind} transport: {message}"). A plugin
// that falls silent is killed and the client gives up on it: every later
// request fails with that first failure, so no late line is ever taken for
// the answer to another request. Releasing the client closes the plugin's
// input and reaps it, killing it when it does not end in time.
//
// The limit bounds silence, not the exchange: a plugin that streams a large
// reply, or takes a large request, slowly but steadily is waited for however
// long the exchange takes; only one that moves no byte for the limit is not.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "core/plugin/protocol.h"
#include "core/transport/config.h"
#include "core/transport/transport.h"
#include "platform/env/env.h"
#include "platform/process/process.h"

namespace qm::plugin {

// The longest a plugin request's wait is sent as.
inline constexpr std::chrono::milliseconds kWaitSlice{50};

struct PluginLimits {
  // How long an exchange may go without a byte moving in its direction:
  // while the request is written, none of it taken by the plugin; while the
  // reply is read, none of it sent; counted from the last byte that moved.
  // A wait request asks for at most 50 ms, so only a plugin that hangs comes
  // near it.
  std::chrono::milliseconds silence = std::chrono::seconds(10);
  // How long a released plugin may take to end after its input closed
  // before it is killed.
  std::chrono::milliseconds release = std::chrono::seconds(5);
};

class PluginClient {
 public:
  PluginClient(std::string kind, std::string path, process::Child child, Env& env, PluginLimits limits);
  ~PluginClient();  // releases the plugin
  PluginClient(const PluginClient&) = delete;
  PluginClient& operator=(const PluginClient&) = delete;

  const std::string& kind() const { return kind_; }
  const std::string& path() const { return path_; }

  // Where a call comes from: outside any section, or a section's view with
  // its token and the queues its body holds.
  struct Caller {
    std::optional<std::uint64_t> token;
    std::set<std::string> held;
  };

  // One request and its answer, waiting out any section the caller is not in.
  transport::Result<PluginAnswer> request(const Caller& caller, const PluginRequest& request);
  // The hello exchange of a start.
  transport::Result<PluginAnswer> hello(const PluginHello& hello);

  transport::Result<transport::Position> append(const Caller& c, const transport::QueueName& queue,
                                                std::string_view record);
  transport::Result<transport::ReadBatch> read(const Caller& c, const transport::QueueName& queue,
                                               std::optional<transport::Position> from, std::uint64_t limit);
  transport::Result<std::optional<transport::Position>> cursor(const Caller& c, const transport::QueueName& queue,
                                                               const transport::ConsumerName& consumer);
  transport::Result<void> commit(const Caller& c, const transport::QueueName& queue,
                                 const transport::ConsumerName& consumer, transport::Position at);
  transport::Result<void> exclusive(const std::shared_ptr<PluginClient>& self, const Caller& c,
                                    const transport::QueueName& queue, transport::ExclusiveBody body);
  transport::Result<transport::Fingerprint> fingerprint(const Caller& c, const transport::QueueName& queue);
  transport::Result<transport::Change> wait_for_change(const Caller& c, const transport::QueueName& queue,
                                                       const transport::Fingerprint& since,
                                                       std::chrono::milliseconds timeout);
  transport::Result<std::optional<std::string>> document(const Caller& c, const transport::QueueName& queue,
                                                         const transport::DocumentName& name);
  transport::Result<void> replace_document(const Caller& c, const transport::QueueName& queue,
                                           const transport::DocumentName& name, std::string_view bytes);

  // A fresh token for an outermost section.
  std::uint64_t next_token() { return ++tokens_; }

 private:
  transport::TransportError failed(std::string message) const;
  transport::TransportError unexpected_answer(std::string_view op, const PluginAnswer& answer) const;
  // With the mutex held: waits until the caller may talk to the plugin.
  void wait_turn(std::unique_lock<std::mutex>& lock, const Caller& caller);
  // With the mutex held: writes the line, reads and decodes one reply.
  transport::Result<PluginAnswer> exchange(const std::string& line);
  // With the mutex held: one line from the plugin, each piece of it within
  // the silence limit of the one before; nothing at its end.
  transport::Result<std::optional<std::string>> read_line();
  // With the mutex held: gives up on a plugin that cannot be talked to,
  // killing it; `why` is what every later request reports. Returns `why`.
  transport::TransportError abandon(transport::TransportError why);

  const std::string kind_;
  const std::string path_;
  Env& env_;
  const PluginLimits limits_;

  std::mutex mutex_;
  std::condition_variable section_ended_;
  process::Child child_;
  bool input_open_ = true;
  std::optional<transport::TransportError> given_up_;  // why the client gave up on the plugin
  std::string buffer_;  // read from the plugin, not yet handed out
  std::size_t scanned_ = 0;  // bytes at the front of buffer_ known to hold no line feed
  bool output_ended_ = false;
  std::optional<std::uint64_t> holder_;
  std::atomic<std::uint64_t> tokens_{0};
};

// Starts the plugin at `path` for `config` and greets it. Every failure is
// `TransportError::Failed` with the configured kind (a refusal of kind
// past_end or not_a_boundary comes back as its own error); a process that
// was started is reaped before the error is returned.
transport::Result<std::shared_ptr<PluginClient>> spawn_transport_plugin(const std::string& path,
                                                                        const transport::TransportConfig& config,
                                                                        Env& env, PluginLimits limits = {});

// The `Transport` a started plugin serves.
transport::SharedTransport plugin_transport(std::shared_ptr<PluginClient> client);

}  // namespace qm::plugin

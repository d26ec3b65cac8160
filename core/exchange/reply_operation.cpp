/*
 * Splits a reply into an early check and a later delivery, joined by a target that holds just the
 * queue name and claim, so delivery opens the queues anew and binds against the logs as they stand
 * then.
 */
#include "core/exchange/reply_operation.h"

#include <fmt/core.h>

#include "core/exchange/open.h"

namespace qm::exchange {

std::string NoAnswersQueue::message() const {
  return fmt::format(
      "{} declares no queue its replies are appended to (`answers`), so none of its records is answered with "
      "`reply`",
      queue.text());
}

std::expected<ReplyTarget, ReplyRefusal> reply_target(const bus::Bus& bus, const transport::QueueName& queue,
                                                      const std::optional<transport::Position>& claim) {
  auto opened = open_queue(bus, queue);
  if (!opened) return std::unexpected(std::move(opened.error()));
  if (!opened->declared().answers) return std::unexpected(NoAnswersQueue{queue});
  if (claim) {
    // Passing here reserves nothing: another reply may still answer this claim before the send.
    if (auto pending = queue::check_pending_position(*opened, *claim); !pending) {
      return std::unexpected(bus::BusError(std::move(pending.error())));
    }
  }
  return ReplyTarget{queue, claim};
}

bus::BusResult<BoundReply> send_reply(const bus::Bus& bus, Env& env, const ReplyTarget& target,
                                 const std::optional<Correlation>& correlation, json::Value reply) {
  // A claim takes precedence and `correlation` is ignored; the reply echoes the one found in the
  // claimed record.
  if (target.claim) return reply_at_position(bus, env, target.queue, *target.claim, std::move(reply));
  return bind_reply(bus, env, target.queue, correlation, std::move(reply));
}

}  // namespace qm::exchange

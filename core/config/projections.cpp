// The refusal of one projection document named by two queues.
#include "core/config/projections.h"

#include <fmt/format.h>

#include <map>
#include <string>

#include "platform/record/node.h"

namespace qm::config {

namespace {

// The last member named `key` of an object node's value, or nullptr.
const json::Member* last_member(const json::Value& value, std::string_view key) {
  // A value that is not an object, null included, counts as having no such member.
  const json::Object* object = value.if_object();
  if (!object) return nullptr;
  // The scan runs to the end because a repeated key keeps its later block when read, and the error
  // has to point at that one.
  const json::Member* found = nullptr;
  for (const json::Member& m : *object)
    if (m.key == key) found = &m;
  return found;
}

// Walks from `queues` to the queue, its `policy` and its `projection`, building each node from its
// parent. Where a step is missing, the error is placed at the deepest node reached.
record::RecordError locate(const json::LocatedDocument& document, const std::string& queue, std::string message) {
  record::Node root = record::Node::root(document);
  const json::Member* queues = last_member(document.root, "queues");
  if (!queues) return root.error_here(std::move(message));
  record::Node queues_node = root.member(*queues);
  const json::Member* block = last_member(queues->value, queue);
  if (!block) return queues_node.error_here(std::move(message));
  record::Node block_node = queues_node.member(*block);
  const json::Member* policy = last_member(block->value, "policy");
  if (!policy) return block_node.error_here(std::move(message));
  record::Node policy_node = block_node.member(*policy);
  const json::Member* projection = last_member(policy->value, "projection");
  if (!projection) return policy_node.error_here(std::move(message));
  return policy_node.member(*projection).custom(std::move(message));
}

}  // namespace

std::optional<record::RecordError> check_shared_projections(const Config& config,
                                                            const json::LocatedDocument& document) {
  // Maps each projection to the first queue naming it; the pointers refer to keys of
  // `config.queues`, which stays unchanged here.
  std::map<std::string, const transport::QueueName*, std::less<>> owners;
  for (const auto& [name, queue] : config.queues) {
    if (!queue.policy.projection) continue;
    const std::string& projection = queue.policy.projection->text();
    // emplace leaves an existing entry alone. If `a` and `b` both name `s`, `a` is stored, `b`
    // finds it taken, and the error names `a` first but is located at `b`.
    auto [owner, fresh] = owners.emplace(projection, &name);
    if (fresh) continue;
    return locate(document, name.text(),
                  fmt::format("queues `{}` and `{}` both name `{}` as their projection; each queue keeps its state in "
                              "a document of its own",
                              owner->second->text(), name.text(), projection));
  }
  return std::nullopt;
}

}  // namespace qm::config

/*
 * Builds a tree of variant nodes from the written form and answers it for a record. Parsing
 * settles the shape of each node, with one operator and a field just where one is tested, so
 * evaluation needs no such checks of its own. Both recurse into the members of `all` and `any`; a
 * chain of `not` is recursed when parsed and looped when evaluated.
 */
#include "core/predicate/predicate.h"

#include <fmt/format.h>

namespace qm::predicate {

Predicate::Not::Not(Predicate inner) : inner(std::make_unique<Predicate>(std::move(inner))) {}
// Copies the whole subtree, so two predicates never share a node.
Predicate::Not::Not(const Not& other) : inner(std::make_unique<Predicate>(*other.inner)) {}
Predicate::Not& Predicate::Not::operator=(const Not& other) {
  // The copy is finished before the old subtree goes, so assigning from itself or from a node
  // beneath it works.
  inner = std::make_unique<Predicate>(*other.inner);
  return *this;
}
Predicate::Not::~Not() = default;

namespace {

std::expected<std::vector<Predicate>, std::string> parse_members(std::vector<PredicateWire>& wires) {
  std::vector<Predicate> members;
  members.reserve(wires.size());
  for (PredicateWire& wire : wires) {
    auto member = parse_predicate(std::move(wire));
    if (!member) return std::unexpected(std::move(member.error()));
    members.push_back(std::move(*member));
  }
  return members;
}

}  // namespace

std::expected<Predicate, std::string> parse_predicate(PredicateWire wire) {
  // The order is shared with `kOperators` and the switch below. The three that test a field come
  // first, which `which < 3` relies on.
  const bool named[] = {wire.equals.has_value(), wire.present.has_value(), wire.non_empty.has_value(),
                        wire.all.has_value(),    wire.any.has_value(),     wire.not_ != nullptr};
  static constexpr const char* kOperators[] = {"equals", "present", "non_empty", "all", "any", "not"};
  std::string names;
  int count = 0;
  int which = 0;
  // For `{equals: 1, present: true}` this leaves `count` at 2 and `names` at `equals and present`.
  // `which` holds the last one named and is used only when the count is 1.
  for (int i = 0; i < 6; ++i) {
    if (!named[i]) continue;
    if (count++) names += " and ";
    names += kOperators[i];
    which = i;
  }
  // The count is settled before the field is looked at, so `{field: a, equals: 1, any: []}` is
  // refused for its two operators, not for its field.
  if (count == 0)
    return std::unexpected("a predicate names one of equals, present, non_empty, all, any and not, and this names none");
  if (count > 1)
    return std::unexpected(
        "a predicate names exactly one of equals, present, non_empty, all, any and not, and this names " + names);
  const bool tests_field = which < 3;
  if (tests_field && !wire.field)
    return std::unexpected(fmt::format("`{}` tests a field, and this names no `field`", kOperators[which]));
  if (!tests_field && wire.field)
    return std::unexpected(
        fmt::format("`{}` takes no `field`, and this names `{}`", kOperators[which], join_field_path(*wire.field)));
  // The checks above make each dereference below valid: the named operator is set, and so is
  // `field` for the first three.
  switch (which) {
    case 0: return Predicate(Predicate::Equals{std::move(*wire.field), std::move(*wire.equals)});
    case 1: return Predicate(Predicate::Present{std::move(*wire.field), *wire.present});
    case 2: return Predicate(Predicate::NonEmpty{std::move(*wire.field), *wire.non_empty});
    case 3:
    case 4: {
      auto members = parse_members(which == 3 ? *wire.all : *wire.any);
      if (!members) return std::unexpected(std::move(members.error()));
      if (which == 3) return Predicate(Predicate::All{std::move(*members)});
      return Predicate(Predicate::Any{std::move(*members)});
    }
    default: {
      auto inner = parse_predicate(std::move(*wire.not_));
      if (!inner) return std::unexpected(std::move(inner.error()));
      return Predicate(Predicate::Not(std::move(*inner)));
    }
  }
}

namespace {

// A path that leads nowhere counts as empty, so `non_empty: false` holds on a record without the
// field.
bool is_non_empty(const json::Value* value) {
  if (!value) return false;
  switch (value->kind()) {
    case json::Kind::Null: return false;
    case json::Kind::String: return !value->as_string().empty();
    case json::Kind::Array: return !value->as_array().empty();
    case json::Kind::Object: return !value->as_object().empty();
    default: return true;  // booleans and numbers, false and 0 included
  }
}

}  // namespace

bool evaluate_predicate(const Predicate& predicate, const json::Value& record) {
  const Predicate* current = &predicate;
  bool invert = false;
  // Each layer flips the answer once, with no recursion: three around a test that holds leave
  // `invert` true, so the result is false.
  while (const auto* n = std::get_if<Predicate::Not>(&current->node())) {
    invert = !invert;
    current = n->inner.get();
  }
  bool answer = std::visit(
      [&](const auto& p) -> bool {
        using P = std::decay_t<decltype(p)>;
        if constexpr (std::is_same_v<P, Predicate::Equals>) {
          // A missing field equals nothing, not even null.
          const json::Value* value = p.field.resolve(record);
          return value && *value == p.value;
        } else if constexpr (std::is_same_v<P, Predicate::Present>) {
          const json::Value* value = p.field.resolve(record);
          // Null counts as absent, so `present: false` holds for a null and for a missing key
          // alike.
          return (value && !value->is_null()) == p.expected;
        } else if constexpr (std::is_same_v<P, Predicate::NonEmpty>) {
          return is_non_empty(p.field.resolve(record)) == p.expected;
        } else if constexpr (std::is_same_v<P, Predicate::All>) {
          // Stops at the first member that fails. With no members `all` holds, where `any` below
          // does not.
          for (const Predicate& m : p.members)
            if (!evaluate_predicate(m, record)) return false;
          return true;
        } else if constexpr (std::is_same_v<P, Predicate::Any>) {
          for (const Predicate& m : p.members)
            if (evaluate_predicate(m, record)) return true;
          return false;
        } else {
          return false;  // Not layers were peeled above
        }
      },
      current->node());
  return answer != invert;
}

}  // namespace qm::predicate

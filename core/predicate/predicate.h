// A record predicate: a yes-or-no test of one JSON record, parsed once from
// its written form and then evaluated on many records without allocating.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "core/predicate/field_path.h"
#include "core/predicate/predicate_wire.h"
#include "platform/json/value.h"

namespace qm::predicate {

class Predicate {
 public:
  struct Equals {
    FieldPath field;
    json::Value value;
  };
  struct Present {
    FieldPath field;
    bool expected = true;
  };
  struct NonEmpty {
    FieldPath field;
    bool expected = true;
  };
  struct All {
    std::vector<Predicate> members;
  };
  struct Any {
    std::vector<Predicate> members;
  };
  struct Not {
    explicit Not(Predicate inner);
    Not(const Not& other);
    Not(Not&&) noexcept = default;
    Not& operator=(const Not& other);
    Not& operator=(Not&&) noexcept = default;
    ~Not();
    std::unique_ptr<Predicate> inner;  // never null
  };
  using Node = std::variant<Equals, Present, NonEmpty, All, Any, Not>;

  explicit Predicate(Node node) : node_(std::move(node)) {}
  const Node& node() const { return node_; }

 private:
  Node node_;
};

// Turns the written form into a predicate: exactly one operator, `field`
// where the operator tests one and nowhere else. The first refusal, from any
// depth, is returned unchanged.
std::expected<Predicate, std::string> parse_predicate(PredicateWire wire);

// Whether `record` satisfies the predicate. Never fails; allocates nothing.
bool evaluate_predicate(const Predicate& predicate, const json::Value& record);

}  // namespace qm::predicate

// `Verdict`: what judging a record by command validators comes to: a pass, a
// refusal with the validator's reason, or no judgement with why. Verdicts of
// several validators fold into one, refusals first.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace qm::validator {

class Verdict {
 public:
  struct Pass {
    bool operator==(const Pass&) const = default;
  };
  struct Refused {
    std::string reason;
    bool operator==(const Refused&) const = default;
  };
  struct Unjudged {
    std::string why;
    bool operator==(const Unjudged&) const = default;
  };
  using Value = std::variant<Pass, Refused, Unjudged>;

  Verdict(Pass v) : value_(v) {}
  Verdict(Refused v) : value_(std::move(v)) {}
  Verdict(Unjudged v) : value_(std::move(v)) {}

  const Value& value() const { return value_; }
  bool passed() const { return std::holds_alternative<Pass>(value_); }
  const Refused* refused() const { return std::get_if<Refused>(&value_); }
  const Unjudged* unjudged() const { return std::get_if<Unjudged>(&value_); }
  // "pass", "refuse" or "unjudged", as the `validate` verb shows it.
  std::string_view word() const;
  // The reason of a refusal or the why of no judgement; empty for a pass.
  const std::string& text() const;

  bool operator==(const Verdict&) const = default;

 private:
  Value value_;
};

// The first refusal if there is one; otherwise the first verdict without a
// judgement; otherwise a pass (also for no verdicts at all).
Verdict fold_verdicts(std::span<const Verdict> verdicts);

}  // namespace qm::validator

/*
 * Gives a verdict's kind as a word and its explanation as text, and folds several verdicts into
 * the one that decides.
 */
#include "core/validator/verdict.h"

namespace qm::validator {

std::string_view Verdict::word() const {
  if (refused()) return "refuse";
  if (unjudged()) return "unjudged";
  return "pass";
}

const std::string& Verdict::text() const {
  // Static, because the function returns a reference and a pass holds no string to refer to.
  static const std::string none;
  if (auto r = refused()) return r->reason;
  if (auto u = unjudged()) return u->why;
  return none;
}

Verdict fold_verdicts(std::span<const Verdict> verdicts) {
  const Verdict* first_unjudged = nullptr;
  for (const auto& verdict : verdicts) {
    if (verdict.refused()) return verdict;
    // Only remembered here, since a later refusal still wins.
    if (verdict.unjudged() && first_unjudged == nullptr) first_unjudged = &verdict;
  }
  if (first_unjudged != nullptr) return *first_unjudged;
  return Verdict::Pass{};
}

}  // namespace qm::validator

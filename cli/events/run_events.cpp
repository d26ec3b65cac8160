// The body of the `events` verb: the vocabulary first, then the sub-verb.
#include "cli/events/run_events.h"

#include "cli/events/emit.h"
#include "cli/events/merge.h"
#include "cli/events/vocabulary.h"

namespace qm::cli {

// Resolves the profile of whichever sub-verb was parsed before either body runs, so an unknown
// profile ends as an invocation error.
VerbResult run_events(Events args, VerbContext& context) {
  return std::visit(
      [&](const auto& verb) -> VerbResult {
        auto vocabulary = events::select_vocabulary(verb.profile);
        if (!vocabulary) return std::unexpected(CliError::invocation(std::move(vocabulary.error())));
        // The lambda is instantiated once per alternative, so the choice is made at compile time:
        // run_merge accepts only an EventsMerge.
        if constexpr (std::is_same_v<std::decay_t<decltype(verb)>, EventsMerge>) {
          return events::run_merge(*vocabulary, verb, context);
        } else {
          return events::run_emit(*vocabulary, verb, context);
        }
      },
      args.verb);
}

}  // namespace qm::cli

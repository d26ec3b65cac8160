/*
 * Lists, empties or refreshes the schema cache, with the cache settings taken from the environment
 * before anything else. Each action calls the link library, then renders the whole result as text
 * or JSON and writes it once. Fetching goes on past a link that fails: it collects a result for
 * each link, prints them all, and only then turns the failures into one error. The exit status
 * therefore reflects the whole batch, while the output still shows what succeeded.
 */
#include "cli/schemas/run_schemas.h"

#include <fmt/format.h>

#include <variant>

#include "cli/errors/error_table.h"
#include "cli/schema/config_links.h"
#include "core/link/cache.h"
#include "core/link/resolve.h"
#include "core/link/settings.h"
#include "platform/json/writer.h"

namespace qm::cli {

namespace {

// Adds the final newline, so that JSON output ends its last line as the text output does.
std::string pretty(json::Object object) { return json::to_pretty(json::Value(std::move(object))) + "\n"; }

VerbResult list(const link::CacheSettings& settings, OutputFormat format, VerbContext& context) {
  auto rows = link::list_cache(settings);
  if (!rows) return std::unexpected(link_error_to_cli(rows.error()));
  // Dereferenced only after the cache call has succeeded, so a cache directory must be set by
  // then. `clear` keeps the same order.
  const std::string dir = settings.dir->string();
  std::string out;
  if (format == OutputFormat::Text) {
    // The heading is printed even for an empty cache, which then shows the directory and no rows.
    out = fmt::format("cache {}\n", dir);
    for (const auto& row : *rows)
      out += fmt::format("{} {} {}\n", link::link_for_display(row.url), row.version.text(),
                         link::format_utc_second(row.confirmed_at));
  } else {
    json::Array entries;
    for (const auto& row : *rows)
      entries.push_back(json::Object{{"url", link::link_for_display(row.url)},
                                     {"version", row.version.text()},
                                     {"confirmed_at", link::format_utc_second(row.confirmed_at)}});
    out = pretty(json::Object{{"cache", dir}, {"entries", std::move(entries)}});
  }
  return write_stdout(context.out, out);
}

VerbResult clear(const link::CacheSettings& settings, OutputFormat format, VerbContext& context) {
  auto removed = link::clear_cache(settings);
  if (!removed) return std::unexpected(link_error_to_cli(removed.error()));
  const std::string dir = settings.dir->string();
  if (format == OutputFormat::Text) return write_stdout(context.out, fmt::format("removed {} from {}\n", *removed, dir));
  return write_stdout(context.out, pretty(json::Object{{"cache", dir}, {"removed", *removed}}));
}

// How one link ended. A "failed" result has a reason and no version; any other has a version, and
// a reason only when a stale copy was used. `render_fetch` dereferences the optionals on the
// strength of this.
struct FetchResult {
  std::string outcome;
  std::string link;
  std::optional<std::string> version;
  std::optional<std::string> reason;
};

// The word printed is not always the alternative's name: `Reused` and `Confirmed` both print as
// "confirmed", and `Stale` prints as "reused". A new alternative does not compile until it has a
// word here.
std::string outcome_word(const link::ResolveOutcome& outcome) {
  struct Word {
    std::string operator()(const link::ResolveOutcome::Read&) const { return "read"; }
    std::string operator()(const link::ResolveOutcome::Fetched&) const { return "fetched"; }
    std::string operator()(const link::ResolveOutcome::Reused&) const { return "confirmed"; }
    std::string operator()(const link::ResolveOutcome::Confirmed&) const { return "confirmed"; }
    std::string operator()(const link::ResolveOutcome::Stale&) const { return "reused"; }
  };
  return std::visit(Word{}, outcome.value);
}

std::string render_fetch(const std::vector<FetchResult>& results, OutputFormat format) {
  if (format == OutputFormat::Text) {
    std::string out;
    for (const auto& r : results) {
      const std::string link = link::link_for_display(r.link);
      // Tested first because a failed result has no version to dereference; a dash stands in its
      // place.
      if (r.outcome == "failed")
        out += fmt::format("{} failed - ({})\n", link, *r.reason);
      else if (r.reason)
        out += fmt::format("{} {} {} ({})\n", link, r.outcome, *r.version, *r.reason);
      else
        out += fmt::format("{} {} {}\n", link, r.outcome, *r.version);
    }
    return out;
  }
  json::Array links;
  for (const auto& r : results) {
    json::Object object{{"outcome", r.outcome}, {"link", link::link_for_display(r.link)}};
    // Missing values leave their key out instead of writing null.
    if (r.version) object.push_back("version", *r.version);
    if (r.reason) object.push_back("reason", *r.reason);
    links.push_back(std::move(object));
  }
  return pretty(json::Object{{"links", std::move(links)}});
}

VerbResult fetch(const link::CacheSettings& settings, CacheFetch args, VerbContext& context) {
  std::vector<link::SchemaLink> links = std::move(args.links);
  // Links named on the command line win: the configuration is then not read at all, even if one is
  // given.
  if (links.empty()) {
    if (!args.config)
      return std::unexpected(CliError::invocation(
          "schemas fetch: name the links to fetch, or --config <path> (or set QUILLMERE_CONFIG) to fetch every link "
          "it names"));
    auto config = read_config_for_cli(*args.config);
    if (!config) return std::unexpected(std::move(config.error()));
    // A configuration that names no links leaves this empty. The loop is then skipped, an empty
    // report is written and the verb succeeds.
    links = std::move(config->schemas);
  }
  std::vector<FetchResult> results;
  std::vector<std::string> failures;
  bool configuration_fault = false;
  for (const auto& schema_link : links) {
    auto resolved = link::resolve_link(context.env, settings, schema_link, link::ResolveMode::Always);
    if (!resolved) {
      std::string message = resolved.error().message();
      // One link at fault through the invocation or configuration is enough to give the whole
      // batch exit status 2; otherwise failures give 1.
      if (schemas_error(resolved.error()).error_class == ErrorClass::Invocation) configuration_fault = true;
      // Copies the message, which the next statement moves away, so the two must stay in this
      // order.
      results.push_back(FetchResult{"failed", schema_link.text(), std::nullopt, message});
      failures.push_back(std::move(message));
      continue;
    }
    warn_stale_bundle(*resolved, context.env);
    const std::string* stale = resolved->stale_reason();
    // The reason is copied out of `resolved`, which ends with this iteration while the results
    // live on.
    results.push_back(FetchResult{outcome_word(resolved->outcome), resolved->link, resolved->bundle.version().text(),
                                  stale ? std::optional<std::string>(*stale) : std::nullopt});
  }
  // The report goes out before the failures are returned, so the links that did resolve are still
  // shown. If this write fails, its error replaces theirs.
  if (auto written = write_stdout(context.out, render_fetch(results, args.format)); !written) return written;
  if (failures.empty()) return {};
  std::string joined;
  for (const auto& failure : failures) {
    if (!joined.empty()) joined += "; ";
    joined += failure;
  }
  // For three links of which one fails this reads "1 of 3 links did not resolve", followed by the
  // messages joined with semicolons.
  std::string message =
      fmt::format("schemas fetch: {} of {} links did not resolve: {}", failures.size(), links.size(), joined);
  return std::unexpected(configuration_fault ? CliError::invocation(std::move(message))
                                             : CliError::failed(std::move(message)));
}

}  // namespace

// The format belongs to each action: the top-level one applies only to the plain listing, while
// clearing and fetching carry their own.
VerbResult run_schemas(SchemasArgs args, VerbContext& context) {
  auto settings = link::CacheSettings::from_env(context.env);
  if (!settings) return std::unexpected(schemas_error(settings.error()));
  if (!args.verb) return list(*settings, args.format, context);
  if (auto* clearing = std::get_if<CacheClear>(&*args.verb)) return clear(*settings, clearing->format, context);
  // Reached only when the variant does not hold `CacheClear`. With a third alternative `std::get`
  // would throw, so a new action needs a branch before this line.
  return fetch(*settings, std::get<CacheFetch>(std::move(*args.verb)), context);
}

}  // namespace qm::cli

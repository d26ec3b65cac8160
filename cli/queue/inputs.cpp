/*
 * Hands raw argument text to the core's own parse or check functions and turns a refusal into a
 * CliError through `to_cli`. The forms that take an optional treat an absent option as success: an
 * empty optional inside the result, or the default name for a consumer. A caller therefore tests
 * the outer result for a refusal first, and only then the inner optional for a missing value.
 */
#include "cli/queue/inputs.h"

#include "cli/errors/error_table.h"

namespace qm::cli {

std::expected<transport::QueueName, CliError> parse_queue_arg(std::string_view text) {
  auto name = transport::QueueName::parse(text);
  if (!name) return std::unexpected(to_cli(name.error()));
  return std::move(*name);
}

std::expected<ask::Correlation, CliError> parse_correlation_arg(std::string_view text) {
  auto correlation = ask::check_correlation(text);
  // The option's name is attached here, so the overload for an optional argument passes the error
  // on as it is.
  if (!correlation) return std::unexpected(to_cli(correlation.error()).in_context("--correlation"));
  return std::move(*correlation);
}

std::expected<std::optional<ask::Correlation>, CliError> parse_correlation_arg(const std::optional<std::string>& text) {
  if (!text) return std::optional<ask::Correlation>();
  auto correlation = parse_correlation_arg(std::string_view(*text));
  if (!correlation) return std::unexpected(std::move(correlation.error()));
  return std::optional<ask::Correlation>(std::move(*correlation));
}

std::expected<std::optional<ask::Asker>, CliError> parse_asker_arg(const std::optional<std::string>& bytes) {
  if (!bytes) return std::optional<ask::Asker>();
  auto asker = ask::check_asker_bytes(*bytes, "--asker");
  if (!asker) return std::unexpected(to_cli(asker.error()));
  return std::optional<ask::Asker>(std::move(*asker));
}

std::expected<transport::ConsumerName, CliError> parse_consumer_arg(const std::optional<std::string>& text) {
  if (!text) return transport::ConsumerName::DEFAULT;
  auto name = transport::ConsumerName::parse(*text);
  if (!name) return std::unexpected(to_cli(name.error()));
  return std::move(*name);
}

}  // namespace qm::cli

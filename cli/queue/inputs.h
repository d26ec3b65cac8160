// The typed values the queue verbs take from their arguments: a queue name,
// a correlation, an asker, a consumer. A refused value is the invocation's
// fault (class 1).
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "cli/verb/cli_error.h"
#include "core/ask/correlation.h"
#include "core/transport/names.h"

namespace qm::cli {

std::expected<transport::QueueName, CliError> parse_queue_arg(std::string_view text);
// "--correlation: {refusal}".
std::expected<ask::Correlation, CliError> parse_correlation_arg(std::string_view text);
// The same for an optional `--correlation`.
std::expected<std::optional<ask::Correlation>, CliError> parse_correlation_arg(const std::optional<std::string>& text);
// The asker of `--asker` (bytes as the system gave them), when given.
std::expected<std::optional<ask::Asker>, CliError> parse_asker_arg(const std::optional<std::string>& bytes);
// `--consumer`, or `default` when absent.
std::expected<transport::ConsumerName, CliError> parse_consumer_arg(const std::optional<std::string>& text);

}  // namespace qm::cli

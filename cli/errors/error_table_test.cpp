/*
 * Turns sample errors into `CliError`s through the conversions of the error table and checks the
 * message and exit status each one yields. `cases()` builds the samples, each holding the row it
 * should fall under, the converted error, the error's own message and the expected status. The
 * first test compares them with their rows, then walks the table for a row without a sample.
 * Expected statuses are literals, so changing a row's class fails here until its samples change
 * too. The smaller tests pin whole message texts and the place of added context.
 */
#include "cli/errors/error_table.h"

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace qm::cli {
namespace {

using bus::BusError;
using queue::QueueError;
using transport::QueueName;

// `row` supplies the prefix to expect, while `exit_status` is stated apart from the row, so a
// wrong class in the table cannot confirm itself.
struct Case {
  ErrorSource row;
  CliError converted;
  std::string message;  // the error's own message, before the row's prefix
  int exit_status;
};

std::vector<Case> cases() {
  using namespace link;
  const QueueName q = QueueName::literal("jobs");
  const schema::SchemaId id = schema::SchemaId::parse("a.b@1").value();
  // The row comes from `error_source`, so the message check shows that the conversion and
  // `error_source` agree; the status given to `add` is the independent check. The 0 is a
  // placeholder.
  auto bus_case = [](BusError e) { return Case{error_source(e), bus_error_to_cli(e), e.message(), 0}; };
  auto queue_case = [](QueueError e) { return Case{error_source(e), queue_error_to_cli(e), e.message(), 0}; };
  std::vector<Case> out;
  // Replaces the placeholder 0, so a sample must enter the list through here to carry its real
  // expected status.
  auto add = [&](Case c, int exit_status) {
    c.exit_status = exit_status;
    out.push_back(std::move(c));
  };
  // Status 2 goes with an `Invocation` row and 1 with a `Failed` row: `Undeclared` expects 2,
  // `RouteRefused` below expects 1.
  add(bus_case(BusError::Undeclared{q, "a, b"}), 2);
  add(bus_case(BusError::NotAsked{q, "no answers"}), 2);
  add(bus_case(BusError::RouteRefused{q, "the author may not reply"}), 1);
  add(bus_case(BusError::Unbound{"q", "no pending ask"}), 1);
  add(queue_case(QueueError::Registry{q, schema::RegistryError::unknown(id, "nothing")}), 2);
  add(queue_case(QueueError::NotAnObject{q, "an array"}), 2);
  add(queue_case(QueueError::Plain{q, queue::kQuestions}), 2);
  // `Refused` and `Invalid` have no row of their own, so both stand for `QueueOther`.
  add(queue_case(QueueError::Refused{q, "no"}), 1);
  add(queue_case(QueueError::Invalid{q, schema::SchemaViolation{id, "/x", "bad"}}), 1);
  // A queue error inside a bus error keeps the queue error's row.
  add(bus_case(BusError(QueueError(QueueError::Plain{q, queue::kPendingSlot}))), 2);
  // With `Plain` giving 2 and `IdsExhausted` giving 1, no single class for wrapped queue errors
  // could satisfy both samples.
  add(bus_case(BusError(QueueError(QueueError::IdsExhausted{q, 9}))), 1);

  // A `LinkError` has no `error_source` overload, because its row depends on who met it, so the
  // expected row is worked out here from the error's case.
  auto opening = [](LinkError e) {
    const bool fetch = e.is<Unreachable>() || e.is<Cache>();
    return Case{fetch ? ErrorSource::LinkOpeningFetch : ErrorSource::LinkOpeningOther, schemas_error(e), e.message(), 0};
  };
  auto verb = [](LinkError e) {
    // The `schemas` verb splits the same errors differently: only `NoCacheDir` counts as a bad
    // invocation.
    return Case{e.is<NoCacheDir>() ? ErrorSource::LinkVerbNoCacheDir : ErrorSource::LinkVerbOther, link_error_to_cli(e),
                e.message(), 0};
  };
  // These errors go through both link conversions below. `malformed`, for example, exits with 2
  // while opening a bus but with 1 from the verb, whereas `unreachable` exits with 1 either way.
  const LinkError unreachable{Unreachable{"b.json", Doing::Read, "gone"}};
  const LinkError cache{Cache{"/c", "full"}};
  const LinkError malformed{Malformed{"@2", "it names a pin and no location"}};
  const LinkError no_cache_dir{NoCacheDir{}};
  const LinkError environment{Environment{"QUILLMERE_SCHEMA_REFRESH", "why"}};
  const LinkError not_a_bundle{NotABundle{"b.json", schema::BundleError{"x"}}};
  add(opening(unreachable), 1);
  add(opening(cache), 1);
  add(opening(malformed), 2);
  add(opening(no_cache_dir), 2);
  add(opening(environment), 2);
  add(opening(not_a_bundle), 2);
  add(verb(unreachable), 1);
  add(verb(cache), 1);
  add(verb(malformed), 1);
  add(verb(no_cache_dir), 2);
  add(verb(environment), 1);
  add(verb(not_a_bundle), 1);

  // The caller names the row, and the type of `e` picks the `to_cli` overload.
  auto one = [](ErrorSource row, const auto& e) { return Case{row, to_cli(e), e.message(), 0}; };
  add(one(ErrorSource::ReplyNoAnswers, exchange::NoAnswersQueue{q}), 2);
  add(one(ErrorSource::ServeRefused, serve::ServeError(serve::ServeError::Refused{"not a frame"})), 2);
  add(one(ErrorSource::ServeOther, serve::ServeError(serve::ServeError::Failed{"broke"})), 1);
  add(one(ErrorSource::ServeOther, serve::ServeError(serve::ServeError::Write{"pipe closed"})), 1);
  // A bus error inside a serve error must land on the bus row, not on `ServeOther`: the status is
  // 2 here, where `ServeOther` would give 1.
  add(one(ErrorSource::BusUndeclared, serve::ServeError(BusError(BusError::Undeclared{q, "a"}))), 2);
  add(Case{ErrorSource::ServeSetup,
           to_cli(serve::SetupError{serve::SetupError::Kind::Unregistered, "codecs.c: schema a.b@1 is not registered"}),
           "codecs.c: schema a.b@1 is not registered", 0},
      2);
  // Delivery errors made by the same `from` must spread over three rows, according to the spool
  // error inside.
  add(one(ErrorSource::DeliverNotASpool, spool::DeliverError::from(spool::SpoolError::not_a("/s", "a spool", "no"))), 2);
  const fs::FsError not_removed{"remove", "/s/1.offer.json", EPERM};
  add(one(ErrorSource::DeliverOfferStays, spool::DeliverError::from(spool::SpoolError::offer_stays("/s", not_removed))),
      1);
  add(one(ErrorSource::DeliverOther, spool::DeliverError::from(spool::SpoolError::refused("/s", "full"))), 1);
  add(one(ErrorSource::DeliverOther, spool::DeliverError::inbox_closed("shut")), 1);
  // A spool error converted directly takes the `Spool` row and exits with 2; wrapped in a
  // `DeliverError`, the `refused` one above exits with 1.
  add(one(ErrorSource::Spool, spool::SpoolError::io("read", "/s", "denied")), 2);
  add(one(ErrorSource::Config, config::ConfigError(config::ConfigError::Version{7})), 2);
  add(one(ErrorSource::SchemaId, schema::SchemaIdError{"a.b", "it names no version"}), 2);
  add(one(ErrorSource::Registry, schema::RegistryError::conflict(id)), 2);
  add(one(ErrorSource::Violation, schema::SchemaViolation{id, "/x", "bad"}), 1);
  add(one(ErrorSource::Render, schema::RenderError{schema::RenderError::Kind::Unsupported, id, "rust", {}, {}}), 2);
  add(one(ErrorSource::Name, transport::NameError{"a b", "queue", "it holds a space"}), 2);
  add(one(ErrorSource::Correlation, ask::CorrelationError{"x", "too short"}), 2);
  add(one(ErrorSource::Address, ask::AddressError{"x", "no scheme"}), 2);
  add(one(ErrorSource::Asker, ask::AskerError{ask::AskerError::Kind::Blank, "--asker"}), 2);
  add(one(ErrorSource::Word, text::WordError{"", "a codec name", "it is empty"}), 2);
  // Errors of modules above this one reach the table through their row.
  add(Case{ErrorSource::RegistryDir, from_table(ErrorSource::RegistryDir, "d: gone"), "d: gone", 0}, 2);
  add(Case{ErrorSource::StreamRecord, from_table(ErrorSource::StreamRecord, "s: full"), "s: full", 0}, 1);
  return out;
}

TEST(ErrorTable, EveryRowGivesItsClassAndPrefix) {
  std::set<ErrorSource> seen;
  for (const Case& c : cases()) {
    seen.insert(c.row);
    const ErrorRow& row = error_row(c.row);
    // For `inbox_closed` the row's prefix `the message was not delivered: ` is put before the
    // error's own text; a row with an empty prefix expects the message unchanged.
    EXPECT_EQ(c.converted.message, std::string(row.prefix) + c.message) << row.error;
    EXPECT_EQ(c.converted.exit_status(), c.exit_status) << row.error << ": " << c.message;
  }
  // The reverse check: a row added to the table without a sample in `cases()` fails here, and the
  // message names it.
  for (const ErrorRow& row : kErrorTable) EXPECT_TRUE(seen.contains(row.source)) << "no case for " << row.error;
}

// The test above takes the prefix from the row itself, so a changed prefix would still pass there.
// These literals hold the words fixed, including the absence of `schemas: ` before a cache
// failure.
TEST(ErrorTable, WordsBeforeTheMessage) {
  const struct {
    CliError converted;
    std::string message;
  } cases[] = {
      {schemas_error(link::LinkError{link::Malformed{"@2", "it names a pin and no location"}}),
       "schemas: \"@2\" is not a schema link: it names a pin and no location"},
      {schemas_error(link::LinkError{link::NoCacheDir{}}),
       "schemas: no schema cache directory: set QUILLMERE_SCHEMA_CACHE_DIR, XDG_CACHE_HOME or HOME"},
      {schemas_error(link::LinkError{link::Cache{"/c", "full"}}), "the schema cache at /c: full"},
      {to_cli(spool::DeliverError::inbox_closed("shut")), "the message was not delivered: the inbox is closed: shut"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.converted.message, c.message);
}

TEST(ErrorTable, ContextGoesBeforeTheMessage) {
  const ask::CorrelationError refused{"x", "too short"};
  // Adding context changes the text only: the class stays `Invocation`, hence status 2.
  const CliError e = to_cli(refused).in_context("--correlation");
  EXPECT_EQ(e.message, "--correlation: " + refused.message());
  EXPECT_EQ(e.exit_status(), 2);
}

}  // namespace
}  // namespace qm::cli

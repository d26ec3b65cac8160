// The typed argument records the command line hands to the verb bodies: one
// record per verb, holding each argument under its field name, and the two
// enumerated value types several verbs share. Records compare by value.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/link/schema_link.h"
#include "core/schema/render.h"

namespace qm::cli {

// The value of every `--format`.
enum class OutputFormat { Json, Text };

// The value of `schema gen --lang` is the registry's `schema::SchemaLang`.
using schema::SchemaLang;

// Where a queue verb's bus comes from (`--config`, `--transport-dir`,
// `--registry`, each with its environment fallback).
struct BusArgs {
  std::optional<std::filesystem::path> config;
  std::optional<std::filesystem::path> transport_dir;
  std::optional<std::filesystem::path> registry;

  friend bool operator==(const BusArgs&, const BusArgs&) = default;
};

// `schema` sub-verbs.
struct RegistryArgs {
  std::optional<std::filesystem::path> registry;
  std::optional<std::filesystem::path> config;

  friend bool operator==(const RegistryArgs&, const RegistryArgs&) = default;
};
struct SchemaList {
  RegistryArgs registry_args;
  OutputFormat format = OutputFormat::Json;

  friend bool operator==(const SchemaList&, const SchemaList&) = default;
};
struct SchemaCheck {
  std::string id;
  std::optional<std::filesystem::path> file;
  RegistryArgs registry_args;

  friend bool operator==(const SchemaCheck&, const SchemaCheck&) = default;
};
struct SchemaGen {
  SchemaLang lang = SchemaLang::Json;
  std::string id;
  RegistryArgs registry_args;

  friend bool operator==(const SchemaGen&, const SchemaGen&) = default;
};
struct SchemaRegister {
  std::string id;
  std::filesystem::path file;
  RegistryArgs registry_args;

  friend bool operator==(const SchemaRegister&, const SchemaRegister&) = default;
};
using SchemaVerb = std::variant<SchemaList, SchemaCheck, SchemaGen, SchemaRegister>;
struct Schema {
  SchemaVerb verb;

  friend bool operator==(const Schema&, const Schema&) = default;
};

// `schemas` and its sub-verbs.
struct CacheClear {
  OutputFormat format = OutputFormat::Json;

  friend bool operator==(const CacheClear&, const CacheClear&) = default;
};
struct CacheFetch {
  std::vector<link::SchemaLink> links;
  std::optional<std::filesystem::path> config;
  OutputFormat format = OutputFormat::Json;

  friend bool operator==(const CacheFetch&, const CacheFetch&) = default;
};
using CacheVerb = std::variant<CacheClear, CacheFetch>;
struct SchemasArgs {
  std::optional<CacheVerb> verb;  // absent: list the cache
  OutputFormat format = OutputFormat::Json;

  friend bool operator==(const SchemasArgs&, const SchemasArgs&) = default;
};

// `events` sub-verbs.
struct EventsMerge {
  std::vector<std::filesystem::path> files;
  std::optional<std::string> filter;
  std::optional<std::string> profile;
  OutputFormat format = OutputFormat::Json;

  friend bool operator==(const EventsMerge&, const EventsMerge&) = default;
};
struct EventsEmit {
  std::filesystem::path path;
  std::string kind;
  std::string stream;
  std::optional<std::string> source;
  std::optional<std::string> profile;
  std::vector<std::string> label;  // `key=value` texts, in command-line order
  std::optional<std::filesystem::path> file;
  OutputFormat format = OutputFormat::Json;

  friend bool operator==(const EventsEmit&, const EventsEmit&) = default;
};
using EventsVerb = std::variant<EventsMerge, EventsEmit>;
struct Events {
  EventsVerb verb;

  friend bool operator==(const Events&, const Events&) = default;
};

struct DeliverArgs {
  std::filesystem::path address;
  std::optional<std::string> message;
  std::optional<std::filesystem::path> file;
  std::uint64_t wait = 30;

  friend bool operator==(const DeliverArgs&, const DeliverArgs&) = default;
};

// `inbox carried`, the one sub-verb of `inbox`.
struct Carried {
  std::filesystem::path store;
  OutputFormat format = OutputFormat::Json;

  friend bool operator==(const Carried&, const Carried&) = default;
};
struct Inbox {
  Carried carried;

  friend bool operator==(const Inbox&, const Inbox&) = default;
};

struct SendArgs {
  std::string queue;
  std::optional<std::filesystem::path> file;
  BusArgs bus;

  friend bool operator==(const SendArgs&, const SendArgs&) = default;
};

struct NextArgs {
  std::string queue;
  std::optional<std::string> consumer;
  std::optional<std::string> asker;  // the bytes given, which need not be UTF-8 (the verb checks)
  OutputFormat format = OutputFormat::Json;
  BusArgs bus;

  friend bool operator==(const NextArgs&, const NextArgs&) = default;
};

struct AskArgs {
  std::string queue;
  bool blocking = false;
  std::optional<std::string> asker;  // the bytes given, which need not be UTF-8 (the verb checks)
  std::optional<std::string> about;
  std::optional<std::uint64_t> timeout;  // seconds; absent: no bound
  std::optional<std::string> correlation;
  std::optional<std::filesystem::path> file;
  BusArgs bus;

  friend bool operator==(const AskArgs&, const AskArgs&) = default;
};

struct ReplyArgs {
  std::string queue;
  std::optional<std::uint64_t> position;
  std::optional<std::string> correlation;
  std::optional<std::filesystem::path> file;
  BusArgs bus;

  friend bool operator==(const ReplyArgs&, const ReplyArgs&) = default;
};

struct SubscribeArgs {
  std::string queue;
  std::string until;
  std::optional<std::uint64_t> timeout;  // seconds; absent: no bound
  OutputFormat format = OutputFormat::Json;
  BusArgs bus;

  friend bool operator==(const SubscribeArgs&, const SubscribeArgs&) = default;
};

struct StatusArgs {
  std::optional<std::string> queue;  // absent: every declared queue
  OutputFormat format = OutputFormat::Json;
  BusArgs bus;

  friend bool operator==(const StatusArgs&, const StatusArgs&) = default;
};

struct Transports {
  OutputFormat format = OutputFormat::Json;

  friend bool operator==(const Transports&, const Transports&) = default;
};

struct ValidateArgs {
  std::string queue;
  std::optional<std::filesystem::path> file;
  BusArgs bus;

  friend bool operator==(const ValidateArgs&, const ValidateArgs&) = default;
};

struct ServeArgs {
  std::optional<std::string> queue;
  std::optional<std::string> codec;
  bool resident = false;
  std::optional<std::filesystem::path> socket;
  std::optional<std::uint64_t> session_seconds;
  std::optional<std::string> asker;  // the bytes given, which need not be UTF-8 (the verb checks)
  std::optional<std::filesystem::path> file;
  BusArgs bus;

  friend bool operator==(const ServeArgs&, const ServeArgs&) = default;
};

// The one verb a command line names, in the order of the verb table.
using Verb = std::variant<Schema, SchemasArgs, Events, DeliverArgs, Inbox, SendArgs, NextArgs, AskArgs, ReplyArgs,
                          SubscribeArgs, StatusArgs, Transports, ValidateArgs, ServeArgs>;

// The parsed command line.
struct Cli {
  Verb verb;

  friend bool operator==(const Cli&, const Cli&) = default;
};

}  // namespace qm::cli

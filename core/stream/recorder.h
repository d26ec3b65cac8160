// The recorder of one stream file: redacts and bounds each event's payload,
// then, under the file's exclusive lock, repairs a torn tail, numbers the
// event from the file's complete lines and appends it as one line. `seq`
// lives only in the file, so any number of writers in any processes share
// one numbering.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/envelope/envelope.h"
#include "core/filter/filter.h"
#include "core/redact/redact.h"
#include "core/stream/payload_bound.h"
#include "core/stream/record_error.h"
#include "core/stream/stream_file.h"
#include "platform/clock/clock.h"
#include "platform/env/env.h"

namespace qm::stream {

template <class V>
class StreamRecorder {
 public:
  using Envelope = envelope::Envelope<V>;

  // No input or output happens here; the environment's secret values are
  // collected once for the recorder's life. `env` gives the time stamps and
  // takes the notices, and outlives the recorder.
  static StreamRecorder create(Env& env, std::string path, std::string stream, typename V::Source source) {
    StreamRecorder r;
    r.env_ = &env;
    r.sink_ = std::make_shared<const std::string>(std::move(path));
    r.filter_ = std::make_shared<const filter::Filter<V>>();
    r.secrets_ = std::make_shared<const redact::SecretList>(redact::secret_env_values(env));
    r.stream_ = std::move(stream);
    r.version_ = V::envelope_version(source);
    r.source_ = std::move(source);
    return r;
  }

  // Merges `labels` under the recorder's own: a key the recorder already
  // holds keeps the recorder's value.
  StreamRecorder with_labels(typename V::Labels labels) && {
    json::Object merged = V::label_view(labels);
    for (json::Member& m : V::label_view(labels_)) merged.set(std::move(m.key), std::move(m.value));
    auto read = V::read_labels(json::Value(std::move(merged)));
    labels_ = read ? std::move(*read) : std::move(labels);
    return std::move(*this);
  }

  StreamRecorder with_secrets(redact::SecretList secrets) && {
    secrets_ = std::make_shared<const redact::SecretList>(std::move(secrets));
    return std::move(*this);
  }

  // Records one event and returns the envelope as written (numbered but not
  // written when the filter refuses it).
  std::expected<Envelope, RecordError<V>> record(std::string kind, json::Object payload,
                                                 std::vector<envelope::ArtifactRef> artifacts) const {
    // Redaction and bounding happen before the lock, so it is held only for
    // the read, the repair and the one write.
    json::Value redacted = redact::redact_text(*secrets_, json::Value(std::move(payload)));
    json::Object bounded = bound_payload_texts(std::move(redacted.as_object()));
    const bool admitted = filter::filter_admits(*filter_, source_, kind, dimensions_, labels_);

    Envelope e;
    e.v = version_;
    e.ts = clock::format_rfc3339_millis(env_->now());
    e.stream = stream_;
    e.source = source_;
    e.kind = kind;
    e.dimensions = dimensions_;
    e.labels = labels_;
    e.payload = std::move(bounded);
    e.artifacts = std::move(artifacts);

    auto file = open_locked_stream(*sink_);
    if (!file) return fail(std::move(e), std::move(kind), RecordOrderFailure{*sink_, std::move(file.error())});
    auto lines = heal_stream_tail(*file, *sink_, *env_);
    if (!lines) return fail(std::move(e), std::move(kind), RecordIoFailure{stream_, std::move(lines.error())});
    e.seq = *lines + 1;
    if (!admitted) return e;

    std::string line = envelope::write_envelope_json(e);
    line.push_back('\n');
    if (auto written = file->write_all(line); !written) {
      return fail(std::move(e), std::move(kind), RecordIoFailure{stream_, std::move(written.error())});
    }
    return e;  // closing the file releases the lock
  }

 private:
  StreamRecorder() = default;

  static std::unexpected<RecordError<V>> fail(Envelope e, std::string kind, RecordFailure failure) {
    return std::unexpected(RecordError<V>{std::move(e), std::move(kind), std::move(failure)});
  }

  Env* env_ = nullptr;
  std::shared_ptr<const std::string> sink_;
  std::shared_ptr<const filter::Filter<V>> filter_;
  std::shared_ptr<const redact::SecretList> secrets_;
  typename V::Labels labels_{};
  std::string stream_;
  std::uint32_t version_ = 1;
  typename V::Source source_{};
  typename V::Dimensions dimensions_{};
};

}  // namespace qm::stream

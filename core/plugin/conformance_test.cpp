// The transport contract over the plugin client: the test plugin of
// tests/e2e/fake_plugin keeps its queues in a temporary directory, and
// `other()` is a second client, with a plugin process of its own, over the
// same directory. The waits run on the real clock: the client slices them
// by that clock while other threads write.
#include "core/transport/conformance.h"

#include <stdlib.h>

#include "core/plugin/client.h"
#include "core/transport/memory.h"
#include "platform/env/env.h"
#include "platform/fs/temp_dir.h"

namespace qm::transport::contract {

class PluginKind {
 public:
  // The protocol has no refusal of a record's shape: the client checks only
  // that a record is UTF-8 and hands every other record to the plugin, whose
  // refusal, if any, comes back as `TransportError::Failed`.
  static constexpr bool kRefusesBadRecords = false;
  // A client holds its connection for the whole of one request and its
  // reply: a read through a client whose append waits for a section waits
  // with it.
  static constexpr bool kOneRequestAtATime = true;

  PluginKind() {
    ::unsetenv("FAKE_PLUGIN_MODE");
    transport_ = start();
    if (transport_) other_ = start();
  }

  Transport& transport() { return started(transport_); }
  Transport& other() { return started(other_); }

 private:
  SharedTransport start() {
    TransportConfig config{TransportKind::literal("fake"), dir_.path(), {}};
    auto client = plugin::spawn_transport_plugin(QM_FAKE_PLUGIN, config, Env::system());
    if (!client) {
      failure_ = client.error().message();
      return nullptr;
    }
    return plugin::plugin_transport(std::move(*client));
  }
  // A plugin that did not start fails the test; the test then runs on
  // against an empty store so that it ends rather than crashes.
  Transport& started(const SharedTransport& t) {
    if (t) return *t;
    ADD_FAILURE() << "the test plugin did not start: " << failure_;
    return fallback_;
  }

  fs::TempDir dir_;
  SharedTransport transport_;
  SharedTransport other_;
  std::string failure_;
  MemoryTransport fallback_{Env::system()};
};

using PluginKinds = ::testing::Types<PluginKind, SectionViewKind<PluginKind>>;
INSTANTIATE_TYPED_TEST_SUITE_P(Plugin, TransportContract, PluginKinds);

}  // namespace qm::transport::contract

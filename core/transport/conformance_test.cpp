// The transport contract over the built-in kinds, the local kind and the
// memory kind, and over the view of a section of each. They run on the real
// clock: several tests wait while other threads write.
#include "core/transport/conformance.h"

#include "core/transport/local.h"
#include "core/transport/memory.h"
#include "platform/env/env.h"
#include "platform/fs/temp_dir.h"

// The kinds have a namespace of their own (not an anonymous one) so that
// test names show them plainly.
namespace qm::transport::contract {

class LocalKind {
 public:
  static constexpr bool kRefusesBadRecords = true;
  static constexpr bool kOneRequestAtATime = false;
  Transport& transport() { return transport_; }
  Transport& other() { return other_; }

 private:
  fs::TempDir dir_;
  LocalTransport transport_{dir_.path(), Env::system()};
  LocalTransport other_{dir_.path(), Env::system()};
};

class MemoryKind {
 public:
  static constexpr bool kRefusesBadRecords = true;
  static constexpr bool kOneRequestAtATime = false;
  Transport& transport() { return transport_; }
  // The memory kind's storage lives in the process: its transport object
  // is the only way in, and it is outside every section.
  Transport& other() { return transport_; }

 private:
  MemoryTransport transport_{Env::system()};
};

using BuiltinKinds = ::testing::Types<LocalKind, MemoryKind, SectionViewKind<LocalKind>, SectionViewKind<MemoryKind>>;
INSTANTIATE_TYPED_TEST_SUITE_P(Builtin, TransportContract, BuiltinKinds);

}  // namespace qm::transport::contract

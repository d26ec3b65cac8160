// The table of built-in transport kinds.
#include "core/transport_kinds/table.h"

#include "core/transport/local.h"
#include "core/transport/memory.h"

namespace qm::transport_kinds {

std::string_view origin_word(KindOrigin origin) {
  return origin == KindOrigin::Builtin ? "builtin" : "registered";
}

// The map's transparent comparator allows a lookup by string_view without building a string. The
// pointer refers into the table, so it is valid only while the table and that entry exist; copying
// the table does not carry it along.
const KindEntry* TransportKinds::find(std::string_view kind) const {
  auto it = kinds.find(kind);
  return it == kinds.end() ? nullptr : &it->second;
}

TransportKinds builtin_transport_kinds() {
  TransportKinds table;
  table.kinds.emplace("local", KindEntry{KindOrigin::Builtin, &transport::LocalTransport::open});
  table.kinds.emplace("memory", KindEntry{KindOrigin::Builtin, &transport::MemoryTransport::open});
  return table;
}

}  // namespace qm::transport_kinds

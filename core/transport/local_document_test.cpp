// Documents of every size around the large pages they are read into come
// back byte for byte as they were written.
#include <gtest/gtest.h>

#include <string>

#include "core/transport/local.h"
#include "platform/env/fake_env.h"
#include "platform/fs/temp_dir.h"
#include "platform/memory/large_pages.h"

namespace qm::transport {
namespace {

TEST(LocalDocument, DocumentsAroundTheSizesOfLargePagesReadBackAsWritten) {
  fs::TempDir dir;
  FakeEnv env;
  LocalTransport transport{dir.path(), env};
  const QueueName queue = QueueName::literal("jobs");
  const DocumentName name = DocumentName::literal("jobs.state");
  constexpr std::size_t kPage = memory::kLargePage;
  for (std::size_t size : {std::size_t{0}, std::size_t{1}, kPage - 4097, kPage - 1, kPage, kPage + 1,
                           3 * kPage - 4097, 3 * kPage - 4096, 3 * kPage + 77}) {
    SCOPED_TRACE(size);
    std::string bytes(size, ' ');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + (i * 7 + i / 4093) % 26);
    ASSERT_TRUE(transport.replace_document(queue, name, bytes));
    auto read = transport.document(queue, name);
    ASSERT_TRUE(read && *read);
    EXPECT_TRUE(**read == bytes);
  }
}

}  // namespace
}  // namespace qm::transport

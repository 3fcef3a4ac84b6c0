#include "nodehost/session/host_memory.h"

#include <gtest/gtest.h>

#include <vector>

namespace nodehost {
namespace {

// Blocks asked for in turn under a limit of 100 bytes: the ones given.
TEST(HostMemoryTest, ABlockThatReachesTheLimitIsGivenOneByteMoreIsRefused) {
  struct Case {
    std::vector<uint16_t> sizes;
    std::vector<bool> given;
  };
  const Case cases[] = {
      {{100}, {true}},
      {{101}, {false}},
      {{60, 40}, {true, true}},
      {{60, 41, 40}, {true, false, true}},
      {{100, 0, 1}, {true, true, false}},
  };
  for (const Case& c : cases) {
    HostMemory memory(100);
    for (size_t i = 0; i < c.sizes.size(); ++i) {
      EXPECT_EQ(memory.allocate(c.sizes[i]) != nullptr, c.given[i])
          << "block " << i << " of " << c.sizes[i] << " bytes";
    }
  }
}

TEST(HostMemoryTest, ABlockGivenBackMakesRoomAgain) {
  HostMemory memory(100);
  void* block = memory.allocate(100);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(memory.allocate(1), nullptr);
  memory.release(block);
  EXPECT_NE(memory.allocate(100), nullptr);
  EXPECT_EQ(memory.blocks_in_use(), 1u);
}

}  // namespace
}  // namespace nodehost

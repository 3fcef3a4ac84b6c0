#include "nodehost/session/host_memory.h"

#include <gtest/gtest.h>

#include <optional>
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

// Blocks of 64 KB less one, then of one byte, until one is refused: the bytes
// and the blocks given in all.
TEST(HostMemoryTest, WithoutALimitThePlugInHasTheMemoryOfADosMachine) {
  struct Case {
    std::optional<uint32_t> limit;
    uint16_t first_blocks;  // this many of 65535 bytes first
    uint32_t bytes_given;
    size_t blocks_given;
  };
  const Case cases[] = {
      {std::nullopt, 10, 640 * 1024, 20},                   // ten of 65535 and ten of 1 byte
      {std::nullopt, 0, 640 * 1024 / 16, 640 * 1024 / 16},  // a 16-byte header for each
      {1000000, 15, 1000000, 15 + 16975},                   // raised, it gives more
      {32, 0, 2, 2},
  };
  for (const Case& c : cases) {
    HostMemory memory(c.limit);
    uint32_t bytes = 0;
    for (uint16_t i = 0; i < c.first_blocks; ++i) {
      ASSERT_NE(memory.allocate(65535), nullptr) << i;
      bytes += 65535;
    }
    for (int i = 0; i < 1 << 20 && memory.allocate(1) != nullptr; ++i)
      ++bytes;
    EXPECT_EQ(bytes, c.bytes_given) << c.limit.value_or(0);
    EXPECT_EQ(memory.blocks_in_use(), c.blocks_given) << c.limit.value_or(0);
    EXPECT_EQ(memory.first_refused(), std::optional<uint16_t>(1));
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

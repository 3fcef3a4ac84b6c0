// The host's memory service: blocks of up to 64 KB, null when there is none.
// It keeps every block it hands out, so a run can be checked for blocks never
// given back; a limit on the bytes in use and a fault seam (refuse the Nth
// request) let tests reach a plug-in's out-of-memory paths.
//
// Without a limit given, a plug-in has what a DOS machine had at most: the
// 640 KB of conventional memory, held by the host and the plug-in together,
// so no plug-in ever got more. The viewer's largest need, its buffer of 327
// records (65,400 bytes), is a tenth of it. Each DOS block also costs a
// 16-byte header, so the blocks in use are at most the limit's 16-byte
// paragraphs, and blocks of no bytes cannot grow the host without end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>

namespace nodehost {

class HostMemory {
 public:
  static constexpr uint32_t kDosMemory = 640 * 1024;
  static constexpr uint32_t kBlockHeader = 16;

  explicit HostMemory(std::optional<uint32_t> limit = std::nullopt)
      : limit_(limit), bytes_most_(limit.value_or(kDosMemory)) {}

  void* allocate(uint16_t size);
  // A block the host did not hand out, or gave back already, is ignored.
  void release(void* block);

  size_t blocks_in_use() const { return blocks_.size(); }
  // The size of the first request refused, if one was; the limit given, if any.
  std::optional<uint16_t> first_refused() const { return first_refused_; }
  std::optional<uint32_t> limit() const { return limit_; }
  // The request with this number, counted from 1, is refused; 0 refuses none.
  void refuse_request(int number) { refuse_at_ = number; }

 private:
  struct Block {
    std::unique_ptr<uint8_t[]> bytes;
    uint16_t size;
  };
  std::optional<uint32_t> limit_;
  uint32_t bytes_most_;
  std::map<void*, Block> blocks_;
  uint32_t bytes_in_use_ = 0;
  int requests_ = 0;
  int refuse_at_ = 0;
  std::optional<uint16_t> first_refused_;
};

}  // namespace nodehost

/*
 * Owns each block in a map under its address, so a release finds it, frees it and takes its size
 * off the total.
 */
#include "nodehost/session/host_memory.h"

namespace nodehost {

void* HostMemory::allocate(uint16_t size) {
  ++requests_;
  // Added in 64 bits, so a sum past 32 bits cannot wrap below the limit.
  if (requests_ == refuse_at_ || uint64_t{bytes_in_use_} + size > bytes_most_ ||
      blocks_.size() >= bytes_most_ / kBlockHeader) {
    if (!first_refused_) first_refused_ = size;
    return nullptr;
  }
  auto bytes = std::make_unique<uint8_t[]>(size == 0 ? 1 : size);
  void* address = bytes.get();
  blocks_.emplace(address, Block{std::move(bytes), size});
  bytes_in_use_ += size;
  return address;
}

void HostMemory::release(void* block) {
  const auto found = blocks_.find(block);
  if (found == blocks_.end()) {
    return;
  }
  bytes_in_use_ -= found->second.size;
  blocks_.erase(found);
}

}  // namespace nodehost

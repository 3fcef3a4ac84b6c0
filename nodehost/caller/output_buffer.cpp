/*
 * Growing to at least twice the capacity keeps many small appends cheap; a pointer from an earlier
 * room() dies here.
 */
#include "nodehost/caller/output_buffer.h"

#include <algorithm>

namespace nodehost {

void OutputBuffer::grow(size_t least) {
  const size_t capacity = std::max(least, capacity_ * 2);
  std::unique_ptr<char[]> bytes = std::make_unique_for_overwrite<char[]>(capacity);
  if (size_ > 0) std::memcpy(bytes.get(), bytes_.get(), size_);
  bytes_ = std::move(bytes);
  capacity_ = capacity;
}

}  // namespace nodehost

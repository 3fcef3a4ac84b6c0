// Bytes gathered before they are sent: a growing buffer whose free room the
// caller output's copy loops write into straight, without clearing it first.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>

namespace nodehost {

class OutputBuffer {
 public:
  // Room for `most` more bytes after the kept ones; keep() then keeps the
  // bytes written up to `end`.
  char* room(size_t most) {
    if (capacity_ - size_ < most) grow(size_ + most);
    return bytes_.get() + size_;
  }
  void keep(const char* end) { size_ = static_cast<size_t>(end - bytes_.get()); }

  void append(std::string_view bytes) {
    char* at = room(bytes.size());
    if (!bytes.empty()) std::memcpy(at, bytes.data(), bytes.size());
    size_ += bytes.size();
  }
  void append(size_t count, char byte) {
    char* at = room(count);
    if (count > 0) std::memset(at, byte, count);
    size_ += count;
  }
  OutputBuffer& operator+=(std::string_view bytes) {
    append(bytes);
    return *this;
  }
  OutputBuffer& operator+=(char byte) {
    append(1, byte);
    return *this;
  }

  std::string_view view() const { return std::string_view(bytes_.get(), size_); }
  const char* data() const { return bytes_.get(); }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  void clear() { size_ = 0; }
  void reserve(size_t capacity) {
    if (capacity > capacity_) grow(capacity);
  }

 private:
  void grow(size_t least);

  std::unique_ptr<char[]> bytes_;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

}  // namespace nodehost

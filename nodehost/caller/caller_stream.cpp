#include "nodehost/caller/caller_stream.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace nodehost {

DescriptorOutBuf::int_type DescriptorOutBuf::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  const char byte = traits_type::to_char_type(c);
  return xsputn(&byte, 1) == 1 ? c : traits_type::eof();
}

std::streamsize DescriptorOutBuf::xsputn(const char* text, std::streamsize count) {
  std::streamsize sent = 0;
  while (sent < count) {
    const size_t left = static_cast<size_t>(count - sent);
    ssize_t wrote = ::send(fd_, text + sent, left, MSG_NOSIGNAL);
    if (wrote < 0 && errno == ENOTSOCK) wrote = ::write(fd_, text + sent, left);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) break;
    sent += wrote;
  }
  return sent;
}

CrlfOutBuf::int_type CrlfOutBuf::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  const char byte = traits_type::to_char_type(c);
  if (byte == '\n' && last_ != '\r') next_.put('\r');
  next_.put(byte);
  last_ = byte;
  return next_ ? c : traits_type::eof();
}

int CrlfOutBuf::sync() {
  next_.flush();
  return next_ ? 0 : -1;
}

}  // namespace nodehost

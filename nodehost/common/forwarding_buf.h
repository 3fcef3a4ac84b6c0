// A stream buffer with no buffer of its own: every write, a single byte's
// too, reaches xsputn, which each derived buffer gives where it goes. A byte
// that xsputn does not take fails the stream.
#pragma once

#include <streambuf>

namespace nodehost {

class ForwardingBuf : public std::streambuf {
 protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    const char byte = traits_type::to_char_type(c);
    return xsputn(&byte, 1) == 1 ? c : traits_type::eof();
  }
};

}  // namespace nodehost

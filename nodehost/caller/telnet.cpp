#include "nodehost/caller/telnet.h"

namespace nodehost {
namespace {

constexpr unsigned char kSe = 240;
constexpr unsigned char kIp = 244;
constexpr unsigned char kSb = 250;
constexpr unsigned char kWill = 251;
constexpr unsigned char kWont = 252;
constexpr unsigned char kDo = 253;
constexpr unsigned char kDont = 254;
constexpr unsigned char kEcho = 1;
constexpr unsigned char kSuppressGoAhead = 3;
constexpr char kCtrlC = 0x03;

}  // namespace

TelnetFilter::TelnetFilter(std::ostream& raw) : raw_(raw) {
  send(kWill, kEcho);
  send(kWill, kSuppressGoAhead);
  raw_.flush();
}

void TelnetFilter::send(unsigned char command, unsigned char option) {
  raw_ << static_cast<char>(kIac) << static_cast<char>(command) << static_cast<char>(option);
}

// The host already said WILL to ECHO and SUPPRESS-GO-AHEAD, so a DO of those
// is the client's agreement and needs no answer.
void TelnetFilter::answer(unsigned char command, unsigned char option) {
  const bool ours = option == kEcho || option == kSuppressGoAhead;
  if (command == kDo && !ours) send(kWont, option);
  if (command == kWill && option == kSuppressGoAhead && !agreed_client_sga_) {
    agreed_client_sga_ = true;
    send(kDo, option);
  } else if (command == kWill && option != kSuppressGoAhead) {
    send(kDont, option);
  }
  raw_.flush();
}

void TelnetFilter::take_data(unsigned char byte, std::string& keys) {
  if (byte == kIac) {
    state_ = State::Command;
  } else if (byte == '\r') {
    keys += '\r';
    state_ = State::AfterCr;
  } else {
    keys += static_cast<char>(byte);
  }
}

std::string TelnetFilter::keys_of(std::string_view received) {
  std::string keys;
  for (const unsigned char byte : received) {
    switch (state_) {
      case State::AfterCr:
        state_ = State::Data;
        if (byte == '\0' || byte == '\n') break;
        take_data(byte, keys);
        break;
      case State::Data:
        take_data(byte, keys);
        break;
      case State::Command:
        command_ = byte;
        state_ = byte >= kWill && byte <= kDont ? State::Option
                 : byte == kSb                  ? State::Sub
                                                : State::Data;
        if (byte == kIac) keys += static_cast<char>(kIac);
        if (byte == kIp) keys += kCtrlC;
        break;
      case State::Option:
        answer(command_, byte);
        state_ = State::Data;
        break;
      case State::Sub:
        if (byte == kIac) state_ = State::SubCommand;
        break;
      case State::SubCommand:
        state_ = byte == kSe ? State::Data : State::Sub;
        break;
    }
  }
  return keys;
}

TelnetOutBuf::int_type TelnetOutBuf::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  const char byte = traits_type::to_char_type(c);
  xsputn(&byte, 1);
  return next_ ? c : traits_type::eof();
}

std::streamsize TelnetOutBuf::xsputn(const char* text, std::streamsize count) {
  std::string_view rest(text, static_cast<size_t>(count));
  for (size_t iac = rest.find(static_cast<char>(kIac)); iac != std::string_view::npos;
       iac = rest.find(static_cast<char>(kIac))) {
    next_.write(rest.data(), static_cast<std::streamsize>(iac + 1));
    next_.put(static_cast<char>(kIac));
    rest.remove_prefix(iac + 1);
  }
  next_.write(rest.data(), static_cast<std::streamsize>(rest.size()));
  return next_ ? count : 0;
}

int TelnetOutBuf::sync() {
  next_.flush();
  return next_ ? 0 : -1;
}

}  // namespace nodehost

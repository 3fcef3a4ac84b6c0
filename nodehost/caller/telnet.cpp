#include "nodehost/caller/telnet.h"

#include <cstring>
#include <new>

namespace nodehost {
namespace {

constexpr char kCtrlC = 0x03;

telnet_telopt_t option(int telopt, unsigned char us, unsigned char him) {
  return telnet_telopt_t{static_cast<short>(telopt), us, him};
}

// A subnegotiation broken off by another command inside it, or by its
// length: libtelnet goes on with the rest of its bytes as data, which are no
// keys. Its other warnings (a negotiation answered out of turn) break nothing.
// Its warnings share one event kind and carry no error code of their own (0,
// or what the last error left), so they are told apart by their text; the
// caller's tests send both kinds through the installed library, so a
// libtelnet that words them otherwise fails them.
bool breaks_subnegotiation(const telnet_event_t::error_t& warning) {
  return warning.msg != nullptr && (std::strstr(warning.msg, "inside SB") != nullptr ||
                                    std::strstr(warning.msg, "subnegotiation buffer") != nullptr);
}

}  // namespace

TelnetSession::TelnetSession(std::ostream& raw, bool eight_bit)
    : raw_(raw),
      options_{option(TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT),
               option(TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO),
               option(TELNET_TELOPT_NAWS, TELNET_WONT, TELNET_DO),
               option(TELNET_TELOPT_TTYPE, TELNET_WONT, TELNET_DO),
               option(TELNET_TELOPT_BINARY, eight_bit ? TELNET_WILL : TELNET_WONT,
                      eight_bit ? TELNET_DO : TELNET_DONT),
               option(-1, 0, 0)},
      telnet_(telnet_init(options_.data(), &TelnetSession::on_event, 0, this)) {
  if (telnet_ == nullptr) throw std::bad_alloc();
  telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_ECHO);
  telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_SGA);
  telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_NAWS);
  telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_TTYPE);
  if (eight_bit) {
    telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_BINARY);
    telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_BINARY);
  }
  raw_.flush();
}

TelnetSession::~TelnetSession() {
  telnet_free(telnet_);
}

std::string TelnetSession::keys_of(std::string_view received) {
  keys_.clear();
  heard_from_client_ = heard_from_client_ || !received.empty();
  receiving_ = true;
  telnet_recv(telnet_, received.data(), received.size());
  receiving_ = false;
  raw_.flush();
  return std::move(keys_);
}

void TelnetSession::send(std::string_view bytes) {
  telnet_send(telnet_, bytes.data(), bytes.size());
}

void TelnetSession::on_event(telnet_t*, telnet_event_t* event, void* session) {
  static_cast<TelnetSession*>(session)->take(*event);
}

void TelnetSession::take(const telnet_event_t& event) {
  switch (event.type) {
    case TELNET_EV_SEND:
      if (!(receiving_ && compressed_)) {
        raw_.write(event.data.buffer, static_cast<std::streamsize>(event.data.size));
      }
      break;
    case TELNET_EV_DATA:
      if (!in_broken_sub_ && !compressed_) {
        take_data(std::string_view(event.data.buffer, event.data.size));
      }
      break;
    case TELNET_EV_COMPRESS:
      // libtelnet inflates what follows a client's IAC SB COMPRESS2 IAC SE,
      // asked or not; compression runs from server to client only, so what
      // such a client sends after it is neither keys nor asks for answers.
      compressed_ = true;
      break;
    case TELNET_EV_IAC:
      if (event.iac.cmd == TELNET_SE) in_broken_sub_ = false;
      if (event.iac.cmd == TELNET_IP && !in_broken_sub_ && !compressed_) keys_ += kCtrlC;
      break;
    case TELNET_EV_WILL:
      if (event.neg.telopt == TELNET_TELOPT_TTYPE) telnet_ttype_send(telnet_);
      break;
    case TELNET_EV_SUBNEGOTIATION:
      if (event.sub.telopt == TELNET_TELOPT_NAWS) {
        take_window(std::string_view(event.sub.buffer, event.sub.size));
      }
      break;
    case TELNET_EV_TTYPE:
      if (event.ttype.cmd == TELNET_TTYPE_IS && event.ttype.name) terminal_type_ = event.ttype.name;
      break;
    case TELNET_EV_WARNING:
      if (breaks_subnegotiation(event.error)) in_broken_sub_ = true;
      break;
    default:
      break;
  }
}

void TelnetSession::take_data(std::string_view data) {
  for (const char byte : data) {
    const bool line_end_half = after_cr_ && (byte == '\0' || byte == '\n');
    after_cr_ = byte == '\r';
    if (!line_end_half) keys_ += byte;
  }
}

// NAWS: the width and the height, each two bytes, high byte first; 0 is unknown.
void TelnetSession::take_window(std::string_view payload) {
  if (payload.size() != 4) return;
  const auto word = [&](size_t at) {
    return static_cast<unsigned char>(payload[at]) << 8 |
           static_cast<unsigned char>(payload[at + 1]);
  };
  WindowSize size{word(0), word(2)};
  if (size.columns > 0 && size.rows > 0) window_ = size;
}

std::streamsize TelnetOutBuf::xsputn(const char* text, std::streamsize count) {
  session_.send(std::string_view(text, static_cast<size_t>(count)));
  return raw_ ? count : 0;
}

int TelnetOutBuf::sync() {
  raw_.flush();
  return raw_ ? 0 : -1;
}

}  // namespace nodehost

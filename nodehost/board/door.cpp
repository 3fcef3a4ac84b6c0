#include "nodehost/board/door.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "nodehost/caller/terminal_probe.h"

namespace nodehost {
namespace {

bool is_inherited_socket(int fd) {
  struct stat st;
  int type = 0;
  socklen_t size = sizeof type;
  return fd >= 0 && ::fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode) &&
         ::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &size) == 0 && type == SOCK_STREAM;
}

}  // namespace

DoorLine::DoorLine(const DropFile& drop, bool telnet, std::ostream& standard_output) {
  const bool on_socket = drop.socket && is_inherited_socket(*drop.socket);
  std::ostream* raw = &standard_output;
  if (on_socket) {
    socket_buf_ = std::make_unique<DescriptorOutBuf>(*drop.socket);
    socket_out_ = std::make_unique<std::ostream>(socket_buf_.get());
    raw = socket_out_.get();
  }
  std::ostream* table = raw;
  if (on_socket || telnet) {
    telnet_ = std::make_unique<TelnetFilter>(*raw);
    telnet_buf_ = std::make_unique<TelnetOutBuf>(*raw);
    telnet_out_ = std::make_unique<std::ostream>(telnet_buf_.get());
    table = telnet_out_.get();
  }
  crlf_buf_ = std::make_unique<CrlfOutBuf>(*table);
  out_ = std::make_unique<std::ostream>(crlf_buf_.get());
  keys_ = std::make_unique<DescriptorKeys>(on_socket ? *drop.socket : STDIN_FILENO, telnet_.get());
}

OutputForm door_output_form(const std::optional<OutputForm>* output, const DropFile& drop,
                            DoorLine& line) {
  if (output == nullptr) return drop.ascii ? OutputForm::Ascii : OutputForm::Ansi;
  if (!*output) {
    return caller_shows_utf8(line.out(), line.keys()) ? OutputForm::Utf8 : OutputForm::Ansi;
  }
  return **output;
}

}  // namespace nodehost

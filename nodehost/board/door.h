// `nodehost view` as a board's door: the connection to the caller and the
// form its screen takes. The caller is on the socket DOOR32.SYS names (line 1
// telnet, line 2 a socket descriptor this process inherited), else on
// standard input and output. Telnet is spoken on the socket always, on
// standard input and output with --telnet only (a board that speaks telnet
// itself hands over a clean stream). Every line the caller gets ends in CRLF.
#pragma once

#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "nodehost/board/drop_file.h"
#include "nodehost/caller/caller_output.h"
#include "nodehost/caller/caller_stream.h"
#include "nodehost/caller/output_form.h"
#include "nodehost/caller/telnet.h"
#include "nodehost/caller/terminal.h"

namespace nodehost {

class DoorLine {
 public:
  DoorLine(const DropFile& drop, bool telnet, std::ostream& standard_output);

  std::ostream& out() { return *out_; }
  DescriptorKeys& keys() { return *keys_; }

 private:
  std::unique_ptr<DescriptorOutBuf> socket_buf_;
  std::unique_ptr<std::ostream> socket_out_;
  std::unique_ptr<TelnetFilter> telnet_;
  std::unique_ptr<TelnetOutBuf> telnet_buf_;
  std::unique_ptr<std::ostream> telnet_out_;
  std::unique_ptr<CrlfOutBuf> crlf_buf_;
  std::unique_ptr<std::ostream> out_;
  std::unique_ptr<DescriptorKeys> keys_;
};

// The caller's form: the drop file's emulation (CP437 with ANSI colours, or
// 7-bit ASCII), unless `output` is given; "auto" asks the caller's terminal
// (terminal_probe.h): `output` points at an empty choice for auto.
OutputForm door_output_form(const std::optional<OutputForm>* output, const DropFile& drop,
                            DoorLine& line);

}  // namespace nodehost

// An error of the host's own: bad use of the command line, a folder or module
// it cannot use. The command line prints it as one line and exits non-zero.
#pragma once

#include <stdexcept>

namespace nodehost {

struct HostError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

}  // namespace nodehost

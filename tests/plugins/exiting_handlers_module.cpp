// A plug-in module for the loader's tests. It installs four hang-up handlers
// that each end in another way (end_now, stay_loaded, an exception, a return),
// each writing its name to the host's log first; then it stays loaded, or
// answers "done" when started with the argument DONE.
#include <stdexcept>

#include "host/plugin.h"

namespace {

uint16_t ends_now() {
  host_log("end_now");
  host::end_now();
}
uint16_t stays_loaded() {
  host_log("stay_loaded");
  host::stay_loaded();
}
uint16_t throws() {
  host_log("throw");
  throw std::runtime_error("a fault in a handler");
}
uint16_t returns() {
  host_log("return");
  return kPexDone;
}

void install_and_answer(int16_t argc, char** argv) {
  host_install_handler<ends_now>(kEventHangUp, nullptr);
  host_install_handler<stays_loaded>(kEventHangUp, nullptr);
  host_install_handler<throws>(kEventHangUp, nullptr);
  host_install_handler<returns>(kEventHangUp, nullptr);
  if (argc > 1 && host_str_compare(argv[1], "DONE") == 0) return;
  host::stay_loaded();
}

}  // namespace

PEX_ENTRY(install_and_answer);

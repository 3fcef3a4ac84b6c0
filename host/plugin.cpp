#include "host/plugin.h"

namespace host {
namespace {

const HostServices* g_services = nullptr;
HostVariables* g_variables = nullptr;

// Thrown by the early exits and caught by the frame, so nothing but a return
// value ever crosses back into the host.
struct PluginExit {
  uint16_t answer;
};

// A table of the kit's version or an older one, whose size covers every
// service the kit wraps (all of them, up to decimal_value).
bool table_known(const HostServices* services) {
  return services != nullptr && services->version >= kHostServicesFirstVersion &&
         services->version <= kHostServicesVersion && services->size >= sizeof(HostServices);
}

}  // namespace

void attach(const HostServices* services, HostVariables* variables) {
  g_services = services;
  g_variables = variables;
}

uint16_t run_plugin_frame(const HostServices* services, HostVariables* variables, int16_t argc,
                          char** argv, MainRoutine main) noexcept {
  if (!table_known(services) || variables == nullptr) {
    return kPexDone;
  }
  attach(services, variables);
  try {
    main(argc, argv);
    return kPexDone;
  } catch (const PluginExit& exit) {
    return exit.answer;
  } catch (...) {
    return kPexDone;
  }
}

uint16_t run_handler_frame(PexHandler handler) noexcept {
  try {
    return handler();
  } catch (const PluginExit& exit) {
    return exit.answer;
  } catch (...) {
    return kPexDone;
  }
}

void end_now() {
  throw PluginExit{kPexDone};
}
void stay_loaded() {
  throw PluginExit{kPexStayLoaded};
}

const HostServices& services() {
  return *g_services;
}
HostVariables& variables() {
  return *g_variables;
}

}  // namespace host

/*
 * Opens libmicrohttpd at run time and looks up each of its calls by name, filling one table that
 * microhttpd() hands out. A library or a name that is not found ends in a HostError, so a table is
 * never handed out half filled.
 */
#include "nodehost/web/microhttpd_calls.h"

#include <dlfcn.h>

#include <string>

#include "nodehost/session/host_error.h"

namespace nodehost {
namespace {

// The pointer's type comes from the table's field, so the name passed must be that field's call:
// nothing else ties the two.
template <typename Call>
void find_call(void* library, const char* name, Call& call) {
  void* found = dlsym(library, name);
  if (found == nullptr) {
    throw HostError(std::string(NODEHOST_MICROHTTPD) + " has no " + name);
  }
  call = reinterpret_cast<Call>(found);
}

MicrohttpdCalls load_calls() {
  // RTLD_NOW makes an unresolved function of the library fail here rather than in the middle of a
  // request.
  void* library = dlopen(NODEHOST_MICROHTTPD, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    // dlerror forgets its message once read, so it is read once and kept.
    const char* why = dlerror();
    throw HostError(std::string("cannot load ") + NODEHOST_MICROHTTPD +
                    ", the web server: " + (why != nullptr ? why : "not found"));
  }
  MicrohttpdCalls calls{};
  find_call(library, "MHD_start_daemon", calls.start_daemon);
  find_call(library, "MHD_stop_daemon", calls.stop_daemon);
  find_call(library, "MHD_get_daemon_info", calls.get_daemon_info);
  find_call(library, "MHD_get_connection_info", calls.get_connection_info);
  find_call(library, "MHD_get_connection_values", calls.get_connection_values);
  find_call(library, "MHD_lookup_connection_value", calls.lookup_connection_value);
  find_call(library, "MHD_create_response_from_buffer", calls.create_response_from_buffer);
  find_call(library, "MHD_create_response_from_callback", calls.create_response_from_callback);
  find_call(library, "MHD_add_response_header", calls.add_response_header);
  find_call(library, "MHD_queue_response", calls.queue_response);
  find_call(library, "MHD_destroy_response", calls.destroy_response);
  find_call(library, "MHD_suspend_connection", calls.suspend_connection);
  find_call(library, "MHD_resume_connection", calls.resume_connection);
  return calls;
}

}  // namespace

// Loaded once and kept for the process's life, as a linked library is.
const MicrohttpdCalls& microhttpd() {
  // Threads that come at once wait for one load; when it throws, the next call tries again.
  static const MicrohttpdCalls calls = load_calls();
  return calls;
}

}  // namespace nodehost

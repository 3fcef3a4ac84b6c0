// libmicrohttpd's calls, found when the web server first starts: only `serve`
// needs the library and the TLS libraries it brings, so every other command
// starts without loading them.
#pragma once

#include <microhttpd.h>

namespace nodehost {

struct MicrohttpdCalls {
  decltype(&::MHD_start_daemon) start_daemon;
  decltype(&::MHD_stop_daemon) stop_daemon;
  decltype(&::MHD_get_daemon_info) get_daemon_info;
  decltype(&::MHD_get_connection_info) get_connection_info;
  decltype(&::MHD_get_connection_values) get_connection_values;
  decltype(&::MHD_lookup_connection_value) lookup_connection_value;
  decltype(&::MHD_create_response_from_buffer) create_response_from_buffer;
  decltype(&::MHD_create_response_from_callback) create_response_from_callback;
  decltype(&::MHD_add_response_header) add_response_header;
  decltype(&::MHD_queue_response) queue_response;
  decltype(&::MHD_destroy_response) destroy_response;
  decltype(&::MHD_suspend_connection) suspend_connection;
  decltype(&::MHD_resume_connection) resume_connection;
};

// The calls, the library loaded at the first use; throws HostError, saying
// what is missing, when the library or one of its calls cannot be found.
const MicrohttpdCalls& microhttpd();

}  // namespace nodehost

// The plug-in kit, the C++ side of the boundary (host/abi/): the frame every
// plug-in's entry and handlers run in, the two early exits, and typed wrappers
// over the host's services, so that plug-in code reads as plain calls
// (`host_log("...")`).
//
// A plug-in defines its main routine and names it once with PEX_ENTRY; the
// frame keeps the host's table and variables for the life of the module and
// turns the routine's ending into the answer to the host. Nothing but that
// answer crosses back: an early exit or an exception ends the routine, never
// the host. A handler installed with host_install_handler runs in a frame too.
#pragma once

#include <array>
#include <cstdint>
#include <type_traits>

#include "host/abi/entry.h"  // IWYU pragma: keep (PEX_ENTRY names PexEntry)
#include "host/abi/registers.h"
#include "host/abi/services.h"
#include "host/abi/variables.h"

namespace host {

using MainRoutine = void (*)(int16_t argc, char** argv);

// Runs `main` for the host; answers kPexDone on a normal return or end_now(),
// kPexStayLoaded after stay_loaded(). A table the module does not know (newer
// than the kit, or too small for the services it wraps) ends the run at once
// with kPexDone.
uint16_t run_plugin_frame(const HostServices* services, HostVariables* variables, int16_t argc,
                          char** argv, MainRoutine main) noexcept;

// Runs an installed handler for the host: its answer, or kPexDone after
// end_now() or an exception, kPexStayLoaded after stay_loaded().
uint16_t run_handler_frame(PexHandler handler) noexcept;

// The function the host is given for `handler`: the handler inside its frame.
template <PexHandler handler>
uint16_t handler_in_frame() noexcept {
  return run_handler_frame(handler);
}

// Back to the host at once, from any call depth.
[[noreturn]] void end_now();
[[noreturn]] void stay_loaded();

const HostServices& services();
HostVariables& variables();

// The table and variables, as the frame keeps them; for tests that drive plug-in
// routines without a module.
void attach(const HostServices* services, HostVariables* variables);

template <typename T>
PrintArg print_arg(T value) {
  if constexpr (std::is_same_v<T, const char*> || std::is_same_v<T, char*>) {
    return PrintArg{kPrintText, 0, value};
  } else {
    static_assert(std::is_same_v<T, int16_t> || std::is_same_v<T, uint16_t> ||
                      std::is_same_v<T, int32_t> || std::is_same_v<T, uint32_t>,
                  "host_print values are texts, 16- or 32-bit integers");
    return PrintArg{kPrintNumber, static_cast<int32_t>(value), nullptr};
  }
}

}  // namespace host

inline void host_log(const char* text) {
  host::services().log(0, text);
}
inline uint16_t host_minutes_online() {
  return host::services().minutes_online();
}
// The host calls `handler` once `event` comes, inside the handler's frame: an
// early exit or an exception in it ends the handler, as it would the entry.
template <PexHandler handler>
int16_t host_install_handler(uint16_t event, void* data_segment) {
  return host::services().install_handler(event, host::handler_in_frame<handler>, data_segment);
}
inline void* host_alloc(uint16_t size) {
  return host::services().mem_alloc(size);
}
inline void host_free(void* block) {
  host::services().mem_free(block);
}

template <typename... Values>
int16_t host_format(char* buffer, uint16_t size, const char* format, Values... values) {
  const std::array<PrintArg, sizeof...(Values)> args{host::print_arg(values)...};
  return host::services().format_into(buffer, size, format, args.data(),
                                      static_cast<uint16_t>(args.size()));
}

inline int16_t host_file_exists(const char* path) {
  return host::services().file_exists(path);
}
inline int16_t host_file_open(const char* path, uint16_t mode) {
  return host::services().file_open(path, mode);
}
inline int16_t host_file_create(const char* path, uint16_t permission) {
  return host::services().file_create(path, permission);
}
inline int16_t host_file_open_or_create(const char* path, uint16_t mode, uint16_t permission) {
  return host::services().file_open_or_create(path, mode, permission);
}
inline int32_t host_file_read(int16_t handle, void* buffer, uint16_t count) {
  return host::services().file_read(handle, buffer, count);
}
inline int32_t host_file_write(int16_t handle, const void* buffer, uint16_t count) {
  return host::services().file_write(handle, buffer, count);
}
inline int32_t host_file_seek(int16_t handle, int32_t offset, SeekOrigin origin) {
  return host::services().file_seek(handle, offset, static_cast<uint16_t>(origin));
}
inline int32_t host_file_length(int16_t handle) {
  return host::services().file_length(handle);
}
inline int16_t host_file_close(int16_t handle) {
  return host::services().file_close(handle);
}

template <typename... Values>
void host_print(const char* format, Values... values) {
  const std::array<PrintArg, sizeof...(Values)> args{host::print_arg(values)...};
  host::services().print(format, args.data(), static_cast<uint16_t>(args.size()));
}
inline void host_set_colour(uint8_t colour) {
  host::services().set_colour(colour);
}
inline void host_prepare_stop_test() {
  host::services().prepare_stop_test();
}
inline void host_prepare_line_count() {
  host::services().prepare_line_count();
}
inline uint8_t host_count_line() {
  return host::services().count_line();
}
inline uint8_t host_stop_requested() {
  return host::services().stop_requested();
}
inline void host_pause(uint32_t count) {
  host::services().pause(count);
}
inline void host_interrupt(uint16_t number, RegisterBlock& registers) {
  host::services().interrupt(number, &registers, &registers);
}
inline void host_dos_call(RegisterBlock& registers) {
  host::services().dos_call(&registers, &registers);
}
inline int16_t host_str_compare(const char* a, const char* b) {
  return host::services().str_compare(a, b);
}
inline bool host_is_digit(char c) {
  return host::services().is_digit(static_cast<unsigned char>(c)) != 0;
}
inline int16_t host_decimal_value(const char* text) {
  return host::services().decimal_value(text);
}

// Defines the module's exported entry around its main routine.
#define PEX_ENTRY(main_routine)                                                       \
  extern "C" __attribute__((visibility("default"))) const PexEntry pex_entry = {      \
      kHostServicesVersion,                                                           \
      [](const HostServices* services, HostVariables* variables, int16_t argc,        \
         char** argv) noexcept -> uint16_t {                                          \
        return host::run_plugin_frame(services, variables, argc, argv, main_routine); \
      }}

#include "nodehost/session/session.h"

#include <cstring>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <thread>

#include "nodehost/session/format.h"

namespace nodehost {
namespace {

// The session a service serves, noting the call when the session keeps a trace.
[[gnu::always_inline]] inline Session& serve(const char* service) {
  Session& session = Session::current();
  session.note_service(service);
  return session;
}

void service_log(uint16_t, const char* text) {
  serve("log").log(text);
}
uint16_t service_minutes_online() {
  return serve("minutes_online").minutes_online();
}
int16_t service_install_handler(uint16_t event, PexHandler handler, void*) {
  serve("install_handler").install_handler(event, handler);
  return 0;
}
void* service_mem_alloc(uint16_t size) {
  return serve("mem_alloc").memory().allocate(size);
}
void service_mem_free(void* block) {
  serve("mem_free").memory().release(block);
}

int16_t service_format_into(char* buffer, uint16_t size, const char* format, const PrintArg* args,
                            uint16_t count) {
  serve("format_into");
  if (buffer == nullptr || size == 0 || format == nullptr) {
    return -1;
  }
  const std::string text = format_print(format, args, count);
  const size_t length = std::min<size_t>(text.size(), size - 1u);
  std::memcpy(buffer, text.data(), length);
  buffer[length] = '\0';
  return static_cast<int16_t>(std::min<size_t>(text.size(), INT16_MAX));
}

[[gnu::always_inline]] inline DosFiles& files(const char* service) {
  return serve(service).files();
}
int16_t service_file_exists(const char* path) {
  return files("file_exists").exists(path);
}
int16_t service_file_open(const char* path, uint16_t mode) {
  return files("file_open").open(path, mode);
}
int16_t service_file_create(const char* path, uint16_t permission) {
  return files("file_create").create(path, permission);
}
int16_t service_file_open_or_create(const char* path, uint16_t mode, uint16_t permission) {
  return files("file_open_or_create").open_or_create(path, mode, permission);
}
int32_t service_file_read(int16_t handle, void* buffer, uint16_t count) {
  return files("file_read").read(handle, buffer, count);
}
int32_t service_file_write(int16_t handle, const void* buffer, uint16_t count) {
  return files("file_write").write(handle, buffer, count);
}
int32_t service_file_seek(int16_t handle, int32_t offset, uint16_t origin) {
  return files("file_seek").seek(handle, offset, origin);
}
int32_t service_file_length(int16_t handle) {
  return files("file_length").length(handle);
}
int16_t service_file_close(int16_t handle) {
  return files("file_close").close(handle);
}

void service_print(const char* format, const PrintArg* args, uint16_t count) {
  if (format != nullptr) serve("print").output().write(format_print(format, args, count));
}
void service_set_colour(uint8_t colour) {
  serve("set_colour").output().set_colour(colour);
}
void service_prepare_stop_test() {
  serve("prepare_stop_test").page_pause().prepare_stop_test();
}
void service_prepare_line_count() {
  serve("prepare_line_count").page_pause().prepare_line_count();
}
uint8_t service_count_line() {
  return serve("count_line").page_pause().count_line() ? 1 : 0;
}
uint8_t service_stop_requested() {
  return serve("stop_requested").page_pause().stop_requested() ? 1 : 0;
}
void service_pause(uint32_t count) {
  serve("pause").pause(count);
}

void service_interrupt(uint16_t number, const RegisterBlock* in, RegisterBlock* out) {
  RegisterBlock registers = *in;
  serve("interrupt").interrupt(number, registers);
  *out = registers;
}
void service_dos_call(const RegisterBlock* in, RegisterBlock* out) {
  RegisterBlock registers = *in;
  serve("dos_call").interrupt(0x21, registers);
  *out = registers;
}

int16_t service_str_compare(const char* a, const char* b) {
  serve("str_compare");
  const int order = std::strcmp(a, b);
  return static_cast<int16_t>(order < 0 ? -1 : order > 0 ? 1 : 0);
}
int16_t service_is_digit(int16_t c) {
  return c >= '0' && c <= '9' ? 1 : 0;
}

// atoi of a 16-bit C library: blanks, a sign, the leading digits; the value wraps.
int16_t service_decimal_value(const char* text) {
  serve("decimal_value");
  while (*text == ' ' || *text == '\t')
    ++text;
  const bool negative = *text == '-';
  if (*text == '-' || *text == '+') ++text;
  uint16_t value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    value = static_cast<uint16_t>(value * 10 + (*text - '0'));
  }
  return static_cast<int16_t>(negative ? -value : value);
}

const HostServices kServices = {
    kHostServicesVersion,   sizeof(HostServices),      service_log,
    service_minutes_online, service_install_handler,   service_mem_alloc,
    service_mem_free,       service_format_into,       service_file_exists,
    service_file_open,      service_file_create,       service_file_open_or_create,
    service_file_read,      service_file_write,        service_file_seek,
    service_file_length,    service_file_close,        service_print,
    service_set_colour,     service_prepare_stop_test, service_prepare_line_count,
    service_count_line,     service_stop_requested,    service_pause,
    service_interrupt,      service_dos_call,          service_str_compare,
    service_is_digit,       service_decimal_value,
};

}  // namespace

Session::Session(const SessionConfig& config)
    : config_(config),
      mount_(config.dos_dir, config.sysdir),
      files_(mount_, config.share_retry),
      memory_(config.memory_limit),
      log_(config.host_log, config.node),
      date_(host_date_bytes(config.logon)),
      logon_time_(host_time_bytes(config.logon)),
      output_(config.output_form, config.caller_out ? *config.caller_out : null_out_),
      page_pause_(config.page_length, config.keys ? *config.keys : no_keys_, output_) {
  variables_.user_record = user_.data();
  variables_.current_date = date_.data();
  variables_.logon_time = logon_time_.data();
  variables_.node_number = config.node;
  variables_.system_dir = mount_.dos_dir().c_str();
  variables_.caller_baud = config.baud;
  variables_.yell_count = 0;
  current_ = this;
}

Session::~Session() {
  if (current_ == this) current_ = nullptr;
}

const HostServices* Session::services() const {
  return &kServices;
}

void Session::no_session() {
  throw std::logic_error("a host service was called outside a session");
}

void Session::record_service(const char* service) {
  config_.service_trace->push_back(service);
}

Clock Session::now() const {
  return config_.logon + std::chrono::minutes(minutes_online_);
}

void Session::log(std::string_view cp437_text) {
  if (!log_.write(now(), cp437_text)) {
    std::cerr << "nodehost: cannot write the host's log " << log_.file() << "\n";
  }
}

void Session::interrupt(uint16_t number, RegisterBlock& registers) {
  switch (number) {
    case 0x10:
      screen_.video_bios(registers);
      return;
    case 0x21:
      answer_dos(config_.multitasker, registers);
      return;
    case 0x2F:
      answer_multiplex(config_.multitasker, registers);
      return;
    case 0x15:
      answer_system_services(config_.multitasker, registers);
      return;
    default:
      return;
  }
}

void Session::show_local_screen(const char* moment) {
  if (config_.local_screen_file.empty()) return;
  std::ofstream out(config_.local_screen_file, std::ios::app);
  out << "--- " << moment << "\n" << screen_.text();
  if (!out) {
    std::cerr << "nodehost: cannot write the local screen to " << config_.local_screen_file << "\n";
  }
}

void Session::pause(uint32_t count) {
  output_.flush();
  show_local_screen("pause");
  std::this_thread::sleep_for(config_.pause_unit * count);
}

void Session::finish_run() {
  output_.finish();
  show_local_screen("end");
}

void Session::install_handler(uint16_t event, PexHandler handler) {
  if (handler == nullptr) return;
  handlers_.push_back(Handler{event, handler});
}

void Session::drop_handlers_from(size_t count) {
  if (count < handlers_.size()) handlers_.resize(count);
}

bool Session::raise_event(uint16_t event) {
  std::vector<Handler> due;
  std::erase_if(handlers_, [&](const Handler& h) {
    if (h.event != event) return false;
    due.push_back(h);
    return true;
  });
  for (const Handler& h : due) {
    h.handler();
  }
  return !due.empty();
}

}  // namespace nodehost

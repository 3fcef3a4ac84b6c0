/*
 * Turns a plug-in's calls through a table of function pointers into work on the current session. A
 * call enters a plain noexcept function, which hands a lambda and a failure answer to serve; serve
 * finds the session, runs the lambda and turns an exception into that answer. Null arguments are
 * mostly settled here, before the session's files, output or memory are reached. The tables are
 * copies of one master table, stamped with the version and size that kContracts gives, so a new
 * version needs a row there as well as its functions.
 */
#include "nodehost/session/services.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <exception>
#include <iostream>
#include <stdexcept>

#include "nodehost/session/format.h"
#include "nodehost/session/session.h"

namespace nodehost {
namespace {

void report_failure(const char* service, const char* what) noexcept {
  std::cerr << "nodehost: " << service << ": " << what << "\n";
}

// Runs a service's work for the current session, noting the call; a host
// failure is reported and answered with `failure`.
template <typename Answer, typename Work>
[[gnu::noinline]] Answer serve_noted(const char* service, Answer failure, Work work) noexcept {
  // The session is looked up inside the try, so a lookup that throws becomes the failure answer.
  // Outside it, the exception would meet noexcept and end the process.
  try {
    Session& session = Session::current();
    session.note_service(service);
    return work(session);
  } catch (const std::exception& error) {
    report_failure(service, error.what());
  } catch (...) {
    report_failure(service, "unknown failure");
  }
  return failure;
}

// The same, with a plain session (one, and no trace kept) served at once and
// the rest out of line. A service called for every record of a log captures
// its arguments by value, so that the way out of line is a jump with them in
// registers and its own path needs no frame.
template <typename Answer, typename Work>
Answer serve(const char* service, Answer failure, Work work) noexcept {
  // A null answer means only that the quick way is closed. serve_noted then looks the session up
  // again by itself and notes the call.
  Session* session = Session::serving_plainly();
  if (session == nullptr) [[unlikely]]
    return serve_noted(service, failure, work);
  try {
    return work(*session);
  } catch (const std::exception& error) {
    report_failure(service, error.what());
  } catch (...) {
    report_failure(service, "unknown failure");
  }
  return failure;
}

// The same for a service that answers nothing.
template <typename Work>
void serve(const char* service, Work work) noexcept {
  // The other overload must have something to return, so the work is wrapped to answer 0 and that
  // answer is dropped. Success and failure therefore look the same to the plug-in.
  serve(service, 0, [&](Session& session) {
    work(session);
    return 0;
  });
}

// The values of a formatting call: a null array with a count is none to read.
bool values_there(const PrintArg* args, uint16_t count) {
  return args != nullptr || count == 0;
}

// The number in front of the text is not used. A null text logs nothing, but the call still passes
// through serve and can be noted.
void service_log(uint16_t, const char* text) noexcept {
  serve("log", [&](Session& s) {
    if (text != nullptr) s.log(text);
  });
}
uint16_t service_minutes_online() noexcept {
  return serve("minutes_online", uint16_t{0}, [](Session& s) { return s.minutes_online(); });
}
int16_t service_install_handler(uint16_t event, PexHandler handler, void*) noexcept {
  return serve("install_handler", int16_t{-1}, [&](Session& s) {
    // Hang-up is the one event accepted; any other number is refused before the session sees it.
    // The third argument is unnamed and is not handed on.
    if (handler == nullptr || event != kEventHangUp) return int16_t{-1};
    s.install_handler(event, handler);
    return int16_t{0};
  });
}
void* service_mem_alloc(uint16_t size) noexcept {
  // The cast makes Answer void*. A bare nullptr would deduce std::nullptr_t, to which the block's
  // address cannot be converted.
  return serve("mem_alloc", static_cast<void*>(nullptr),
               [&](Session& s) { return s.memory().allocate(size); });
}
void service_mem_free(void* block) noexcept {
  serve("mem_free", [&](Session& s) { s.memory().release(block); });
}

// Cuts the text to fit but answers its full length, so a caller can see that it was cut: "hello"
// into 4 bytes stores "hel" and a zero and answers 5. The size must be at least 1, since 0 - 1u
// would wrap to a huge length; the service below refuses 0 beforehand.
int16_t format_into(char* buffer, uint16_t size, const std::string& text) {
  const size_t length = std::min<size_t>(text.size(), size - 1u);
  std::memcpy(buffer, text.data(), length);
  buffer[length] = '\0';
  // Capped at 32767, so that a longer text cannot turn negative in 16 bits and pass for a failure.
  return static_cast<int16_t>(std::min<size_t>(text.size(), INT16_MAX));
}
int16_t service_format_into(char* buffer, uint16_t size, const char* format, const PrintArg* args,
                            uint16_t count) noexcept {
  return serve("format_into", int16_t{-1}, [&](Session&) {
    // All arguments are checked before any formatting, so a refused call leaves the buffer as it
    // was.
    if (buffer == nullptr || size == 0 || format == nullptr || !values_there(args, count)) {
      return int16_t{-1};
    }
    return format_into(buffer, size, format_print(format, args, count));
  });
}

int16_t service_file_exists(const char* path) noexcept {
  return serve("file_exists", int16_t{-1},
               [&](Session& s) { return path == nullptr ? int16_t{-1} : s.files().exists(path); });
}
int16_t service_file_open(const char* path, uint16_t mode) noexcept {
  return serve("file_open", int16_t{-1}, [&](Session& s) {
    // Noted before the null test and before the open, so note_opening is also handed null paths
    // and openings that then fail.
    s.note_opening(path, mode);
    return path == nullptr ? int16_t{-1} : s.files().open(path, mode);
  });
}
int16_t service_file_create(const char* path, uint16_t permission) noexcept {
  return serve("file_create", int16_t{-1}, [&](Session& s) {
    return path == nullptr ? int16_t{-1} : s.files().create(path, permission);
  });
}
int16_t service_file_open_or_create(const char* path, uint16_t mode, uint16_t permission) noexcept {
  return serve("file_open_or_create", int16_t{-1}, [&](Session& s) {
    // As in file_open, the attempt is noted whatever comes of it; file_create notes none.
    s.note_opening(path, mode);
    return path == nullptr ? int16_t{-1} : s.files().open_or_create(path, mode, permission);
  });
}
int32_t service_file_read(int16_t handle, void* buffer, uint16_t count) noexcept {
  return serve("file_read", int32_t{-1}, [=](Session& s) {
    // A null buffer is refused only when bytes are asked for; null with a count of 0 goes on to
    // the session's files.
    return buffer == nullptr && count > 0 ? -1 : s.files().read(handle, buffer, count);
  });
}
int32_t service_file_write(int16_t handle, const void* buffer, uint16_t count) noexcept {
  return serve("file_write", int32_t{-1}, [&](Session& s) {
    if (buffer == nullptr && count > 0) return -1;
    // The write comes first because note_write is given its answer and not the count asked for, so
    // it can tell a short or failed write from a full one.
    const int32_t written = s.files().write(handle, buffer, count);
    s.note_write(handle, buffer, written);
    return written;
  });
}
int32_t service_file_seek(int16_t handle, int32_t offset, uint16_t origin) noexcept {
  return serve("file_seek", int32_t{-1},
               [=](Session& s) { return s.files().seek(handle, offset, origin); });
}
int32_t service_file_length(int16_t handle) noexcept {
  return serve("file_length", int32_t{-1}, [&](Session& s) { return s.files().length(handle); });
}
int16_t service_file_close(int16_t handle) noexcept {
  return serve("file_close", int16_t{-1}, [&](Session& s) {
    // Asked before the close, while the handle still stands for the open file. The note itself
    // waits until the close has been tried, and is made whatever the close answered.
    const bool caller_log = s.claims_caller_log(handle);
    const int16_t closed = s.files().close(handle);
    if (caller_log) s.note_caller_log_closed();
    return closed;
  });
}

void service_print(const char* format, const PrintArg* args, uint16_t count) noexcept {
  serve("print", [&](Session& s) {
    // A call with a null format, or with a count but no values, prints nothing; the plug-in gets
    // no sign of it, as print has no answer.
    if (format != nullptr && values_there(args, count)) {
      print_formatted(s.output(), format, args, count);
    }
  });
}
void service_set_colour(uint8_t colour) noexcept {
  serve("set_colour", [&](Session& s) { s.output().set_colour(colour); });
}
void service_prepare_stop_test() noexcept {
  serve("prepare_stop_test", [](Session& s) { s.page_pause().prepare_stop_test(); });
}
void service_prepare_line_count() noexcept {
  serve("prepare_line_count", [](Session& s) { s.page_pause().prepare_line_count(); });
}
uint8_t service_count_line() noexcept {
  return serve("count_line", uint8_t{0}, [](Session& s) {
    // The cast keeps the lambda's type at uint8_t, the same as the failure answer, and the table's
    // callers get exactly 0 or 1.
    return static_cast<uint8_t>(s.page_pause().count_line() ? 1 : 0);
  });
}
uint8_t service_stop_requested() noexcept {
  return serve("stop_requested", uint8_t{0}, [](Session& s) {
    return static_cast<uint8_t>(s.page_pause().stop_requested() ? 1 : 0);
  });
}
void service_pause(uint32_t count) noexcept {
  serve("pause", [&](Session& s) { s.pause(count); });
}

// An interrupt the host cannot serve leaves the registers as they went in.
void service_interrupt(uint16_t number, const RegisterBlock* in, RegisterBlock* out) noexcept {
  if (in == nullptr || out == nullptr) return;
  // The work is done on a copy, so in and out may be the same block, and out is written only once
  // the call is over. A null block returns above, before serve, and so is not noted.
  RegisterBlock registers = *in;
  serve("interrupt", [&](Session& s) { s.interrupt(number, registers); });
  *out = registers;
}
void service_dos_call(const RegisterBlock* in, RegisterBlock* out) noexcept {
  if (in == nullptr || out == nullptr) return;
  RegisterBlock registers = *in;
  // DOS functions are interrupt 21h, so this shares the session's interrupt path but is noted
  // under its own name.
  serve("dos_call", [&](Session& s) { s.interrupt(0x21, registers); });
  *out = registers;
}

int16_t service_str_compare(const char* a, const char* b) noexcept {
  return serve("str_compare", int16_t{-1}, [&](Session&) {
    if (a == nullptr || b == nullptr) return int16_t{-1};
    const int order = std::strcmp(a, b);
    // strcmp promises only the sign of its answer, and narrowing an int to 16 bits could lose it
    // (65536 would become 0), so the order is folded to -1, 0 or 1 first. Bytes compare as
    // unsigned, which puts CP437 characters above 127 after all ASCII ones.
    return static_cast<int16_t>(order < 0 ? -1 : order > 0 ? 1 : 0);
  });
}
int16_t service_is_digit(int16_t c) noexcept {
  // Compared directly instead of with isdigit, which depends on its argument being an unsigned
  // char value or EOF; here any 16-bit number may come in, negative ones too.
  return serve("is_digit", int16_t{0},
               [&](Session&) { return static_cast<int16_t>(c >= '0' && c <= '9' ? 1 : 0); });
}

// The leading decimal digits, up to the first other character; the value wraps
// at 16 bits. No blank is skipped and no sign read, so " 4" and "-4" are 0.
int16_t service_decimal_value(const char* text) noexcept {
  return serve("decimal_value", int16_t{0}, [&](Session&) {
    uint16_t value = 0;
    if (text == nullptr) return int16_t{0};
    for (; *text >= '0' && *text <= '9'; ++text) {
      // The product is computed as int, at most 655359, and then cut to 16 bits: "65537" reaches
      // 6553, then 65537, and is kept as 1. The answer is signed, so "40000" comes out as -25536.
      value = static_cast<uint16_t>(value * 10 + (*text - '0'));
    }
    return static_cast<int16_t>(value);
  });
}

// Every entry named, so two entries of the same type cannot be swapped unseen.
const HostServices kServices = {
    .version = kHostServicesVersion,
    .size = sizeof(HostServices),
    .log = service_log,
    .minutes_online = service_minutes_online,
    .install_handler = service_install_handler,
    .mem_alloc = service_mem_alloc,
    .mem_free = service_mem_free,
    .format_into = service_format_into,
    .file_exists = service_file_exists,
    .file_open = service_file_open,
    .file_create = service_file_create,
    .file_open_or_create = service_file_open_or_create,
    .file_read = service_file_read,
    .file_write = service_file_write,
    .file_seek = service_file_seek,
    .file_length = service_file_length,
    .file_close = service_file_close,
    .print = service_print,
    .set_colour = service_set_colour,
    .prepare_stop_test = service_prepare_stop_test,
    .prepare_line_count = service_prepare_line_count,
    .count_line = service_count_line,
    .stop_requested = service_stop_requested,
    .pause = service_pause,
    .interrupt = service_interrupt,
    .dos_call = service_dos_call,
    .str_compare = service_str_compare,
    .is_digit = service_is_digit,
    .decimal_value = service_decimal_value,
};

// Each version's promise; a version that adds services grows its size.
constexpr uint32_t kSizeThroughDecimalValue =
    offsetof(HostServices, decimal_value) + sizeof(HostServices::decimal_value);
// Row i holds version i + 1, which the lookups by version - 1 rely on. Both rows have the same
// size because version 2 changed how handler answers are treated and added no service. The array's
// length follows kHostServicesVersion, so raising that without adding a row leaves a zeroed last
// row, and the asserts below stop the build.
constexpr std::array<ServicesContract, kHostServicesVersion> kContracts = {{
    {.version = 1, .size = kSizeThroughDecimalValue, .heeds_handler_answer = false},
    {.version = 2, .size = kSizeThroughDecimalValue, .heeds_handler_answer = true},
}};
static_assert(kContracts.front().version == kHostServicesFirstVersion);
static_assert(kContracts.back().size == sizeof(HostServices),
              "the newest version's table is the whole table");
// Together with the assert on the first row, steps of exactly 1 fix each version's place in the
// array. Equal sizes pass, since a version may change behaviour alone.
constexpr bool each_version_grows_on_the_last() {
  for (size_t i = 1; i < kContracts.size(); ++i) {
    if (kContracts[i].version != kContracts[i - 1].version + 1) return false;
    if (kContracts[i].size < kContracts[i - 1].size) return false;
  }
  return true;
}
static_assert(each_version_grows_on_the_last(), "versions in order, a later table never smaller");

}  // namespace

bool served_version(uint32_t version) {
  return version >= kHostServicesFirstVersion && version <= kHostServicesVersion;
}

const ServicesContract& services_contract(uint32_t version) {
  // Version 0 must be stopped here, as version - 1 would wrap round to a huge index.
  if (!served_version(version)) throw std::out_of_range("no services table of that version");
  return kContracts[version - 1];
}

// Each version's table holds its own version and size; the services beyond
// its size are there but not promised to it.
const HostServices& services_table(uint32_t version) {
  // Built once, on the first call, and kept until the program ends, so the reference handed to a
  // module stays good across sessions.
  static const std::array<HostServices, kHostServicesVersion> tables = [] {
    std::array<HostServices, kHostServicesVersion> all{};
    for (const ServicesContract& contract : kContracts) {
      HostServices& table = all[contract.version - 1];
      // The whole master table is copied first and the two fields are set after it; the other way
      // round, the copy would overwrite them.
      table = kServices;
      table.version = contract.version;
      table.size = contract.size;
    }
    return all;
  }();
  // Called only for its throw: a version that is not served, such as 3 when the newest is 2, must
  // not reach the index below.
  services_contract(version);
  return tables[version - 1];
}

}  // namespace nodehost

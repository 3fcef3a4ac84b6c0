/*
 * Calls the host's services through the plain C table, as a plug-in does, and checks the trace of
 * names, the numbers read from text and the failure answers. Two tests build a Session over a
 * temporary folder, and it becomes the session the table serves. The last test builds none and
 * needs none left current, which holds because each Session ends with its own test.
 */
#include "nodehost/session/services.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "host/abi/entry.h"
#include "nodehost/session/session.h"
#include "tests/session_config.h"
#include "tests/temp_dir.h"

namespace nodehost {
namespace {

// Gives install_handler something to install; no test here raises the event, so it is not run.
uint16_t no_handler() {
  return kPexDone;
}

TEST(ServicesTest, TheTraceNotesEveryService) {
  testing_support::TempDir dir;
  // Declared before the session, so it outlives it: the session keeps a pointer and appends
  // through it at each service call.
  std::vector<std::string> trace;
  SessionConfig config = testing_support::session_config(dir.path());
  config.service_trace = &trace;
  Session session(config);
  const HostServices& s = services_table();
  EXPECT_EQ(s.version, uint32_t{kHostServicesVersion});
  EXPECT_EQ(s.size, sizeof(HostServices));
  char buffer[16];
  RegisterBlock registers{};
  s.log(0, "traced");
  s.minutes_online();
  s.install_handler(kEventHangUp, no_handler, nullptr);
  s.mem_free(s.mem_alloc(8));
  s.format_into(buffer, sizeof buffer, "x", nullptr, 0);
  s.file_exists("C:\\BBS\\X");
  s.file_close(s.file_create("C:\\BBS\\X", kCreateWritable));
  s.file_close(s.file_open("C:\\BBS\\X", kOpenReadDenyNone));
  const int16_t handle = s.file_open_or_create("C:\\BBS\\X", kOpenWriteDenyWrite, kCreateWritable);
  s.file_write(handle, "a", 1);
  s.file_seek(handle, 0, kSeekStart);
  s.file_read(handle, buffer, 1);
  s.file_length(handle);
  s.file_close(handle);
  s.print("x", nullptr, 0);
  s.set_colour(3);
  s.prepare_stop_test();
  s.prepare_line_count();
  s.count_line();
  s.stop_requested();
  s.pause(0);
  s.interrupt(0x10, &registers, &registers);
  s.dos_call(&registers, &registers);
  s.str_compare("a", "a");
  s.is_digit('4');
  s.decimal_value("4");
  // file_close stands three times, once for each handle opened above. dos_call brings no interrupt
  // entry with it: a service that worked through another traced one would add a name and fail
  // here.
  const std::vector<std::string> expected = {
      "log",         "minutes_online",    "install_handler",
      "mem_alloc",   "mem_free",          "format_into",
      "file_exists", "file_create",       "file_close",
      "file_open",   "file_close",        "file_open_or_create",
      "file_write",  "file_seek",         "file_read",
      "file_length", "file_close",        "print",
      "set_colour",  "prepare_stop_test", "prepare_line_count",
      "count_line",  "stop_requested",    "pause",
      "interrupt",   "dos_call",          "str_compare",
      "is_digit",    "decimal_value"};
  EXPECT_EQ(trace, expected);
}

TEST(ServicesTest, DecimalValueReadsTheLeadingDigitsInSixteenBits) {
  testing_support::TempDir dir;
  Session session(testing_support::session_config(dir.path()));
  struct Case {
    const char* text;
    int16_t value;
  };
  // The value is cut to 16 bits and read as signed: 70000 - 65536 = 4464, and 65535 gives -1. A
  // space or sign in front is no digit, so the answer is 0; text after the digits just ends the
  // number.
  const Case cases[] = {{"4", 4},      {"327", 327},      {" 4", 0},       {"+4", 0},
                        {"-4", 0},     {"12x", 12},       {"70000", 4464}, {"", 0},
                        {"65535", -1}, {"32768", -32768}, {"007", 7},      {"4 5", 4}};
  for (const Case& c : cases) {
    EXPECT_EQ(services_table().decimal_value(c.text), c.value) << '"' << c.text << '"';
  }
}

// Outside a session every service fails as it fails anyway, with one line on
// stderr, and nothing is thrown into the plug-in.
TEST(ServicesTest, AServiceCalledOutsideASessionAnswersFailure) {
  const HostServices& s = services_table();
  // interrupt returns nothing, so its failure shows in dx: the block goes in and out, and 0x2222
  // has to come back unchanged.
  RegisterBlock registers{0x0300, 0, 0x1111, 0x2222, {}};
  char buffer[8];
  struct Case {
    const char* service;
    std::function<long()> call;
    long failure;
  };
  const Case cases[] = {
      {"log",
       [&] {
         s.log(0, "lost");
         return 0L;
       },
       0},
      {"mem_alloc", [&] { return s.mem_alloc(8) == nullptr ? 0L : 1L; }, 0},
      {"install_handler",
       [&] { return long{s.install_handler(kEventHangUp, no_handler, nullptr)}; }, -1},
      {"format_into", [&] { return long{s.format_into(buffer, 8, "x", nullptr, 0)}; }, -1},
      {"file_open", [&] { return long{s.file_open("C:\\BBS\\X", kOpenReadDenyNone)}; }, -1},
      {"file_read", [&] { return long{s.file_read(5, buffer, 1)}; }, -1},
      {"count_line", [&] { return long{s.count_line()}; }, 0},
      {"is_digit", [&] { return long{s.is_digit('4')}; }, 0},
      {"decimal_value", [&] { return long{s.decimal_value("4")}; }, 0},
      {"interrupt",
       [&] {
         s.interrupt(0x10, &registers, &registers);
         return long{registers.dx};
       },
       0x2222},
  };
  for (const Case& c : cases) {
    // Captured anew for each case, so a line is matched to the service that wrote it, and a
    // missing or second line fails.
    testing::internal::CaptureStderr();
    EXPECT_EQ(c.call(), c.failure) << c.service;
    EXPECT_EQ(
        testing::internal::GetCapturedStderr(),
        std::string("nodehost: ") + c.service + ": a host service was called outside a session\n");
  }
}

}  // namespace
}  // namespace nodehost

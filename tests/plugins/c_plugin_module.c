/* A plug-in written in C, as a plug-in writer in C writes one: it includes
 * every header of host/abi/, checks the table it is handed, calls each
 * service once (and each with a null text, buffer or block where it takes
 * one), writes what the services answered to the host's log, and stays loaded
 * for its hang-up handler, which appends the minutes on line to its file and
 * asks to stay installed once, to be called at the next hang-up too.
 *
 * Built twice: for this header's version, and with PLUGIN_VERSION=1 for the
 * first one. */
#include <stddef.h>

#include "host/abi/bytes.h"
#include "host/abi/entry.h"
#include "host/abi/registers.h"
#include "host/abi/services.h"
#include "host/abi/user_record.h"
#include "host/abi/variables.h"

#ifndef PLUGIN_VERSION
#define PLUGIN_VERSION kHostServicesVersion
#endif

static const HostServices* host;
static char path[80];
static int hang_ups;

/* One log line: the name of a call and what it answered. */
static void report(const char* call, long answer) {
  const PrintArg args[] = {{.kind = kPrintText, .text = call},
                           {.kind = kPrintNumber, .number = (int32_t)answer}};
  char line[80];
  host->format_into(line, sizeof line, "%s %ld", args, 2);
  host->log(0, line);
}

static uint16_t on_hang_up(void) {
  const int16_t handle = host->file_open_or_create(path, kOpenWriteDenyWrite, kCreateWritable);
  host->file_seek(handle, 0, kSeekEnd);
  const PrintArg minutes = {.kind = kPrintNumber, .number = host->minutes_online()};
  char line[16];
  const int16_t length = host->format_into(line, sizeof line, " %d", &minutes, 1);
  report("hang-up file_write", host->file_write(handle, line, (uint16_t)length));
  host->file_close(handle);
  return ++hang_ups == 1 ? kPexStayLoaded : kPexDone;
}

static void call_the_file_services(void) {
  report("file_exists(NULL)", host->file_exists(NULL));
  report("file_open(NULL)", host->file_open(NULL, kOpenReadDenyNone));
  report("file_create(NULL)", host->file_create(NULL, kCreateWritable));
  report("file_open_or_create(NULL)",
         host->file_open_or_create(NULL, kOpenWriteDenyWrite, kCreateWritable));
  report("file_read(handle 99)", host->file_read(99, path, 1));
  report("file_close(handle 99)", host->file_close(99));

  const int16_t created = host->file_create(path, kCreateWritable);
  report("file_write(NULL)", host->file_write(created, NULL, 1));
  report("file_write", host->file_write(created, "C11", 3));
  report("file_write(NULL, 0)", host->file_write(created, NULL, 0));
  host->file_close(created);
  report("file_exists", host->file_exists(path));
  const int16_t opened = host->file_open(path, kOpenReadDenyNone);
  char back[4] = {0};
  report("file_seek", host->file_seek(opened, 1, kSeekStart));
  report("file_read(NULL)", host->file_read(opened, NULL, 1));
  report("file_read", host->file_read(opened, back, 2));
  report("read back 11", back[0] == '1' && back[1] == '1');
  report("file_length", host->file_length(opened));
  report("file_close", host->file_close(opened));
}

static void call_the_screen_services(void) {
  const PrintArg name = {.kind = kPrintText, .text = "C"};
  host->print(NULL, NULL, 0);
  host->print("%s\x0a", NULL, 1);
  host->set_colour(3);
  host->print("Hello from %s\x0a", &name, 1);
  host->prepare_stop_test();
  host->prepare_line_count();
  report("count_line", host->count_line());
  report("stop_requested", host->stop_requested());
  host->pause(0);
}

static void call_the_machine_services(void) {
  RegisterBlock registers = {.ax = 0x3000};
  host->dos_call(&registers, &registers);
  report("dos_call 30h al", registers.ax & 0xFF);
  registers.ax = 0x0200; /* the local screen's cursor to row 5, column 9 */
  registers.dx = 0x0509;
  host->interrupt(0x10, &registers, &registers);
  registers.ax = 0x0300;
  registers.dx = 0;
  host->interrupt(0x10, &registers, &registers);
  report("interrupt 10h/03h dx", registers.dx);
  host->interrupt(0x10, NULL, &registers);
  host->dos_call(&registers, NULL);
  void* block = host->mem_alloc(16);
  report("mem_alloc", block != NULL);
  host->mem_free(block);
  host->mem_free(block);
  host->mem_free(NULL);
}

static void call_the_text_services(void) {
  report("str_compare", host->str_compare("C11", "C11"));
  report("str_compare(NULL)", host->str_compare(NULL, "C11"));
  report("is_digit", host->is_digit('7'));
  report("decimal_value", host->decimal_value("1989"));
  report("decimal_value(NULL)", host->decimal_value(NULL));
  char line[8] = "kept";
  report("format_into(NULL format)", host->format_into(line, sizeof line, NULL, NULL, 0));
  report("format_into(NULL buffer)", host->format_into(NULL, 8, "x", NULL, 0));
  report("format_into(NULL args)", host->format_into(line, sizeof line, "%d", NULL, 1));
  host->log(0, NULL);
}

/* The table covers every service this plug-in calls, and is no newer than it. */
static int table_known(const HostServices* services) {
  return services != NULL && services->version <= PLUGIN_VERSION &&
         services->size >= offsetof(HostServices, decimal_value) + sizeof services->decimal_value;
}

static uint16_t start(const HostServices* services, HostVariables* variables, int16_t argc,
                      char** argv) {
  if (!table_known(services)) return kPexDone;
  host = services;
  report("table version", (long)services->version);
  report("table size", (long)services->size);
  report("argc", argc);
  host->log(0, argv[0]);
  report("node", variables->node_number);
  report("user word", pex_load_le16(variables->user_record + kUserWord));
  report("minutes_online", host->minutes_online());
  const PrintArg dir = {.kind = kPrintText, .text = variables->system_dir};
  host->format_into(path, sizeof path, "%sC.TXT", &dir, 1);

  call_the_file_services();
  call_the_screen_services();
  call_the_machine_services();
  call_the_text_services();

  report("install_handler(NULL)", host->install_handler(kEventHangUp, NULL, NULL));
  report("install_handler(event 99)", host->install_handler(99, on_hang_up, NULL));
  report("install_handler", host->install_handler(kEventHangUp, on_hang_up, NULL));
  return kPexStayLoaded;
}

__attribute__((visibility("default")))
const PexEntry pex_entry = {.abi_version = PLUGIN_VERSION, .start = start};

// The last-callers viewer. Started from a menu entry, it names the node's
// multitasker on the local screen, reads the caller log (BINLOG.WYX, else the
// host's BINLOG.PB) newest first, writes the node's activity file, and shows
// one day's calls to the caller as a 79-column colour table with totals.
//
// Arguments: argument 1 is the node selector (0: every node). From argument 2
// on: ONE, TWO or THREE (the day one to three days back), a number (the most
// records kept), "/N" with one further character and a node number (only that
// node's records are kept); "L" at the start of the last argument keeps local
// logons.
#pragma once

#include <cstddef>
#include <cstdint>

#include "calllog/call_record.h"

namespace callview {

// Most records the buffer holds: its size is a 16-bit count of bytes.
inline constexpr int16_t kMostRecords = 327;
inline constexpr uint16_t kLogPathSize = 80;       // 79 characters and the NUL
inline constexpr uint16_t kScratchPathSize = 100;  // 99 characters and the NUL

struct ViewerOptions {
  int16_t node_selector = 0;
  int16_t days_back = 0;
  int16_t record_limit = 200;
  int16_t node_filter = 0;
  bool show_local = false;
  char log_path[kLogPathSize] = {};
};

struct CallTotals {
  int16_t call_count = 0;
  int16_t minutes_total = 0;
  uint16_t kb_up_total = 0;
  uint16_t kb_down_total = 0;
};

// The kept records, newest first, in one block of the host's memory.
struct RecordBuffer {
  uint8_t* bytes = nullptr;
  int16_t kept = 0;
  calllog::CallRecord record(int16_t k) const {
    return calllog::from_bytes(bytes + ptrdiff_t{calllog::kRecordSize} * k);
  }
};

void viewer_main(int16_t argc, char** argv);

// Sets the log path: BINLOG.WYX in the system directory when it exists, else
// BINLOG.PB. Leaves it empty when the system directory is too long for it.
void choose_log(ViewerOptions& options, char* scratch);
// Reads the arguments into the options; the last argument is also the local switch.
void scan_options(ViewerOptions& options, int16_t argc, char** argv);

// Opens the log and keeps the records of the day window, newest first. Answers
// an empty buffer (null bytes) when the log cannot be opened; without memory
// for the buffer it logs so and ends the run.
RecordBuffer load_records(const ViewerOptions& options);

void write_activity_file(char* scratch);
// Prepares the host's stop test and line count, writes the activity file, and
// prints the cleared table head.
void show_table_head(char* scratch);
void show_caller_rows(const RecordBuffer& records, int16_t days_back, int16_t node_selector,
                      CallTotals& totals);
int16_t minutes_on_line(const calllog::CallRecord& record);
void print_caller_row(const calllog::CallRecord& record, int16_t minutes);
void show_totals_footer(const CallTotals& totals);

}  // namespace callview

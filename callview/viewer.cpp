#include "callview/viewer.h"

#include <cstring>

#include "callview/notice/notice.h"
#include "host/plugin.h"

namespace callview {
namespace {

// Copies the system directory and the file name into the log path, or leaves
// the path empty when the two do not fit.
void set_log_path(ViewerOptions& options, const char* file_name) {
  const char* dir = host::variables().system_dir;
  const size_t dir_length = std::strlen(dir);
  const size_t name_length = std::strlen(file_name);
  if (dir_length + name_length >= sizeof options.log_path) {
    options.log_path[0] = '\0';
    return;
  }
  std::memcpy(options.log_path, dir, dir_length);
  std::memcpy(options.log_path + dir_length, file_name, name_length + 1);
}

int16_t days_back_of(const char* arg) {
  if (host_str_compare(arg, "ONE") == 0) return 1;
  if (host_str_compare(arg, "TWO") == 0) return 2;
  if (host_str_compare(arg, "THREE") == 0) return 3;
  return -1;
}

// A limit the 16-bit buffer cannot hold is held to what it can; 0 or less keeps nothing.
int16_t bounded_limit(int16_t limit) {
  return limit < 0 ? 0 : limit > kMostRecords ? kMostRecords : limit;
}

}  // namespace

void choose_log(ViewerOptions& options, char* scratch) {
  const int16_t length = host_format(scratch, kScratchPathSize, "%s%s",
                                     host::variables().system_dir, calllog::kRecorderLogName);
  const bool wyx = length < kScratchPathSize && host_file_exists(scratch) == 0;
  set_log_path(options, wyx ? calllog::kRecorderLogName : calllog::kHostLogName);
}

void scan_options(ViewerOptions& options, int16_t argc, char** argv) {
  if (argc < 2) {
    return;  // no node selector: every node, and no local switch
  }
  options.node_selector = host_decimal_value(argv[1]);
  for (int16_t i = 2; i < argc; ++i) {
    const char* arg = argv[i];
    const int16_t days = days_back_of(arg);
    if (days >= 0) {
      options.days_back = days;
    }
    if (host_is_digit(arg[0])) {
      options.record_limit = bounded_limit(host_decimal_value(arg));
    }
    if (arg[0] == '/' && arg[1] == 'N' && std::strlen(arg) > 3) {
      options.node_filter = host_decimal_value(arg + 3);
    }
  }
  options.show_local = argv[argc - 1][0] == 'L';
}

void viewer_main(int16_t argc, char** argv) {
  CallTotals totals;
  ViewerOptions options;
  char scratch[kScratchPathSize] = {};
  detect_multitasker();
  show_multitasker_notice();
  choose_log(options, scratch);
  scan_options(options, argc, argv);
  const RecordBuffer records = load_records(options);
  if (records.bytes == nullptr) {
    return;
  }
  show_table_head(scratch);
  show_caller_rows(records, options.days_back, options.node_selector, totals);
  show_totals_footer(totals);
  host_free(records.bytes);
}

}  // namespace callview

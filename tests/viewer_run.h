// A whole viewer run in this process, as `nodehost view` makes it, with what a
// test needs to look at afterwards: the caller's screen in the cells form, the
// local screen, the host's memory and log.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "calllog/call_record.h"
#include "nodehost/caller/output_form.h"
#include "nodehost/dos/dos_files.h"
#include "nodehost/dos/multitasker.h"

namespace testing_support {

struct ViewerRun {
  std::vector<std::string> args;  // argv[1..]
  uint16_t node = 1;
  std::string date = "2026-03-12";
  int page_length = 0;
  std::string keys;
  nodehost::Multitasker multitasker = nodehost::Multitasker::None;
  std::optional<uint32_t> memory_limit;
  nodehost::OutputForm form = nodehost::OutputForm::Cells;
  std::string dos_dir = "C:\\BBS\\";
  std::optional<std::array<uint8_t, 3>> date_bytes;   // the host's date as raw bytes
  nodehost::FileFaults faults;                        // the file layer's fault seam
  int refuse_memory_request = 0;                      // 0: none
  std::vector<std::string>* service_trace = nullptr;  // every service called, in order
};

struct ViewerResult {
  std::string screen;  // the caller's screen in the chosen form
  size_t blocks_left = 0;
  size_t handles_left = 0;
  int file_operations = 0;   // counted by the fault seam
  std::string local_screen;  // the local-screen file: snapshots at the pause and the end
  std::string host_log;
};

ViewerResult run_viewer(const std::filesystem::path& sysdir, const ViewerRun& run);

// A record as the recorder writes them, for 12 March: logon at hour:minute,
// `minutes` on line.
calllog::CallRecord call_on(uint8_t day, uint8_t hour, uint8_t minute, uint16_t minutes,
                            uint16_t node, int32_t baud, const char* name, const char* location);

void write_log(const std::filesystem::path& file, const std::vector<calllog::CallRecord>& records);

}  // namespace testing_support

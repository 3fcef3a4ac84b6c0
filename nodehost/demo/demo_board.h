// The demo board: a system folder for four nodes with a few dozen calls over
// its today and the three days before (local logons, long names and
// locations, every speed class, a call over midnight, a caller whose download
// total fell, an alias caller), planned from a seed so that the same seed,
// date and time plan the same calls; the host's own BINLOG.PB of them; and the
// folder made ready for it without touching anything a demo did not make.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "calllog/call_record.h"
#include "nodehost/session/clock.h"

namespace nodehost {

struct DemoCaller {
  const char* name;  // UTF-8, every character one CP437 has
  const char* alias;
  const char* location;
};

// One call of the demo, as the recorder is to record it.
struct DemoCall {
  Clock logon;
  uint16_t minutes;
  uint16_t node;
  int32_t baud;
  const DemoCaller* caller;
  int32_t download;
  int32_t upload;
  uint16_t yells;
  bool by_alias;
  Clock hang_up() const { return logon + std::chrono::minutes(minutes); }
};

// The demo's clock: its today (YYYY-MM-DD, empty for today) at its time of
// day (HH:MM, empty for now).
Clock demo_clock(const std::string& date, const std::string& time);

// The calls of the demo whose clock is `clock`, in the order they hang up:
// every one over before the clock, each node and each caller in one call at
// a time.
std::vector<DemoCall> plan_demo_calls(Clock clock, uint32_t seed);

// The host's own record of a call, which knows nothing of kilobytes or yells.
calllog::CallRecord host_record(const DemoCall& call);

// Writes the host's own caller log of the calls into the folder.
void write_host_log(const std::filesystem::path& sysdir, const std::vector<DemoCall>& calls);

// Makes the folder ready for a demo: a new or empty one, or one that holds an
// earlier demo and nothing else when `fresh` asks to build it anew (that demo
// removed); throws HostError, touching nothing, for any other.
void prepare_demo_folder(const std::filesystem::path& sysdir, bool fresh);

}  // namespace nodehost

// How long one hang-up of the recorder holds the caller log: the handler's
// whole run (restore the guarded word, open, seek, write, close, log line),
// against a log that grows by one record each time, as on a busy board.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "calllog/call_record.h"
#include "nodehost/session/plugin_module.h"
#include "nodehost/session/session.h"

namespace {

std::filesystem::path temp_folder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "hangup-bench-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) std::abort();
  return pattern;
}

void BM_HangUpHoldsTheLog(benchmark::State& state) {
  const std::filesystem::path dir = temp_folder();
  nodehost::SessionConfig config;
  config.sysdir = dir;
  config.host_log = dir / "NODEHOST.LOG";
  config.logon = std::chrono::sys_days{std::chrono::year{2026} / 3 / 12};
  config.baud = 28800;
  nodehost::Session session(config);
  nodehost::PluginModule recorder(nodehost::find_module("callrec.so"));
  for (auto _ : state) {
    recorder.start(session, {"CALLREC"});
    const auto begin = std::chrono::steady_clock::now();
    session.raise_event(kEventHangUp);
    const auto end = std::chrono::steady_clock::now();
    state.SetIterationTime(std::chrono::duration<double>(end - begin).count());
  }
  const auto log_length = std::filesystem::file_size(dir / calllog::kRecorderLogName);
  state.counters["log_records"] = calllog::record_count(static_cast<int32_t>(log_length));
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_HangUpHoldsTheLog)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

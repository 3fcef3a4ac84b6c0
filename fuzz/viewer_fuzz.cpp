// A whole viewer run over an arbitrary caller log, arbitrary arguments and an
// arbitrary host date. Input: three date bytes (day, month, year), an argument
// count byte, then each argument as a length byte and its bytes, then the log.
// Every block of memory the run takes must come back.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "callview/viewer.h"
#include "host/plugin.h"
#include "nodehost/session/session.h"

namespace {

const std::filesystem::path& folder() {
  static const std::filesystem::path dir = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "viewer-fuzz-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    return std::filesystem::path(pattern);
  }();
  return dir;
}

struct Input {
  std::array<uint8_t, 3> date{12, 3, 126};
  std::vector<std::string> args{"CALLVIEW"};
  std::string log;
};

Input parse(const uint8_t* data, size_t size) {
  Input in;
  size_t at = 0;
  for (size_t i = 0; i < 3 && at < size; ++i)
    in.date[i] = data[at++];
  const size_t count = at < size ? data[at++] % 8 : 0;
  for (size_t i = 0; i < count && at < size; ++i) {
    const size_t wanted = data[at++];
    const size_t length = std::min(wanted, size - at);
    std::string arg(reinterpret_cast<const char*>(data + at), length);
    arg = arg.substr(0, arg.find('\0'));
    in.args.push_back(arg);
    at += length;
  }
  in.log.assign(reinterpret_cast<const char*>(data + at), size - at);
  return in;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in = parse(data, size);
  std::ofstream(folder() / "BINLOG.WYX", std::ios::binary | std::ios::trunc) << in.log;
  std::ostringstream screen;
  nodehost::SessionConfig config;
  config.sysdir = folder();
  config.host_log = folder() / "NODEHOST.LOG";
  config.logon = std::chrono::sys_days{std::chrono::year{2026} / 3 / 12};
  config.output_form = nodehost::OutputForm::Cells;
  config.caller_out = &screen;
  config.pause_unit = std::chrono::milliseconds(0);
  nodehost::Session session(config);
  session.set_date_bytes(in.date);
  std::vector<char*> argv;
  for (auto& arg : in.args)
    argv.push_back(arg.data());
  argv.push_back(nullptr);
  host::run_plugin_frame(session.services(), session.variables(),
                         static_cast<int16_t>(in.args.size()), argv.data(), callview::viewer_main);
  session.finish_run();
  if (session.memory().blocks_in_use() != 0) std::abort();  // a block never given back
  return 0;
}

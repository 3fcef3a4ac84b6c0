// One call on one node as the host lives it: at the logon the caller's user
// record is filled and the recorder started; while the caller is on line the
// call changes the totals, the yells and the minutes; at the hang-up the
// host raises the hang-up event, which runs the recorder's handler.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "nodehost/session/plugin_module.h"
#include "nodehost/session/session.h"

namespace nodehost {

// The caller as the user record holds them at the logon. A call takes its
// texts as CP437 that fit their fields.
struct CallerAtLogon {
  std::string name = "Sysop";
  std::string alias;
  std::string location;
  std::string user_text;
  uint16_t user_word = 0;
  uint32_t user_flags = 0;
  uint32_t kb_down_total = 0;
  uint32_t kb_up_total = 0;
  uint16_t guarded = 0;  // the guarded word at 0x230
};

// The most minutes on line a record holds: the reader takes its duration
// modulo a day.
inline constexpr uint16_t kMostMinutesOnLine = 24 * 60 - 1;

// What the call left behind at the hang-up.
struct CallAtHangUp {
  uint16_t minutes = 0;
  uint32_t kb_down_total = 0;
  uint32_t kb_up_total = 0;
  uint16_t yells = 0;
  std::optional<uint16_t> guarded;  // the guarded word's value during the call; unset: unchanged
};

class RecordedCall {
 public:
  // The logon: a session for the call and the recorder started under argv[0]
  // (CP437 texts). Throws HostError when the module cannot be used.
  RecordedCall(const SessionConfig& config, const CallerAtLogon& caller,
               const std::filesystem::path& module, const std::vector<std::string>& argv);

  Session& session() { return session_; }
  // True while the recorder stays loaded for the hang-up.
  bool recorder_waiting() const { return waiting_; }
  // The hang-up: the call's end values go into the user record and the
  // variables, then the hang-up event is raised.
  void hang_up(const CallAtHangUp& end);

 private:
  Session session_;
  PluginModule recorder_;
  bool waiting_ = false;
};

}  // namespace nodehost

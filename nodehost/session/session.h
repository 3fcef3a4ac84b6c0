// One node's host for the length of one call or one run: the services table
// and the variables a plug-in gets, the caller's user record, the node's files,
// memory and log, the host's clock, and the handlers plug-ins installed.
//
// The services are plain C functions, as the plug-ins call them without a
// context; they serve the one session that is current in the process.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/abi/services.h"
#include "host/abi/user_record.h"
#include "host/abi/variables.h"
#include "nodehost/caller/caller_output.h"
#include "nodehost/caller/page_pause.h"
#include "nodehost/dos/dos_files.h"
#include "nodehost/dos/dos_path.h"
#include "nodehost/dos/local_screen.h"
#include "nodehost/dos/multitasker.h"
#include "nodehost/session/host_log.h"
#include "nodehost/session/host_memory.h"

namespace nodehost {

struct SessionConfig {
  std::filesystem::path sysdir;       // the folder the system directory is mounted on
  std::string dos_dir = "C:\\BBS\\";  // the system directory as the plug-ins see it
  std::filesystem::path host_log;     // the host's log file; empty: NODEHOST.LOG in sysdir
  uint16_t node = 1;
  Clock logon{};                          // the host's clock at the caller's logon
  bool log_stamped_when_written = false;  // host-log lines by the wall clock, not now()
  int32_t baud = 0;
  std::chrono::milliseconds share_retry{10000};
  bool read_only = false;  // every create and write of a plug-in fails
  std::optional<uint32_t> memory_limit;

  OutputForm output_form = OutputForm::Text;
  std::ostream* caller_out = nullptr;       // the caller's screen; null drops what is printed
  std::string page_title = "Last callers";  // the html form's page title
  PageLength page_length;                   // lines per page; 0 never pauses
  KeySource* keys = nullptr;                // the caller's keys; null: the caller presses none
  Multitasker multitasker = Multitasker::None;
  std::chrono::milliseconds pause_unit{1};  // how long one count of host_pause lasts
  std::filesystem::path local_screen_file;  // where the local screen is shown; empty: nowhere
  std::vector<std::string>* service_trace = nullptr;  // every service called, in order
};

class Session {
 public:
  explicit Session(const SessionConfig& config);  // becomes the current session
  ~Session();                                     // the session it followed is current again
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // The session the services serve; a service called outside one is a host bug.
  static Session& current() {
    if (current_ == nullptr) [[unlikely]]
      no_session();
    return *current_;
  }
  // The current session when the services need no more than to serve: there
  // is one and no trace of the calls is kept; else null.
  static Session* serving_plainly() {
    return current_ != nullptr && current_->config_.service_trace == nullptr ? current_ : nullptr;
  }

  const HostServices* services() const;
  HostVariables* variables() { return &variables_; }
  uint8_t* user_record() { return user_.data(); }
  DosFiles& files() { return files_; }
  HostMemory& memory() { return memory_; }
  const DosMount& mount() const { return mount_; }
  CallerOutput& output() { return output_; }
  PagePause& page_pause() { return page_pause_; }
  LocalScreen& local_screen() { return screen_; }

  void interrupt(uint16_t number, RegisterBlock& registers);
  void note_service(const char* service) {
    if (config_.service_trace != nullptr) record_service(service);
  }
  // host_pause: sends the caller's output, shows the local screen, then waits
  // `count` pause units.
  void pause(uint32_t count);
  // The end of a run: the caller's screen closed, the local screen shown.
  void finish_run();

  // The host's clock: the logon time plus the minutes on line.
  Clock now() const;
  uint16_t minutes_online() const { return minutes_online_; }
  void set_minutes_online(uint16_t minutes) { minutes_online_ = minutes; }
  void set_yell_count(uint16_t yells) { variables_.yell_count = yells; }
  // The host's date bytes as they stand, for a host whose date is odd (day 0, month 13).
  void set_date_bytes(const std::array<uint8_t, 3>& date) { date_ = date; }

  void log(std::string_view cp437_text);

  // Called when a write put a whole record into the caller log, at a
  // record's place, through an open that denies others writing, while that
  // open still holds its claim: the record's place in the log (from 0) and
  // its bytes.
  using RecordAppended = std::function<void(uint32_t index, std::span<const uint8_t> record)>;
  void on_record_appended(RecordAppended appended) { record_appended_ = std::move(appended); }
  // Called when such an open of the caller log is about to be made (before
  // it waits for its claim), and when one was closed (the claim has gone).
  void on_caller_log_opening(std::function<void()> opening) { log_opening_ = std::move(opening); }
  void on_caller_log_released(std::function<void()> released) {
    log_released_ = std::move(released);
  }
  // The file services' opens, writes and closes, told here: an open of the
  // DOS path `path` with `mode` is about to be made; a write through
  // `handle` of the bytes at `bytes` put `written` of them there (-1: none);
  // whether `handle`, about to be closed, claims the caller log; it was.
  void note_opening(const char* path, uint16_t mode);
  void note_write(int16_t handle, const void* bytes, int32_t written);
  bool claims_caller_log(int16_t handle);
  void note_caller_log_closed();

  // The services table's version of the module now starting: the handlers
  // it installs keep to that version's contract.
  void serve_version(uint32_t version) { serving_version_ = version; }
  void install_handler(uint16_t event, PexHandler handler);
  size_t handler_count() const { return handlers_.size(); }
  // Forgets the handlers installed since there were `count` (a module that ended).
  void drop_handlers_from(size_t count);
  // Calls every handler of the event once, then forgets those that answered
  // anything but kPexStayLoaded, and those whose version's contract heeds no
  // answer; false when there was none.
  bool raise_event(uint16_t event);

 private:
  struct Handler {
    uint16_t event;
    PexHandler handler;
    bool heeds_answer;
  };

  SessionConfig config_;
  DosMount mount_;
  DosFiles files_;
  HostMemory memory_;
  HostLog log_;
  std::array<uint8_t, kUserRecordSize> user_{};
  std::array<uint8_t, 3> date_{};
  std::array<uint8_t, 3> logon_time_{};
  HostVariables variables_{};
  uint16_t minutes_online_ = 0;
  std::vector<Handler> handlers_;
  RecordAppended record_appended_;
  std::function<void()> log_opening_;
  std::function<void()> log_released_;
  uint32_t serving_version_ = kHostServicesVersion;
  std::ostream null_out_{nullptr};
  ScriptedKeys no_keys_{""};
  CallerOutput output_;
  PagePause page_pause_;
  LocalScreen screen_;

  void show_local_screen(const char* moment);
  [[gnu::noinline]] void record_service(const char* service);
  [[noreturn, gnu::cold]] static void no_session();

  Session* outer_;  // the session current before this one
  static inline Session* current_ = nullptr;
};

}  // namespace nodehost

/*
 * Keeps the state behind the plug-ins' services for one call and decides which session those
 * services reach. Sessions form a chain through outer_ with current_ at its head; the constructor
 * adds one and the destructor takes it out wherever it stands. File services report their opens,
 * writes and closes here, and those that concern the caller log go on to callbacks. Handlers stay
 * in one list until their event is raised or their module ends.
 */
#include "nodehost/session/session.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <thread>

#include "calllog/call_record.h"
#include "host/abi/entry.h"
#include "nodehost/common/echo_text.h"
#include "nodehost/dos/beneath.h"
#include "nodehost/session/services.h"

namespace nodehost {

// Members are built in the order the header declares them, not the order written here: files_
// needs mount_, log_ needs files_, and page_pause_ needs no_keys_ and output_, so moving a
// declaration can hand out an object not yet built.
Session::Session(const SessionConfig& config)
    : config_(config),
      mount_(config.dos_dir, config.sysdir),
      files_(mount_, config.share_retry),
      memory_(config.memory_limit),
      log_(files_.folder(), config.host_log, config.node),
      date_(host_date_bytes(config.logon)),
      logon_time_(host_time_bytes(config.logon)),
      output_(config.output_form, config.caller_out ? *config.caller_out : null_out_,
              config.page_title),
      page_pause_(config.page_length, config.keys ? *config.keys : no_keys_, output_),
      outer_(current_) {
  variables_.user_record = user_.data();
  variables_.current_date = date_.data();
  variables_.logon_time = logon_time_.data();
  variables_.node_number = config.node;
  variables_.system_dir = mount_.dos_dir().c_str();
  variables_.caller_baud = config.baud;
  variables_.yell_count = 0;
  if (config.read_only) files_.refuse_writes();
  // Set last, so a constructor that throws leaves the earlier session current.
  current_ = this;
}

Session::~Session() {
  // A session that ends before one made after it: that one follows its outer.
  Session** follower = &current_;
  while (*follower != nullptr && *follower != this)
    follower = &(*follower)->outer_;
  // With A, B and C made in that order, ending B stores A in C's outer_ and current_ stays C;
  // ending C instead stores B in current_.
  if (*follower == this) *follower = outer_;
}

const HostServices* Session::services() const {
  return &services_table();
}

void Session::no_session() {
  throw std::logic_error("a host service was called outside a session");
}

namespace {

// Two file names as DOS matches them: letters in either case.
bool dos_names_match(std::string_view a, std::string_view b) {
  const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [&](char x, char y) { return upper(x) == upper(y); });
}

// Whether `place` is that of an open of the caller log that denies others
// writing, as the recorder's is.
bool claims_the_log(const std::optional<DosFiles::HandlePlace>& place) {
  return place && place->denies_write && dos_names_match(place->name, calllog::kRecorderLogName);
}

}  // namespace

bool Session::claims_caller_log(int16_t handle) {
  return claims_the_log(files_.place_of(handle));
}

void Session::note_opening(const char* path, uint16_t mode) {
  if (!log_opening_ || path == nullptr) return;
  const std::optional<ShareMode> share = decode_open_mode(mode);
  if (!share || !share->deny_write) return;
  const std::optional<std::filesystem::path> name = mount_.relative(path);
  if (name && !name->has_parent_path() &&
      dos_names_match(name->string(), calllog::kRecorderLogName)) {
    log_opening_();
  }
}

void Session::note_caller_log_closed() {
  if (log_released_) log_released_();
}

void Session::note_write(int16_t handle, const void* bytes, int32_t written) {
  // Turns away failed writes (-1), parts of a record and several records in one write.
  if (!record_appended_ || written != calllog::kRecordSize) return;
  const std::optional<DosFiles::HandlePlace> place = files_.place_of(handle);
  if (!claims_the_log(place)) return;
  // The position is already past the write: at 3 * kRecordSize the record started at 2 *
  // kRecordSize, which is place 2.
  const int64_t start = place->position - written;
  if (start < 0 || start % calllog::kRecordSize != 0) return;
  // The span views the writer's own buffer, so a receiver that keeps the record has to copy it.
  record_appended_(static_cast<uint32_t>(start / calllog::kRecordSize),
                   {static_cast<const uint8_t*>(bytes), calllog::kRecordSize});
}

void Session::record_service(const char* service) {
  config_.service_trace->push_back(service);
}

Clock Session::now() const {
  // A logon at 23:50 with 15 minutes on line gives 00:05 of the next day; date_ does not move with
  // it.
  return config_.logon + std::chrono::minutes(minutes_online_);
}

void Session::log(std::string_view cp437_text) {
  std::string failure;
  const Clock when = config_.log_stamped_when_written ? local_now() : now();
  if (!log_.write(when, cp437_text, failure)) {
    std::cerr << "nodehost: cannot write the host's log " << printable(log_.file().string()) << ": "
              << failure << "\n";
  }
}

void Session::interrupt(uint16_t number, RegisterBlock& registers) {
  switch (number) {
    case 0x10:
      screen_.video_bios(registers);
      return;
    case 0x21:
      answer_dos(config_.multitasker, registers);
      return;
    case 0x2F:
      answer_multiplex(config_.multitasker, registers);
      return;
    case 0x15:
      answer_system_services(config_.multitasker, registers);
      return;
    // An interrupt not listed above leaves the registers as they came.
    default:
      return;
  }
}

// The sysop's file, as given, but only a regular one: a FIFO nobody reads
// never holds the run up.
void Session::show_local_screen(const char* moment) {
  if (config_.local_screen_file.empty()) return;
  const std::string text = "--- " + std::string(moment) + "\n" + screen_.text();
  const Opened file = open_regular(config_.local_screen_file, O_WRONLY | O_APPEND | O_CREAT, 0666);
  const bool written = file.ok() && ::write(file.fd(), text.data(), text.size()) ==
                                        static_cast<ssize_t>(text.size());
  if (!written) {
    std::cerr << "nodehost: cannot write the local screen to "
              << printable(config_.local_screen_file.string()) << ": "
              << (file.ok() ? std::strerror(errno) : file.failure()) << "\n";
  }
}

void Session::pause(uint32_t count) {
  output_.flush();
  show_local_screen("pause");
  std::this_thread::sleep_for(config_.pause_unit * count);
}

void Session::finish_run() {
  output_.finish();
  show_local_screen("end");
}

void Session::install_handler(uint16_t event, PexHandler handler) {
  // The contract is looked up at install time, so a later serve_version leaves the handlers
  // already here unchanged.
  handlers_.push_back(
      Handler{event, handler, services_contract(serving_version_).heeds_handler_answer});
}

void Session::drop_handlers_from(size_t count) {
  // raise_event may have shortened the list below count; resizing then would grow it with null
  // handlers.
  if (count < handlers_.size()) handlers_.resize(count);
}

bool Session::raise_event(uint16_t event) {
  std::vector<Handler> due;
  // Due handlers leave the list before any of them runs, so one that installs a handler while
  // running does not disturb the loop, and the new one waits for the next raise. Those that stay
  // loaded go to the back.
  std::erase_if(handlers_, [&](const Handler& h) {
    if (h.event != event) return false;
    due.push_back(h);
    return true;
  });
  for (const Handler& h : due) {
    const uint16_t answer = h.handler();
    if (h.heeds_answer && answer == kPexStayLoaded) handlers_.push_back(h);
  }
  return !due.empty();
}

}  // namespace nodehost

#include "nodehost/commands/log_command.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <ostream>
#include <thread>

#include "nodehost/commands/cli.h"
#include "nodehost/commands/output_choice.h"
#include "nodehost/commands/privacy_options.h"
#include "nodehost/common/echo_text.h"
#include "nodehost/common/retry.h"
#include "nodehost/dos/beneath.h"
#include "nodehost/dos/true_end.h"
#include "nodehost/reports/generations.h"
#include "nodehost/reports/log_follower.h"
#include "nodehost/session/connection_line.h"
#include "nodehost/session/host_error.h"
#include "nodehost/session/host_log.h"

namespace nodehost {
namespace {

using calllog::CallRecord;

// How long a repair waits out the nodes' holds on the log, as a rotation does.
constexpr std::chrono::seconds kRepairWait{30};

// A record of nothing but zero bytes: what a power cut leaves where the size
// reached the disk and the record did not.
bool is_zeros(const CallRecord& r) {
  const calllog::RecordBytes bytes = calllog::to_bytes(r);
  return std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; });
}

std::string zeros_text(const std::string& log_name, size_t index) {
  return log_name + ": record " + std::to_string(index) + " (bytes " +
         std::to_string(index * calllog::kRecordSize) + " to " +
         std::to_string((index + 1) * calllog::kRecordSize - 1) +
         ") is all zero bytes, as a power cut leaves";
}

// Whether a line of the host's log is whole: stamped, with the node, and no
// NUL (a power cut leaves NULs where the length reached the disk and the
// line did not).
bool is_whole_line(const std::string& line) {
  constexpr size_t kStamp = 19;  // "2026-03-12 10:00:00"
  const auto digit = [&](size_t at) { return std::isdigit(static_cast<unsigned char>(line[at])); };
  if (line.size() < kStamp + 6 || line.find('\0') != std::string::npos) return false;
  for (const size_t at : {0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15, 17, 18}) {
    if (!digit(at)) return false;
  }
  return line.compare(kStamp, 6, " node ") == 0;
}

// The torn lines of the host's log, one text each; none when there is no log.
std::vector<std::string> torn_host_log_lines(const std::filesystem::path& sysdir) {
  const std::filesystem::path file = sysdir / kHostLogFile;
  std::vector<std::string> torn;
  const Opened log = open_regular(file, O_RDONLY);
  if (!log.ok()) {
    if (log.error() != ENOENT)
      throw HostError("cannot read " + printable(file.string()) + ": " + log.failure());
    return torn;
  }
  std::string line;
  size_t number = 1;
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t got = retry_interrupted([&] { return ::read(log.fd(), buffer, sizeof buffer); });
    if (got < 0)
      throw HostError("cannot read " + printable(file.string()) + ": " + error_text(errno));
    if (got == 0) break;
    for (ssize_t i = 0; i < got; ++i) {
      if (buffer[i] != '\n') {
        line += buffer[i];
        continue;
      }
      if (!is_whole_line(line)) torn.push_back("line " + std::to_string(number) + " is torn");
      line.clear();
      ++number;
    }
  }
  if (!line.empty())
    torn.push_back("line " + std::to_string(number) + " ends without its line end");
  const std::string shown = printable(file.string()) + ": ";
  for (std::string& text : torn)
    text.insert(0, shown);
  return torn;
}

// Every damaged record and torn line, one a line; 1 when there is any.
int check_logs(const LogOptions& o, const CallerLog& log, std::ostream& out) {
  size_t damaged = 0;
  log.visit_from(0, [&](size_t index, const CallRecord& r) {
    if (!is_zeros(r)) return;
    out << zeros_text(log.file_named(), index) << '\n';
    ++damaged;
  });
  if (log.tail_bytes() > 0) {
    out << incomplete_tail_text(log) << '\n';
    ++damaged;
  }
  const std::vector<std::string> torn = torn_host_log_lines(system_folder(o.sysdir));
  for (const std::string& line : torn)
    out << line << '\n';
  if (damaged == 0 && torn.empty()) {
    out << log.file_named() << ": " << log.record_count()
        << " records, none damaged; the host's log: no torn line\n";
  }
  return damaged == 0 && torn.empty() ? 0 : 1;
}

// Moves the damaged records out and says what moved; 1 when any did.
int repair_logs(const LogOptions& o, std::ostream& out) {
  const Repair repair = repair_log(system_folder(o.sysdir), o.file, kRepairWait);
  const std::string shown = printable(o.file);
  for (const size_t place : repair.zeros) {
    out << shown << ": moved record " << place << " (bytes " << place * calllog::kRecordSize
        << " to " << (place + 1) * calllog::kRecordSize - 1 << "), all zero bytes, to "
        << repair.side_file << '\n';
  }
  if (repair.tail_bytes > 0) {
    out << shown << ": moved the incomplete record at its end (" << repair.tail_bytes
        << " bytes after " << repair.records << " whole records) to " << repair.side_file << '\n';
  }
  const size_t kept = repair.records - repair.zeros.size();
  if (!repair.repaired()) out << shown << ": " << kept << " records, none damaged; nothing moved\n";
  if (repair.repaired()) out << shown << ": " << kept << " records kept\n";
  return repair.repaired() ? 1 : 0;
}

bool is_kept(const LogOptions& o, const CallRecord& r) {
  const Day day = day_of(r);
  return (!o.date || *o.date == day) && o.period.holds(day) &&
         (!o.node || *o.node == r.node.get()) && !o.privacy.hides(r);
}

// On a terminal the table fits its width, and in 7-bit ASCII under a locale
// that is not UTF-8; into a pipe it is the whole table in UTF-8.
LogStyle style_here() {
  const OutputSurroundings here = output_surroundings();
  LogStyle style;
  if (!here.terminal) return style;
  style.terminal = true;
  style.seven_bit = !here.utf8_locale;
  winsize size{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
    style.width = std::min<size_t>(size.ws_col, kFullTableWidth);
  }
  return style;
}

}  // namespace

void add_log_command(CLI::App& command, LogOptions& o) {
  CLI::App* log = &command;
  add_sysdir_option(*log, o.sysdir, "The folder that is the system directory");
  log->add_option("--file", o.file,
                  "The caller log: a name or DOS path in the system folder, or a path with a /")
      ->type_name("FILE")
      ->capture_default_str()
      ->check(caller_log_name_check);
  auto* wide = log->add_flag_callback(
      "--wide", [&o] { o.form = LogForm::Wide; }, "Every field of each record, as it is stored");
  auto* json = log->add_flag_callback(
      "--json", [&o] { o.form = LogForm::Json; },
      "One JSON object per record: its fields by name, with its \"date\"");
  auto* csv = log->add_flag_callback(
      "--csv", [&o] { o.form = LogForm::Csv; },
      "CSV as RFC 4180 writes it: a header row, then one row per record");
  wide->excludes(json, csv);
  json->excludes(csv);
  auto* date = add_day_option(*log, "--date", o.date, "Only the calls of this day");
  add_day_option(*log, "--from", o.period.from, "Only the calls of this day and later")
      ->excludes(date);
  add_day_option(*log, "--to", o.period.to, "Only the calls of this day and earlier")
      ->excludes(date);
  check_period_order(*log, o.period);
  add_optional_number(*log, "--node", o.node, "Only the calls on this node");
  add_optional_number(*log, "--last", o.last, "Only the last N of the calls kept");
  add_privacy_options(*log, o.privacy);
  log->add_flag("--connection", o.connection_for_speed,
                "In the table, how each call came in (Telnet, SSH, Local, Stdio) in place of its "
                "speed, where BINLOG.CON beside the log has it; a serial call keeps its speed")
      ->excludes(wide, json, csv);
  auto* follow =
      log->add_flag("--follow,-f", o.follow,
                    "Then print each call that lands, as it lands, until interrupted; a log moved "
                    "aside is read to its end, then the new file under its name");
  add_generations_option(*log, o.reach);
  auto* check =
      log->add_flag("--check", o.check,
                    "List every damaged record (all zero bytes, an incomplete tail) and every torn "
                    "line of the host's log instead; exit 1 when there is any")
          ->excludes(wide, json, csv, date);
  log->add_flag("--repair", o.repair,
                "Move every damaged record --check lists (an incomplete tail too) out to "
                "BINLOG.BAD beside the log, appended to; say what moved; exit 1 when any did")
      ->excludes(wide, json, csv, date, check, follow);
  add_rotate_command(*log, o.rotate, o.sysdir, o.file);
  log->require_subcommand(0, 1);
}

namespace {

// How long a follower waits for the line of a call whose record it saw.
constexpr std::chrono::milliseconds kLineGrace{200};

// What the listing prints of each record, through the filters, with how its
// call came in (BINLOG.CON beside the log: a log moved aside keeps its
// calls' lines there, and a line joins only its own record, by its index in
// its file and its bytes). A record of zero bytes is said where its row
// would be, or beside the data, never shown as a row of 1900.
class RecordPrinter {
 public:
  RecordPrinter(const LogOptions& o, const LogStyle& style, std::ostream& out, std::ostream& err,
                std::string log_name, std::filesystem::path folder)
      : o_(o),
        style_(style),
        out_(out),
        err_(err),
        log_name_(std::move(log_name)),
        folder_(std::move(folder)),
        connections_(folder_) {}

  void operator()(size_t place, size_t index, const CallRecord& r) const {
    if (is_zeros(r)) {
      const std::string said = zeros_text(log_name_, place);
      if (data_only()) err_ << said << '\n';
      if (!data_only()) out_ << fitted_line(said, style_) << '\n';
      return;
    }
    if (!is_kept(o_, r)) return;
    print_log_record(o_.form, style_, out_,
                     {static_cast<int32_t>(place), o_.privacy.shown(r), connection_of(index, r)});
  }
  // A follower's record: a call's line lands right after its record, so a
  // record without one gives it a moment, once a wake.
  void print_landed(size_t place, size_t index, const CallRecord& r) {
    if (!waited_ && !connections_.empty() && connection_of(index, r) == nullptr) {
      waited_ = true;
      std::this_thread::sleep_for(kLineGrace);
      connections_ = ConnectionLog(folder_);
    }
    (*this)(place, index, r);
  }
  // Reads the lines again, for the calls of the next wake.
  void read_again() {
    connections_ = ConnectionLog(folder_);
    waited_ = false;
  }

 private:
  bool data_only() const { return o_.form == LogForm::Json || o_.form == LogForm::Csv; }
  const Connection* connection_of(size_t index, const CallRecord& r) const {
    std::array<uint8_t, calllog::kRecordSize> bytes{};
    std::memcpy(bytes.data(), &r, bytes.size());
    return connections_.find(static_cast<uint32_t>(index), record_sum(bytes));
  }

  const LogOptions& o_;
  const LogStyle& style_;
  std::ostream& out_;
  std::ostream& err_;
  std::string log_name_;
  std::filesystem::path folder_;
  ConnectionLog connections_;
  bool waited_ = false;
};

void print_tail_note(const LogOptions& o, const CallerLog& log, const LogStyle& style,
                     std::ostream& out, std::ostream& err) {
  if (log.tail_bytes() > 0) {
    const bool data_only = o.form == LogForm::Json || o.form == LogForm::Csv;
    const std::string tail = incomplete_tail_text(log);
    if (data_only) err << tail << '\n';
    if (!data_only) out << fitted_line(tail, style) << '\n';
  }
}

Reach reach_of(const LogOptions& o) {
  Reach reach = o.reach;
  reach.from = o.date ? o.date : o.period.from;
  return reach;
}

// The place of the first call shown: the first of the last --last kept.
size_t first_shown(const LogOptions& o, const CallerHistory& history) {
  const auto kept = [&o](const CallRecord& r) { return is_kept(o, r); };
  return o.last ? history.first_of_last(*o.last, kept) : 0;
}

// Each call is out the moment it lands: a pipe to a webhook gets it whole.
// Ends only when the output can take no more. `base` is the place of the
// follower's first record among those shown.
int follow_log(LogFollower& follower, RecordPrinter& print, size_t base, std::ostream& out,
               std::ostream& err) {
  for (;;) {
    if (!out.flush()) {
      err << "nodehost: log --follow: the output takes no more\n";
      return 1;
    }
    follower.wait(LogFollower::kWatchedPoll);
    print.read_again();
    follower.visit_new(
        [&](size_t index, const CallRecord& r) { print.print_landed(base + index, index, r); });
  }
}

// The generations first, then the log as the follower opened it, then each
// call as it lands.
int run_follow(const LogOptions& o, const std::filesystem::path& folder, const LogStyle& style,
               std::ostream& out, std::ostream& err) {
  LogFollower follower(folder, o.file);
  print_log_heading(o.form, style, out);
  RecordPrinter print(o, style, out, err, o.file, caller_log_folder(folder, o.file));
  if (follower.log() == nullptr) {
    err << "nodehost: " << printable(o.file)
        << " is not there yet; its calls follow as they land\n";
    return follow_log(follower, print, 0, out, err);
  }
  const CallerHistory history(folder, o.file, reach_of(o));
  const size_t older = history.record_count() - history.current().record_count();
  const size_t first = first_shown(o, history);
  history.visit_placed_from(
      first, [&](size_t place, const CallerHistory::Place& where, const CallRecord& r) {
        if (place < older) print(place, where.index, r);
      });
  const CallerLog& log = *follower.log();
  log.visit_from(first > older ? first - older : 0,
                 [&](size_t index, const CallRecord& r) { print(older + index, index, r); });
  print_tail_note(o, log, style, out, err);
  return follow_log(follower, print, older, out, err);
}

}  // namespace

int run_log(const LogOptions& o, std::ostream& out, std::ostream& err) {
  if (o.rotate.chosen) return run_rotate(o.sysdir, o.file, o.rotate.rotate, out);
  LogStyle style = style_here();
  style.connection_for_speed = o.connection_for_speed;
  const std::filesystem::path folder = system_folder(o.sysdir);
  if (o.check) return check_logs(o, CallerLog(folder, o.file), out);
  if (o.repair) return repair_logs(o, out);
  if (o.follow) return run_follow(o, folder, style, out, err);
  const CallerHistory log(folder, o.file, reach_of(o));
  print_log_heading(o.form, style, out);
  const RecordPrinter print(o, style, out, err, log.current().file_named(), log.current().folder());
  log.visit_placed_from(first_shown(o, log),
                        [&](size_t place, const CallerHistory::Place& where, const CallRecord& r) {
                          print(place, where.index, r);
                        });
  print_tail_note(o, log.current(), style, out, err);
  return 0;
}

}  // namespace nodehost

/*
 * Follows a caller log while it grows, is moved aside, repaired or cut, and keeps running figures
 * and the newest calls for subscribers. refresh drives it: under mutex_ it settles which file now
 * bears the name, takes the new records and raises version_, then waits unlocked for the newest
 * call's connection line. Record indices go on across files; first_ is the index of the current
 * file's first record and next_ the one to come, so an index less first_ is a place in the file.
 * Readers of this state take the same mutex_.
 */
#include "nodehost/web/board_state.h"

#include <algorithm>
#include <functional>
#include <sstream>
#include <thread>
#include <utility>

#include "nodehost/reports/call_table.h"
#include "nodehost/reports/caller_log.h"

namespace nodehost {
namespace {

constexpr int kSecondsPerMinute = 60;

bool is_zeros(const calllog::CallRecord& record) {
  const calllog::RecordBytes bytes = calllog::to_bytes(record);
  return std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; });
}

uint64_t kilobytes_moved(int32_t kb) {
  // A negative count adds nothing; cast as it is, -1 would add 2^64 - 1.
  return kb > 0 ? static_cast<uint64_t>(kb) : 0;
}

}  // namespace

std::string record_json(size_t index, const calllog::CallRecord& record,
                        const Connection* connection) {
  std::ostringstream line;
  print_log_record(LogForm::Json, LogStyle{}, line,
                   {static_cast<int32_t>(index), record, connection});
  std::string json = line.str();
  if (!json.empty() && json.back() == '\n') json.pop_back();
  return json;
}

uint32_t sum_of(const calllog::CallRecord& record) {
  const calllog::RecordBytes bytes = calllog::to_bytes(record);
  return record_sum(bytes);
}

const Connection* connection_of(const ConnectionLog& connections, size_t in_file,
                                const calllog::CallRecord& record) {
  return connections.find(static_cast<uint32_t>(in_file), sum_of(record));
}

std::optional<std::time_t> logout_time(const calllog::CallRecord& r) {
  const Day day = day_of(r);
  // mktime would carry month 13 into the next January, so such dates are refused first; 31
  // February still passes and becomes a day in March.
  if (day.month < 1 || day.month > 12 || day.day < 1 || day.day > 31) return std::nullopt;
  std::tm when{};
  when.tm_year = day.year - 1900;
  when.tm_mon = static_cast<int>(day.month) - 1;
  when.tm_mday = static_cast<int>(day.day);
  when.tm_hour = r.logout_hour;
  when.tm_min = r.logout_minute;
  when.tm_sec = r.logout_second;
  when.tm_isdst = -1;
  const std::time_t seconds = std::mktime(&when);
  if (seconds == static_cast<std::time_t>(-1)) return std::nullopt;
  return seconds;
}

BoardState::BoardState(std::filesystem::path sysdir, std::string file, Privacy privacy)
    : sysdir_(std::move(sysdir)), file_(std::move(file)), privacy_(std::move(privacy)) {}

void BoardState::count(const calllog::CallRecord& record) {
  if (is_zeros(record)) return;  // what a power cut leaves: no call
  NodeFigures& node = figures_.nodes[record.node.get()];
  ++node.calls;
  node.seconds += static_cast<uint64_t>(minutes_on_line(record)) * kSecondsPerMinute;
  node.kb_down += kilobytes_moved(record.kb_down.get());
  node.kb_up += kilobytes_moved(record.kb_up.get());
  // Follows the order of the records, not the latest time; a record without a usable date leaves
  // the earlier value.
  if (const std::optional<std::time_t> when = logout_time(record)) figures_.last_call = *when;
}

void BoardState::take(size_t index, const calllog::CallRecord& record) {
  // Moved on before the tests below, so zero and hidden records use up an index and subscribers
  // may see gaps.
  next_ = index + 1;
  if (is_zeros(record)) ++zeros_in_file_;
  // Taken from hidden records too, as holds_records_taken compares with the file, where they still
  // stand.
  if (!is_zeros(record)) last_sum_ = sum_of(record);
  if (privacy_.hides(record)) return;
  count(record);
  held_.push_back({index, index - first_, sum_of(record), privacy_.shown(record), ""});
  if (held_.size() > kHeldCalls) held_.pop_front();
}

size_t BoardState::count_generations() {
  const CallerHistory history(sysdir_, file_, Reach{});
  // With 500 records in all and 200 in the current file, 300 are older: those are counted here,
  // and on the first refresh the current file's first record gets index 300.
  const size_t older = history.record_count() - history.current().record_count();
  history.visit_from(0, [&](size_t place, const calllog::CallRecord& r) {
    if (place < older && !privacy_.hides(r)) count(r);
  });
  return older;
}

void BoardState::read_new_records() {
  const size_t from = next_ - first_;
  if (from >= log_->record_count()) return;
  log_->visit_from(from,
                   [this](size_t index, const calllog::CallRecord& r) { take(first_ + index, r); });
}

bool BoardState::holds_records_taken(const CallerLog& named) const {
  // 10 taken with 2 zero ones leave 8, so place 7 of the named file has to carry the sum of the
  // last record taken that was not zero.
  const size_t kept = next_ - first_ - zeros_in_file_;
  if (kept == 0) return true;
  if (named.record_count() < kept) return false;
  std::optional<uint32_t> sum;
  named.visit_from(kept - 1, [&sum](size_t, const calllog::CallRecord& r) {
    if (!sum) sum = sum_of(r);
  });
  return sum == last_sum_;
}

bool BoardState::follow_named_log() {
  auto named = std::make_unique<CallerLog>(sysdir_, file_);
  const bool another = log_ && !log_->same_file(*named);
  const bool moved_aside = another && log_->linked();
  if (moved_aside) {
    log_->count_again();  // its last records, final now
    read_new_records();
  }
  // A repair's file holds the records taken but the zero ones: it goes on
  // after them.
  const bool repaired = another && !moved_aside && holds_records_taken(*named);
  // With first_ 0, next_ 10 and 2 zero records, first_ becomes 2: the 8 records kept end at place
  // 7, and place 8 gets index 10.
  if (repaired) first_ += zeros_in_file_;
  if (another && !repaired) first_ = next_;
  if (another) zeros_in_file_ = 0;
  log_ = std::move(named);
  return another && !moved_aside && !repaired;
}

void BoardState::count_anew() {
  figures_ = LogFigures{};
  // The returned count goes unused: first_ moves to next_ instead, so indices already given out
  // are not used again.
  count_generations();
  first_ = next_;
}

std::unique_ptr<const CallerLog> BoardState::open_log() const {
  return std::make_unique<const CallerLog>(sysdir_, file_);
}

std::unique_ptr<const CallerHistory> BoardState::open_history(const Reach& reach) const {
  return std::make_unique<const CallerHistory>(sysdir_, file_, reach);
}

bool BoardState::refresh() {
  const size_t seen = next_index();
  const bool changed = refresh_records();
  // A call's line lands a moment after its record: its subscribers wait
  // for it, once, so that an event is the call as `log --json` gives it.
  if (changed) wait_for_connection_lines(seen);
  return changed;
}

bool BoardState::refresh_records() {
  std::lock_guard lock(mutex_);
  if (!numbered_) {
    first_ = next_ = count_generations();
    numbered_ = true;
  }
  const size_t seen = next_;
  const uint64_t seen_bytes = figures_.bytes;
  bool started_again = follow_named_log();
  if (started_again) count_anew();
  if (!started_again && log_->record_count() < next_ - first_) {  // cut shorter
    count_anew();
    started_again = true;
  }
  read_new_records();
  // Passes over places that visit_from did not hand to take, so they are not asked for again.
  next_ = std::max(next_, first_ + log_->record_count());
  figures_.records = log_->record_count();
  figures_.bytes = log_->record_count() * sizeof(calllog::CallRecord) + log_->tail_bytes();
  // Tail bytes behind the last whole record change the size but not next_, and still raise the
  // version.
  const bool changed = started_again || next_ != seen || figures_.bytes != seen_bytes;
  if (changed) ++version_;
  return changed;
}

void BoardState::wait_for_connection_lines(size_t seen) const {
  std::optional<Held> newest;
  {
    std::lock_guard lock(mutex_);
    if (held_.empty() || held_.back().index < seen) return;
    // Copied, so the lock is not held while waiting and the readers can go on.
    newest = held_.back();
  }
  // The recorder writes the line before its open of the log lets go: once
  // no writer has the log open, a line not there now never comes (another
  // writer writes none). The writer is asked for before the line is looked
  // for, so a line written meanwhile is found.
  const std::unique_ptr<const CallerLog> log = open_log();
  const auto deadline = std::chrono::steady_clock::now() + kLineGrace;
  for (;;) {
    const bool writing = log->written_elsewhere();
    // Built again each round, so that a line added since the last one is found.
    const ConnectionLog lines(caller_log_folder(sysdir_, file_));
    if (lines.find(static_cast<uint32_t>(newest->in_file), newest->sum)) return;
    if (!writing || std::chrono::steady_clock::now() >= deadline) return;
    std::this_thread::sleep_for(kLinePoll);
  }
}

LogFigures BoardState::figures() const {
  std::lock_guard lock(mutex_);
  return figures_;
}

uint64_t BoardState::version() const {
  std::lock_guard lock(mutex_);
  return version_;
}

size_t BoardState::next_index() const {
  std::lock_guard lock(mutex_);
  return next_;
}

std::vector<CallEvent> BoardState::calls_from(size_t from, size_t most) const {
  std::lock_guard lock(mutex_);
  // take appends by rising index, which the search needs; with 3 and 7 held, from 5 starts at 7.
  const auto first = std::lower_bound(held_.begin(), held_.end(), from,
                                      [](const Held& h, size_t i) { return h.index < i; });
  std::vector<CallEvent> calls;
  std::optional<ConnectionLog> connections;
  for (auto it = first; it != held_.end() && calls.size() < most; ++it) {
    if (it->json.empty()) {
      // Opened at most once per call, and not at all when the calls asked for have their JSON kept
      // already.
      if (!connections) connections.emplace(caller_log_folder(sysdir_, file_));
      const Connection* connection = connections->find(static_cast<uint32_t>(it->in_file), it->sum);
      const std::string json = record_json(it->index, it->record, connection);
      // A call's line lands a moment after its record: until it is there,
      // the record's JSON is made again for the next subscriber.
      if (connection == nullptr) {
        calls.push_back({it->index, json});
        continue;
      }
      it->json = json;
    }
    calls.push_back({it->index, it->json});
  }
  return calls;
}

}  // namespace nodehost

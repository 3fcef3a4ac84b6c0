// What the server knows of the board's caller log, kept up to date as records
// land: its length, the figures the metrics show (calls, time on line and
// kilobytes by node, the newest call's time), and the newest records as the
// event stream sends them, each under its index, numbered on across a log moved
// aside as `log` numbers the log after its generations. Records the
// privacy filter hides are counted nowhere and sent to nobody; their index is
// skipped. What is held is bounded: the figures by the nodes, the records by
// kHeldCalls, whatever the log's length.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <ctime>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "calllog/call_record.h"
#include "nodehost/reports/caller_log.h"
#include "nodehost/reports/generations.h"
#include "nodehost/reports/privacy.h"
#include "nodehost/session/connection_line.h"

namespace nodehost {

inline constexpr size_t kHeldCalls = 4096;

struct NodeFigures {
  uint64_t calls = 0;
  uint64_t seconds = 0;  // on line, from logon to logout
  uint64_t kb_down = 0;  // the kilobytes a call moved, a fallen total counting none
  uint64_t kb_up = 0;
};

struct LogFigures {
  size_t records = 0;  // whole records in the file, hidden ones too
  uint64_t bytes = 0;  // the file's length
  std::map<uint16_t, NodeFigures> nodes;
  std::optional<std::time_t> last_call;  // the newest shown call's logout, as the epoch's seconds
};

// A call as the event stream sends it: the record's index and its JSON, the
// line `log --json` prints for it.
struct CallEvent {
  size_t index = 0;
  std::string json;
};

class BoardState {
 public:
  BoardState(std::filesystem::path sysdir, std::string file, Privacy privacy);

  // Reads what landed since the last look; true when anything did. The file
  // followed is known by its identity: one moved aside (the name gives
  // another file, and the old one has its generation's name) is read to its
  // end, then the new log from its start, the figures counting on; a
  // repair's file is read on after the records taken; one cut shorter or
  // replaced otherwise is read again from its start, the figures anew.
  // Throws HostError when the log cannot be read.
  bool refresh();

  LogFigures figures() const;
  // How many times the log was seen to change; a new value means new answers.
  uint64_t version() const;
  // The index the next record will have.
  size_t next_index() const;
  // The shown calls with an index of at least `from`, oldest first, at most
  // `most`; from the oldest held when `from` is older.
  std::vector<CallEvent> calls_from(size_t from, size_t most) const;

  // The board's log, opened: the one place the server's readers open it.
  // Throws HostError when it cannot be read.
  std::unique_ptr<const CallerLog> open_log() const;
  // The log and the generations `reach` takes, as one log, as `log` and
  // `stats` read them. Throws HostError when the log cannot be read.
  std::unique_ptr<const CallerHistory> open_history(const Reach& reach) const;

  const Privacy& privacy() const { return privacy_; }

 private:
  void take(size_t index, const calllog::CallRecord& record);
  // Adds a record shown to the figures.
  void count(const calllog::CallRecord& record);
  // Counts the records of the generations; how many they are, which `log`
  // numbers before the log's own.
  size_t count_generations();
  // The figures counted again, of the generations alone, and the file
  // followed numbered on from the last index given.
  void count_anew();
  // Takes the records of the file followed past the last taken.
  void read_new_records();
  // Whether `named`, another file in the log's place, holds the records
  // taken from the one followed, but its records of zero bytes: a repair's.
  bool holds_records_taken(const CallerLog& named) const;
  // Follows the log under its name now, the one followed read to its end
  // first where it was moved aside, and a repair's file read on after the
  // records taken; true when another file took its place otherwise.
  bool follow_named_log();
  bool refresh_records();
  // Gives the line of the newest record after `seen` a moment to land.
  void wait_for_connection_lines(size_t seen) const;
  // How long a record's subscribers wait at most for its connection's line
  // while a writer has the log open, looking again this often.
  static constexpr std::chrono::milliseconds kLineGrace{500};
  static constexpr std::chrono::milliseconds kLinePoll{10};

  std::filesystem::path sysdir_;
  std::string file_;
  Privacy privacy_;
  mutable std::mutex mutex_;
  LogFigures figures_;
  // The newest shown records, each as it may be shown; its JSON is made the
  // first time a subscriber needs it, so that reading a long log at the
  // start costs no JSON but the last kHeldCalls'.
  struct Held {
    size_t index = 0;
    size_t in_file = 0;  // its index in its own file, which its connection's line names
    uint32_t sum = 0;    // of its bytes as stored, which its connection's line names too
    calllog::CallRecord record;
    std::string json;
  };
  mutable std::deque<Held> held_;
  // The index of the file's first record: the records of the generations
  // found at the start, or, after the log was moved aside or cut, the index
  // its old records reached; so the indices go on rising as `log` numbers the
  // log after its generations, and a subscriber waiting for the next one gets
  // the new file's calls.
  size_t first_ = 0;
  bool numbered_ = false;             // first_ counts the generations found at the start
  std::unique_ptr<CallerLog> log_;    // the file followed, open across the looks
  size_t zeros_in_file_ = 0;          // records of zero bytes taken from it
  std::optional<uint32_t> last_sum_;  // of the last record taken that was not one
  size_t next_ = 0;
  uint64_t version_ = 0;
};

// The JSON line of a record, as `log --json` prints it, without its line end.
std::string record_json(size_t index, const calllog::CallRecord& record,
                        const Connection* connection = nullptr);
// How the call of the record at `in_file` of its file came in, from `connections`.
const Connection* connection_of(const ConnectionLog& connections, size_t in_file,
                                const calllog::CallRecord& record);

// The record's logout as the epoch's seconds, its date and time taken as this
// machine's local time; nullopt when they are out of range.
std::optional<std::time_t> logout_time(const calllog::CallRecord& record);

}  // namespace nodehost

// The generations of a caller log, and the log read across them.
//
// Rotation moves the caller log aside to its next generation, beside it in its
// folder: BINLOG.WYX's are BINLOG.001, BINLOG.002, ... in the order they were
// made, the highest number the newest. A generation keeps its name for life:
// a reader going through them never meets one renamed under it, a generation
// kept elsewhere keeps its name there, and the board's DOS tools open each by
// its 8.3 name. Only the recorder's log (BINLOG.WYX, by whatever path) has
// generations: the host's own BINLOG.PB, of the same stem, is read alone and
// never rotated here.
//
// The rotation holds the log's deny-all claim, which every node's open meets
// (share_mode.h): a hang-up that holds the log holds the rotation back until
// its record is in. Under it the log gets its generation's name as a second
// link, and a new empty log takes the log's name in one rename, so that the
// name is never missing; no file is cut or copied. A hang-up that opened the
// log before and waited for its claim finds the name moved on and opens the
// new log (dos_files.h). Each record is then in exactly one file, whole.
//
// The readers (`log`, `stats`, `last`, and whatever follows the log) read the
// log and its generations as one log through CallerHistory: the log is opened
// first and its generations listed after, so that a rotation between the two
// still leaves every record in a file read; a generation that turns out to be
// the file opened as the log (rotated in between) is read once, as the log,
// and the generations newer than it are left for the next read, as the calls
// after the log's open are; a generation removed before its turn is passed
// over. Each file is read as it was when it was opened.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "calllog/call_record.h"
#include "nodehost/reports/caller_log.h"

namespace nodehost {

inline constexpr unsigned kMostGeneration = 999;

// Whether a log of this file name has generations: the recorder's log.
bool has_generations(const std::string& log_name);

// "BINLOG.WYX", 3: "BINLOG.003".
std::string generation_name(const std::string& log_name, unsigned number);

struct Generation {
  unsigned number;
  std::string name;  // as the folder spells it
};

// The generations of the log named `log_name` in `folder`, newest first.
std::vector<Generation> list_generations(const std::filesystem::path& folder,
                                         const std::string& log_name);

struct RotateOptions {
  std::optional<uint32_t> keep;            // the newest N generations kept, the rest pruned
  std::filesystem::path prune_to;          // pruned generations are moved here; empty: removed
  std::optional<uint64_t> if_larger_than;  // rotated only when the log holds more bytes
  std::chrono::milliseconds wait{30'000};  // how long another node's hold is waited out
};

struct Rotation {
  std::string generation;   // the log's new generation; empty when it was not rotated
  std::string not_rotated;  // why not, then
  std::vector<std::string> pruned;
};

// Rotates the log `file` (a name or DOS path in `sysdir`, or a path with a
// '/'), then prunes. Throws HostError when it cannot, with nothing lost.
Rotation rotate_log(const std::filesystem::path& sysdir, const std::string& file,
                    const RotateOptions& options);

// What a repair moved out of the log: each damaged record's place and
// whether it was all zero bytes, the incomplete tail's length, and the
// records kept.
struct Repair {
  std::string side_file;      // where the damaged bytes went, "BINLOG.BAD"
  std::vector<size_t> zeros;  // the places (from 0) of the records of zero bytes
  size_t tail_bytes = 0;      // the incomplete tail's bytes, moved too
  size_t records = 0;         // the whole records the log held
  bool repaired() const { return !zeros.empty() || tail_bytes > 0; }
};

// Moves every damaged record of the log `file` (a record of zero bytes, an
// incomplete tail) out to the side file beside it (BINLOG.BAD, appended to,
// never overwritten), under the deny-all claim a rotation takes, so that a
// hang-up racing it lands in the repaired log. The damaged bytes are on
// stable storage in the side file before the log loses them; the log is
// then replaced, in one rename, by one of its good records in order, and
// the lines of BINLOG.CON follow their records' new places. A log without
// damage is left as it is. Throws HostError when it cannot, with nothing lost.
Repair repair_log(const std::filesystem::path& sysdir, const std::string& file,
                  std::chrono::milliseconds wait);

// For a reader that follows the log as it grows (`log --follow`): whether
// the file it opened as the log has been rotated away, the log's name giving
// another file now (or none). Its records are then final: the reader reads
// them to its end, then opens the log anew and reads it from its first record.
bool rotated_away(const std::filesystem::path& sysdir, const std::string& file,
                  const CallerLog& opened);

// How far back the readers go: `generations` (nullopt: all of them), and,
// when `from` is given, no further than the newest generation whose last
// record is older than `from` (a log is written in time order).
struct Reach {
  std::optional<uint32_t> generations;
  std::optional<Day> from;
};

// The caller log and the generations a reach takes, as one log.
class CallerHistory {
 public:
  // One record and where it is: `place` counts the records read, from the
  // oldest reached at 0; `file` is the log or generation it is in.
  struct Place {
    const CallerLog& file;
    size_t index;  // in its file
  };
  using Visit = std::function<void(size_t place, const calllog::CallRecord&)>;
  // Answers false to stop.
  using VisitBack = std::function<bool(const Place&, const calllog::CallRecord&)>;

  // Throws HostError when the log cannot be read. `between` is called after
  // the log's open and before its generations are listed: the seam where a
  // test puts a rotation.
  CallerHistory(const std::filesystem::path& sysdir, const std::string& file, const Reach& reach,
                const std::function<void()>& between = {});
  CallerHistory(const CallerHistory&) = delete;
  CallerHistory& operator=(const CallerHistory&) = delete;
  ~CallerHistory();

  // The log itself, whose incomplete tail is worth a word.
  const CallerLog& current() const { return *files_.back(); }
  size_t record_count() const;

  // Every record from `place` on, oldest first.
  void visit_from(size_t place, const Visit& visit) const;
  // The same, each with the file it is in and its index there.
  using VisitPlaced = std::function<void(size_t place, const Place&, const calllog::CallRecord&)>;
  void visit_placed_from(size_t place, const VisitPlaced& visit) const;
  // The place of the first of the last `count` records that `keep` keeps; 0
  // when it keeps no more than `count`.
  size_t first_of_last(size_t count, const CallerLog::Keep& keep) const;
  // The records newest first, until `visit` answers false.
  void visit_newest_first(const VisitBack& visit) const;

 private:
  std::vector<std::unique_ptr<CallerLog>> files_;  // oldest first, the log last
};

}  // namespace nodehost

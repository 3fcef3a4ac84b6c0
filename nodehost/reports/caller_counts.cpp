/*
 * Counts go from add() into a map kept in name order. When a new name would pass the limit,
 * spill() appends the whole map to one temporary file as a sorted run and empties it, so a caller
 * may appear in several runs. busiest() ranks straight from the map if nothing was spilled.
 * Otherwise it spills the rest, reads each run through its own RunReader, adds up the entries of
 * equal names and hands each total to offer(). Both ways feed offer() in name order, on which its
 * handling of ties depends.
 */
#include "nodehost/reports/caller_counts.h"

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <queue>

#include "nodehost/session/host_error.h"

namespace nodehost {
namespace {

// A run's entry: the name's length in one byte, the name, the calls and the
// minutes.
constexpr size_t kLongestName = 255;
constexpr size_t kNumbers = sizeof(Usage::calls) + sizeof(Usage::minutes);
constexpr size_t kLongestEntry = 1 + kLongestName + kNumbers;
// A buffer must hold at least one longest entry, or next() could not get a whole one from fill().
// With a 4-byte int that entry is 1 + 255 + 12 = 268 bytes, so the least buffer is 536.
constexpr size_t kSmallestBuffer = 2 * kLongestEntry;
constexpr size_t kLargestBuffer = size_t{256} << 10;

std::string error_text(int error) {
  return std::strerror(error);
}

// The length fits its one byte because add() refuses names over 255 bytes. The numbers are written
// as they lie in memory, without padding, and next() must read them in the same order and sizes.
void append_entry(std::string& bytes, const std::string& name, const Usage& usage) {
  bytes += static_cast<char>(name.size());
  bytes += name;
  bytes.append(reinterpret_cast<const char*>(&usage.calls), sizeof usage.calls);
  bytes.append(reinterpret_cast<const char*>(&usage.minutes), sizeof usage.minutes);
}

// One run read back from the file a buffer at a time.
class RunReader {
 public:
  RunReader(const SpillFile& file, int64_t begin, int64_t end, size_t buffer_size)
      : file_(&file), at_(begin), end_(end), buffer_size_(buffer_size) {}

  // Moves to the next entry; false past the run's last.
  bool next() {
    // After this, fewer unread bytes than a longest entry can only mean that the run is near its
    // end.
    if (unread() < kLongestEntry) fill();
    if (unread() == 0) return false;
    // Through uint8_t, since a plain char may be signed and would turn a length above 127
    // negative.
    const auto length = static_cast<uint8_t>(buffer_[read_]);
    if (unread() < 1 + size_t{length} + kNumbers) throw failure("a run ends inside an entry");
    name_.assign(buffer_, read_ + 1, length);
    const char* numbers = buffer_.data() + read_ + 1 + length;
    // Copied out because the numbers follow a name of any length and so may not be aligned.
    std::memcpy(&usage_.calls, numbers, sizeof usage_.calls);
    std::memcpy(&usage_.minutes, numbers + sizeof usage_.calls, sizeof usage_.minutes);
    read_ += 1 + length + kNumbers;
    return true;
  }
  const std::string& name() const { return name_; }
  const Usage& usage() const { return usage_; }

 private:
  size_t unread() const { return buffer_.size() - read_; }
  // Keeps what is unread and reads on to fill the buffer or end the run.
  void fill() {
    buffer_.erase(0, read_);
    read_ = 0;
    const size_t kept = buffer_.size();
    // Stops at the run's end, so the next run's bytes never get in. What is kept is shorter than
    // one entry, so the subtraction cannot go below zero.
    const auto wanted =
        static_cast<size_t>(std::min<int64_t>(end_ - at_, int64_t(buffer_size_ - kept)));
    buffer_.resize(kept + wanted);
    for (size_t got = 0; got < wanted;) {
      // pread leaves the descriptor's own position alone: the readers share it without disturbing
      // each other, and later runs are still appended at the end.
      const ssize_t n = pread(file_->fd, buffer_.data() + kept + got, wanted - got, at_);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) throw failure(n < 0 ? error_text(errno) : "it ended early");
      got += static_cast<size_t>(n);
      at_ += n;
    }
  }
  HostError failure(const std::string& why) const {
    return HostError("cannot read the callers' counts back from a temporary file in " +
                     file_->folder + ": " + why);
  }

  const SpillFile* file_;
  // The file offset of the next byte to fetch, which is ahead of the entry being read by what is
  // unread.
  int64_t at_;
  int64_t end_;
  size_t buffer_size_;
  std::string buffer_;
  size_t read_ = 0;
  std::string name_;
  Usage usage_;
};

HostError spill_file_error(const std::string& folder, int error) {
  return HostError("cannot make a temporary file in " + folder +
                   " for the callers' counts: " + error_text(error));
}

using Ranking = std::vector<std::pair<std::string, Usage>>;

// Takes a caller, offered in name order, into the `count` busiest if it is
// one of them: after those with more calls and those of as many before it.
void offer(Ranking& best, size_t count, const std::string& name, const Usage& usage) {
  // A tie with the last of a full list loses, as its name comes later. With a count of 2 and Ann
  // 5, Bob 3 held, Cleo with 3 is refused, but with 4 goes between them and Bob drops out.
  if (count == 0 || (best.size() == count && usage.calls <= best.back().second.calls)) return;
  const auto after = std::find_if(best.begin(), best.end(), [&](const auto& entry) {
    return entry.second.calls < usage.calls;
  });
  best.emplace(after, name, usage);
  if (best.size() > count) best.pop_back();
}

}  // namespace

SpillFile open_spill_file() {
  const char* given = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset.
  const std::string folder = given != nullptr && *given != '\0' ? given : "/tmp";
  const int fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  // EOPNOTSUPP comes from a file system without O_TMPFILE, EISDIR from a kernel that does not know
  // the flag and sees a folder opened for writing.
  if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR)) return open_named_spill_file(folder);
  if (fd < 0) throw spill_file_error(folder, errno);
  return {fd, folder};
}

SpillFile open_named_spill_file(const std::string& folder) {
  std::string pattern = folder + "/nodehost-counts-XXXXXX";
  // mkostemp puts the name it chose into the pattern, which is then the name to unlink. The open
  // descriptor keeps the file usable.
  const int fd = mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) throw spill_file_error(folder, errno);
  unlink(pattern.c_str());
  return {fd, folder};
}

CallerCounts::CallerCounts(size_t names_in_memory, std::function<SpillFile()> open_spill,
                           size_t merge_memory)
    : names_in_memory_(std::max<size_t>(names_in_memory, 1)),
      merge_memory_(merge_memory),
      open_spill_(std::move(open_spill)) {}

CallerCounts::~CallerCounts() {
  if (file_.fd >= 0) close(file_.fd);
}

// Only a new name can cause a spill. With room for two, Ann, Bob, Ann, Cleo writes Ann 2 and Bob 1
// as a run, then holds Cleo alone.
void CallerCounts::add(std::string_view name, int minutes) {
  if (name.size() > kLongestName) throw HostError("a caller's name is longer than 255 bytes");
  auto found = held_.find(name);
  if (found == held_.end()) {
    if (held_.size() >= names_in_memory_) spill();
    found = held_.emplace(std::string(name), Usage{}).first;
  }
  ++found->second.calls;
  found->second.minutes += minutes;
}

void CallerCounts::spill() {
  if (held_.empty()) return;
  if (file_.fd < 0) file_ = open_spill_();
  std::string bytes;
  for (const auto& [name, usage] : held_)
    append_entry(bytes, name, usage);
  write_out(bytes);
  // Recorded only once written in full. With a 4-byte int, Ann and Bob take 16 bytes each and make
  // the run 0 to 32; Cleo alone, 17 bytes, is then 32 to 49.
  runs_.push_back({written_, written_ + static_cast<int64_t>(bytes.size())});
  written_ += static_cast<int64_t>(bytes.size());
  held_.clear();
}

void CallerCounts::write_out(const std::string& bytes) {
  for (size_t done = 0; done < bytes.size();) {
    const ssize_t n = write(file_.fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A write of nothing sets no errno, so it is reported as a full disk.
    if (n <= 0) {
      throw HostError("cannot write the callers' counts to a temporary file in " + file_.folder +
                      ": " + error_text(n < 0 ? errno : ENOSPC));
    }
    done += static_cast<size_t>(n);
  }
}

std::vector<std::pair<std::string, Usage>> CallerCounts::busiest(size_t count) {
  Ranking best;
  if (runs_.empty()) {
    for (const auto& [name, usage] : held_)
      offer(best, count, name, usage);
    return best;
  }
  // The names still held become the last run, so the merge has one kind of source. With none held
  // this writes nothing.
  spill();
  // The memory is shared out evenly within the limits: of 16 MiB, 100 runs get 167772 bytes each,
  // while 10 runs get the most, 256 KiB.
  const size_t buffer = std::clamp(merge_memory_ / runs_.size(), kSmallestBuffer, kLargestBuffer);
  std::vector<RunReader> readers;
  readers.reserve(runs_.size());
  for (const Run& run : runs_)
    readers.emplace_back(file_, run.begin, run.end, buffer);
  // The queue puts its greatest element on top, so comparing with > brings the earliest name
  // there.
  const auto later = [&readers](size_t a, size_t b) {
    return readers[a].name() > readers[b].name();
  };
  std::priority_queue<size_t, std::vector<size_t>, decltype(later)> next(later);
  for (size_t i = 0; i < readers.size(); ++i) {
    if (readers[i].next()) next.push(i);
  }
  while (!next.empty()) {
    const std::string name = readers[next.top()].name();
    Usage sum;
    while (!next.empty() && readers[next.top()].name() == name) {
      // The reader leaves the queue before it moves on, because a name changed in place would
      // break the queue's order. A run holds a name once, so each reader adds to a sum at most
      // once.
      const size_t i = next.top();
      next.pop();
      sum.calls += readers[i].usage().calls;
      sum.minutes += readers[i].usage().minutes;
      if (readers[i].next()) next.push(i);
    }
    offer(best, count, name, sum);
  }
  return best;
}

}  // namespace nodehost

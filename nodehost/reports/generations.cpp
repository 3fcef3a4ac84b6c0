#include "nodehost/reports/generations.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string_view>
#include <system_error>
#include <thread>

#include "nodehost/common/echo_text.h"
#include "nodehost/common/retry.h"
#include "nodehost/dos/beneath.h"
#include "nodehost/dos/dos_files.h"
#include "nodehost/dos/share_mode.h"
#include "nodehost/dos/true_end.h"
#include "nodehost/session/connection_line.h"
#include "nodehost/session/host_error.h"

namespace nodehost {
namespace {

namespace fs = std::filesystem;

constexpr ShareMode kDenyAll{.read = true, .write = true, .deny_read = true, .deny_write = true};

std::string stem_of(const std::string& name) {
  return name.substr(0, name.find('.'));
}

bool same_letters(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::toupper(static_cast<unsigned char>(x)) ==
                  std::toupper(static_cast<unsigned char>(y));
         });
}

// The number of a generation's name of `stem`, if it is one.
std::optional<unsigned> generation_number(const std::string& name, const std::string& stem) {
  if (name.size() != stem.size() + 4 || name[stem.size()] != '.') return std::nullopt;
  if (!same_letters(std::string_view(name).substr(0, stem.size()), stem)) return std::nullopt;
  unsigned number = 0;
  for (const char c : std::string_view(name).substr(stem.size() + 1)) {
    if (c < '0' || c > '9') return std::nullopt;
    number = number * 10 + static_cast<unsigned>(c - '0');
  }
  return number >= 1 ? std::optional<unsigned>(number) : std::nullopt;
}

// The log's file as another name in its folder: a sibling of `file` as the
// readers take it.
std::string sibling(const std::string& file, const std::string& name) {
  const size_t cut = file.find_last_of("/\\:");
  return cut == std::string::npos ? name : file.substr(0, cut + 1) + name;
}

// What is done to the log under its claim: "rotate", "repair".
[[noreturn]] void cannot(std::string_view doing, const fs::path& log, const std::string& why) {
  throw HostError("cannot " + std::string(doing) + " " + printable(log.string()) + ": " + why);
}

[[noreturn]] void cannot_rotate(const fs::path& log, const std::string& why) {
  cannot("rotate", log, why);
}

// The log opened and held under the deny-all claim: opened by its name again
// at every try, as a DOS open is, and only once the name still gives the file
// claimed.
class HeldLog {
 public:
  HeldLog(const Folder& folder, const std::string& name, std::chrono::milliseconds wait,
          const fs::path& shown, std::string_view doing = "rotate") {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    ShareBackOff back_off;
    for (;;) {
      file_.emplace(folder.open(name, O_RDWR));
      if (!file_->ok() && file_->error() == ENOENT) return;  // no call was ever logged
      if (!file_->ok()) cannot(doing, shown, file_->failure());
      if (::fstat(file_->fd(), &status_) != 0) cannot(doing, shown, std::strerror(errno));
      // In the claim's own queue, so that the hang-ups asking after it wait
      // for it and it is never starved by them.
      const int refused = claim_share_mode_by(file_->fd(), kDenyAll, deadline);
      if (refused != 0 && refused != ETIMEDOUT) cannot(doing, shown, std::strerror(refused));
      if (refused == 0) {
        struct stat now;
        if (folder.status(name, now) == 0 && now.st_ino == status_.st_ino &&
            now.st_dev == status_.st_dev && !moved_aside(file_->fd())) {
          return;
        }
      }
      if (std::chrono::steady_clock::now() >= deadline) {
        cannot(doing, shown, "it is held by another node");
      }
      std::this_thread::sleep_for(back_off.next());
    }
  }
  // False when there is no log to hold.
  bool held() const { return file_->ok(); }
  int fd() const { return file_->fd(); }
  const struct stat& status() const { return status_; }

 private:
  std::optional<Opened> file_;
  struct stat status_ {};
};

// A new empty log with the old one's owner and mode, under a name of its own.
fs::path new_empty_log(const fs::path& folder, const std::string& log_name, const struct stat& old,
                       const fs::path& shown, std::string_view doing = "rotate") {
  fs::path made = folder / (stem_of(log_name) + ".$$$");
  ::unlink(made.c_str());  // a rotation that stopped before its rename left it
  const int fd = ::open(made.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0) cannot(doing, shown, "cannot make the new log: " + std::string(std::strerror(errno)));
  // Only root may give it to the old log's owner; anyone else makes it their own.
  const bool owned = ::fchown(fd, old.st_uid, old.st_gid) == 0 || errno == EPERM;
  const bool moded = owned && ::fchmod(fd, old.st_mode & 07777) == 0;
  ::close(fd);
  if (!moded) {
    ::unlink(made.c_str());
    cannot(doing, shown, "cannot give the new log the old one's owner and mode");
  }
  return made;
}

// The old log's second name, the next generation's; its number.
unsigned link_generation(const fs::path& log, const fs::path& folder,
                         const std::vector<Generation>& generations, const fs::path& made) {
  unsigned number = generations.empty() ? 1 : generations.front().number + 1;
  const std::string name = log.filename().string();
  for (; number <= kMostGeneration; ++number) {
    const fs::path generation = folder / generation_name(name, number);
    if (::link(log.c_str(), generation.c_str()) == 0) return number;
    if (errno == EEXIST) continue;  // made a moment ago by a rotation elsewhere
    if (errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP) {
      const std::string reason = std::strerror(errno);
      ::unlink(made.c_str());
      cannot_rotate(log, "cannot name its generation: " + reason);
    }
    // Without hard links (FAT) the two files trade names in one step.
    if (::renameat2(AT_FDCWD, made.c_str(), AT_FDCWD, log.c_str(), RENAME_EXCHANGE) == 0) {
      if (::renameat2(AT_FDCWD, made.c_str(), AT_FDCWD, generation.c_str(), RENAME_NOREPLACE) ==
          0) {
        return number;
      }
      ::renameat2(AT_FDCWD, made.c_str(), AT_FDCWD, log.c_str(), RENAME_EXCHANGE);
    }
    ::unlink(made.c_str());
    cannot_rotate(log, "its folder takes neither a second name nor an exchange of names");
  }
  ::unlink(made.c_str());
  cannot_rotate(log, generation_name(name, kMostGeneration) +
                         " is taken: move the generations elsewhere and number them anew");
}

// BINLOG.CON goes with its log to the generation's lines, BINCON.NNN, under
// the log's claim: every line of the log's calls is in by then, as each
// goes in while its hang-up holds the log. Where it cannot, the lines stay
// in BINLOG.CON, which the readers read as well.
void move_connection_lines(const fs::path& folder, unsigned number) {
  const fs::path lines = folder / kConnectionLogName;
  const fs::path moved = folder / connection_generation_name(number);
  ::renameat2(AT_FDCWD, lines.c_str(), AT_FDCWD, moved.c_str(), RENAME_NOREPLACE);
}

void sync_folder(const fs::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

void move_pruned(const fs::path& from, const fs::path& to_folder) {
  const fs::path to = to_folder / from.filename();
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return;
  if (errno == EEXIST) {
    throw HostError("cannot prune " + printable(from.string()) + ": " + printable(to.string()) +
                    " is there already");
  }
  // Another file system: a copy that is whole before the generation goes.
  std::error_code error;
  fs::copy_file(from, to, fs::copy_options::none, error);
  const int fd = error ? -1 : ::open(to.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 || ::fsync(fd) != 0) {
    if (fd >= 0) ::close(fd);
    throw HostError("cannot prune " + printable(from.string()) + " to " +
                    printable(to_folder.string()) + ": " +
                    (error ? error.message() : std::string(std::strerror(errno))));
  }
  ::close(fd);
  fs::remove(from);
}

// Removes a pruned file, or moves it to `o.prune_to`.
void prune_file(const fs::path& path, const RotateOptions& o) {
  if (o.prune_to.empty()) {
    std::error_code error;
    fs::remove(path, error);
    if (error) throw HostError("cannot prune " + printable(path.string()) + ": " + error.message());
  } else {
    move_pruned(path, o.prune_to);
  }
}

std::vector<std::string> prune(const fs::path& folder, const std::string& log_name,
                               const RotateOptions& o) {
  std::vector<std::string> pruned;
  if (!o.keep) return pruned;
  const std::vector<Generation> generations = list_generations(folder, log_name);
  for (size_t i = *o.keep; i < generations.size(); ++i) {
    prune_file(folder / generations[i].name, o);
    pruned.push_back(generations[i].name);
    const fs::path lines = folder / connection_generation_name(generations[i].number);
    if (fs::exists(lines)) prune_file(lines, o);  // its calls' lines go with it
  }
  return pruned;
}

// Records read at a time by a repair.
constexpr size_t kRepairWindow = 512;

bool is_zeros(std::string_view bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](char b) { return b == 0; });
}

// Puts all of `bytes` at the end of `fd`; else why not.
std::string put_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = retry_interrupted([&] { return ::write(fd, bytes.data(), bytes.size()); });
    if (n < 0) return std::strerror(errno);
    if (n == 0) return "it took nothing";
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return "";
}

// `bytes` at the end of `fd`, then on stable storage; else why not.
std::string put_durably(int fd, std::string_view bytes) {
  std::string why = put_all(fd, bytes);
  if (why.empty() && retry_interrupted([&] { return ::fdatasync(fd); }) != 0) {
    why = std::strerror(errno);
  }
  return why;
}

// Reads `count` bytes at `at` of `fd`; false with errno when it cannot.
bool read_fully(int fd, char* into, size_t count, off_t at) {
  for (size_t done = 0; done < count;) {
    const ssize_t got = retry_interrupted(
        [&] { return ::pread(fd, into + done, count - done, at + static_cast<off_t>(done)); });
    if (got <= 0) {
      if (got == 0) errno = EIO;  // the log held less than its length said
      return false;
    }
    done += static_cast<size_t>(got);
  }
  return true;
}

// A good record that a repair moved: where it was and is now, with its sum,
// so that its connection line follows it.
struct Moved {
  uint32_t was;
  uint32_t now;
  uint32_t sum;
};

// Every record of the log `fd` holds, a window at a time: its place and bytes.
void visit_records(int fd, size_t records, const fs::path& log,
                   const std::function<void(size_t, std::string_view)>& visit) {
  constexpr size_t kSize = calllog::kRecordSize;
  std::string window(kRepairWindow * kSize, '\0');
  for (size_t first = 0; first < records; first += kRepairWindow) {
    const size_t count = std::min(kRepairWindow, records - first);
    if (!read_fully(fd, window.data(), count * kSize, static_cast<off_t>(first * kSize))) {
      cannot("repair", log, std::string("cannot read it: ") + std::strerror(errno));
    }
    for (size_t i = 0; i < count; ++i)
      visit(first + i, std::string_view(window).substr(i * kSize, kSize));
  }
}

// The damage of the log `fd` of `size` bytes: its records of zero bytes and
// its tail; the tail's bytes.
std::string find_damage(int fd, off_t size, const fs::path& log, Repair& repair) {
  repair.records = static_cast<size_t>(size) / calllog::kRecordSize;
  repair.tail_bytes = static_cast<size_t>(size) % calllog::kRecordSize;
  visit_records(fd, repair.records, log, [&](size_t place, std::string_view record) {
    if (is_zeros(record)) repair.zeros.push_back(place);
  });
  std::string tail(repair.tail_bytes, '\0');
  const off_t tail_at = static_cast<off_t>(repair.records * calllog::kRecordSize);
  if (!read_fully(fd, tail.data(), tail.size(), tail_at)) {
    cannot("repair", log, std::string("cannot read it: ") + std::strerror(errno));
  }
  return tail;
}

// Writes the good records of the log `from` to `to`, in order; the records
// that moved.
std::vector<Moved> copy_good_records(int from, int to, const Repair& repair, const fs::path& log) {
  std::vector<Moved> moved;
  std::string good;
  size_t kept = 0;
  const auto put_good = [&] {
    const std::string why = put_all(to, good);
    if (!why.empty()) cannot("repair", log, "cannot write the repaired log: " + why);
    good.clear();
  };
  visit_records(from, repair.records, log, [&](size_t place, std::string_view record) {
    if (is_zeros(record)) return;
    if (kept != place) {
      const auto* bytes = reinterpret_cast<const uint8_t*>(record.data());
      moved.push_back({static_cast<uint32_t>(place), static_cast<uint32_t>(kept),
                       record_sum({bytes, record.size()})});
    }
    ++kept;
    good += record;
    if (good.size() >= kRepairWindow * calllog::kRecordSize) put_good();
  });
  put_good();
  return moved;
}

// Appends the damaged bytes to the side file and makes them durable.
void keep_damaged(const Folder& folder, const Repair& repair, const std::string& tail,
                  const fs::path& log) {
  std::string damaged(repair.zeros.size() * calllog::kRecordSize, '\0');
  damaged += tail;
  const Opened side = folder.open(repair.side_file, O_WRONLY | O_APPEND | O_CREAT, 0644);
  if (!side.ok()) cannot("repair", log, repair.side_file + ": " + side.failure());
  const std::string why = put_durably(side.fd(), damaged);
  if (!why.empty()) cannot("repair", log, repair.side_file + ": " + why);
}

// BINLOG.CON with each line of a record that moved at its record's new
// place; every other line, and a last one without its end, as it was.
std::string renumbered_lines(const std::string& lines, const std::vector<Moved>& moved) {
  std::string out;
  size_t at = 0;
  while (at < lines.size()) {
    const size_t end = lines.find('\n', at);
    if (end == std::string::npos) {
      out += lines.substr(at);
      break;
    }
    const std::string_view line = std::string_view(lines).substr(at, end - at);
    const std::optional<ConnectionEntry> entry = parse_connection_line(line);
    const auto found =
        entry ? std::lower_bound(moved.begin(), moved.end(), entry->index,
                                 [](const Moved& m, uint32_t was) { return m.was < was; })
              : moved.end();
    if (found != moved.end() && found->was == entry->index && found->sum == entry->sum) {
      out += connection_line(found->now, entry->sum, entry->connection);
    } else {
      out += line;
      out += '\n';
    }
    at = end + 1;
  }
  return out;
}

// Replaces BINLOG.CON by its lines renumbered, in one rename.
void renumber_connections(const fs::path& folder, const std::vector<Moved>& moved,
                          const fs::path& log) {
  const fs::path file = folder / kConnectionLogName;
  struct stat old {};
  if (moved.empty() || ::stat(file.c_str(), &old) != 0) return;
  std::ifstream in(file, std::ios::binary);
  const std::string lines{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (!in.eof() && in.fail()) cannot("repair", log, "cannot read " + printable(file.string()));
  const fs::path made = folder / "BINLOG.$CO";
  ::unlink(made.c_str());
  const int fd = ::open(made.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, old.st_mode & 0777);
  std::string why = fd < 0 ? std::strerror(errno) : put_durably(fd, renumbered_lines(lines, moved));
  if (fd >= 0 && ::close(fd) != 0 && why.empty()) why = std::strerror(errno);
  if (why.empty() && ::rename(made.c_str(), file.c_str()) != 0) why = std::strerror(errno);
  if (!why.empty()) {
    ::unlink(made.c_str());
    cannot("repair", log,
           "the log is repaired, but its connection lines are not renumbered: " + why);
  }
}

// The new log: the good records of the held log, durable, under a name of
// its own; the records that moved.
std::vector<Moved> write_repaired_log(const fs::path& folder, const std::string& name,
                                      const HeldLog& held, const Repair& repair,
                                      const fs::path& log, fs::path& made) {
  made = new_empty_log(folder, name, held.status(), log, "repair");
  const int fd = ::open(made.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) {
    const std::string why = std::strerror(errno);
    ::unlink(made.c_str());
    cannot("repair", log, "cannot write the repaired log: " + why);
  }
  std::vector<Moved> moved;
  try {
    moved = copy_good_records(held.fd(), fd, repair, log);
  } catch (const HostError&) {
    ::close(fd);
    ::unlink(made.c_str());
    throw;
  }
  std::string why =
      retry_interrupted([&] { return ::fdatasync(fd); }) != 0 ? std::strerror(errno) : "";
  if (::close(fd) != 0 && why.empty()) why = std::strerror(errno);
  if (!why.empty()) {
    ::unlink(made.c_str());
    cannot("repair", log, "cannot write the repaired log: " + why);
  }
  return moved;
}
}  // namespace

bool has_generations(const std::string& log_name) {
  return same_letters(log_name, calllog::kRecorderLogName);
}

std::string generation_name(const std::string& log_name, unsigned number) {
  char digits[8];
  std::snprintf(digits, sizeof digits, ".%03u", number);
  return stem_of(log_name) + digits;
}

std::vector<Generation> list_generations(const fs::path& folder, const std::string& log_name) {
  std::vector<Generation> found;
  const std::string stem = stem_of(log_name);
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    if (const auto number = generation_number(name, stem)) found.push_back({*number, name});
  }
  if (error) throw HostError("cannot list " + printable(folder.string()) + ": " + error.message());
  std::sort(found.begin(), found.end(),
            [](const Generation& a, const Generation& b) { return a.number > b.number; });
  return found;
}

Rotation rotate_log(const fs::path& sysdir, const std::string& file, const RotateOptions& o) {
  const fs::path log = caller_log_location(sysdir, file);
  const fs::path folder = log.parent_path().empty() ? "." : log.parent_path();
  const std::string name = log.filename().string();
  if (!has_generations(name)) {
    cannot_rotate(
        log, std::string("only the recorder's log, ") + calllog::kRecorderLogName + ", is rotated");
  }
  Rotation rotation;
  {
    const Folder opened(folder);
    const HeldLog held(opened, name, o.wait, log);
    if (!held.held()) {
      rotation.not_rotated = "there is no log yet";
      return rotation;
    }
    std::string why;
    const std::optional<off_t> size =
        true_length(held.fd(), sizes_may_be_stale(folder), LengthFor::Reading, why);
    if (!size) cannot_rotate(log, why);
    if (*size == 0) {
      rotation.not_rotated = "it holds no call";
    } else if (o.if_larger_than && static_cast<uint64_t>(*size) <= *o.if_larger_than) {
      rotation.not_rotated = "it holds " + std::to_string(*size) + " bytes, no more than " +
                             std::to_string(*o.if_larger_than);
    } else {
      const fs::path made = new_empty_log(folder, name, held.status(), log);
      const unsigned number = link_generation(log, folder, list_generations(folder, name), made);
      if (fs::exists(made) && ::rename(made.c_str(), log.c_str()) != 0) {
        const std::string reason = std::strerror(errno);
        ::unlink((folder / generation_name(name, number)).c_str());
        ::unlink(made.c_str());
        cannot_rotate(log, "cannot put the new log in its place: " + reason);
      }
      rotation.generation = generation_name(name, number);
      mark_moved_aside(held.fd(), rotation.generation);
      move_connection_lines(folder, number);
      sync_folder(folder);
    }
  }  // the claim goes here, once the new log has the name
  rotation.pruned = prune(folder, name, o);
  return rotation;
}

Repair repair_log(const fs::path& sysdir, const std::string& file, std::chrono::milliseconds wait) {
  const fs::path log = caller_log_location(sysdir, file);
  const fs::path folder = log.parent_path().empty() ? "." : log.parent_path();
  const std::string name = log.filename().string();
  if (!has_generations(name)) {
    cannot("repair", log,
           std::string("only the recorder's log, ") + calllog::kRecorderLogName + ", is repaired");
  }
  Repair repair;
  repair.side_file = stem_of(name) + ".BAD";
  const Folder opened(folder);
  const HeldLog held(opened, name, wait, log, "repair");
  if (!held.held()) cannot("repair", log, "there is no such file");
  std::string why;
  const std::optional<off_t> size =
      true_length(held.fd(), sizes_may_be_stale(folder), LengthFor::Reading, why);
  if (!size) cannot("repair", log, why);
  const std::string tail = find_damage(held.fd(), *size, log, repair);
  if (!repair.repaired()) return repair;
  keep_damaged(opened, repair, tail, log);
  fs::path made;
  const std::vector<Moved> moved = write_repaired_log(folder, name, held, repair, log, made);
  if (::rename(made.c_str(), log.c_str()) != 0) {
    const std::string reason = std::strerror(errno);
    ::unlink(made.c_str());
    cannot("repair", log, "cannot put the repaired log in its place: " + reason);
  }
  mark_moved_aside(held.fd(), name);
  renumber_connections(folder, moved, log);
  sync_folder(folder);
  return repair;
}

bool rotated_away(const fs::path& sysdir, const std::string& file, const CallerLog& opened) {
  struct stat now;
  const fs::path log = caller_log_location(sysdir, file);
  return ::stat(log.c_str(), &now) != 0 || !opened.is_file(now.st_dev, now.st_ino);
}

CallerHistory::CallerHistory(const fs::path& sysdir, const std::string& file, const Reach& reach,
                             const std::function<void()>& between) {
  auto log = std::make_unique<CallerLog>(sysdir, file);
  if (between) between();
  const fs::path location = caller_log_location(sysdir, file);
  const fs::path folder = location.parent_path().empty() ? "." : location.parent_path();
  std::vector<std::unique_ptr<CallerLog>> newest_first;
  uint32_t taken = 0;
  const std::string name = location.filename().string();
  const std::vector<Generation> generations =
      has_generations(name) ? list_generations(folder, name) : std::vector<Generation>{};
  for (const Generation& g : generations) {
    if (reach.generations && taken == *reach.generations) break;
    std::unique_ptr<CallerLog> generation;
    try {
      generation = std::make_unique<CallerLog>(sysdir, sibling(file, g.name));
    } catch (const HostError&) {
      if (!fs::exists(folder / g.name)) continue;  // pruned a moment ago
      throw;
    }
    if (generation->same_file(*log)) {
      // Rotated since the log was opened: it is read once, as the log, and
      // the generations made after it hold calls later than the read.
      newest_first.clear();
      taken = 0;
      continue;
    }
    ++taken;
    std::optional<calllog::CallRecord> last;
    generation->visit_back([&last](size_t, const calllog::CallRecord& r) {
      last = r;
      return false;
    });
    newest_first.push_back(std::move(generation));
    if (reach.from && last && day_of(*last) < *reach.from) break;
  }
  files_.assign(std::make_move_iterator(newest_first.rbegin()),
                std::make_move_iterator(newest_first.rend()));
  files_.push_back(std::move(log));
}

CallerHistory::~CallerHistory() = default;

size_t CallerHistory::record_count() const {
  size_t count = 0;
  for (const auto& f : files_)
    count += f->record_count();
  return count;
}

void CallerHistory::visit_from(size_t place, const Visit& visit) const {
  visit_placed_from(place,
                    [&](size_t at, const Place&, const calllog::CallRecord& r) { visit(at, r); });
}

void CallerHistory::visit_placed_from(size_t place, const VisitPlaced& visit) const {
  size_t start = 0;  // the place of the file's first record
  for (const auto& f : files_) {
    const size_t end = start + f->record_count();
    if (place < end) {
      f->visit_from(place > start ? place - start : 0,
                    [&](size_t index, const calllog::CallRecord& r) {
                      visit(start + index, Place{*f, index}, r);
                    });
    }
    start = end;
  }
}

size_t CallerHistory::first_of_last(size_t count, const CallerLog::Keep& keep) const {
  if (count == 0) return record_count();
  size_t kept = 0;
  size_t end = record_count();
  for (auto f = files_.rbegin(); f != files_.rend(); ++f) {
    const size_t start = end - (*f)->record_count();
    size_t found = 0;
    const bool all_seen = (*f)->visit_back([&](size_t index, const calllog::CallRecord& r) {
      if (keep(r) && ++kept == count) {
        found = start + index;
        return false;
      }
      return true;
    });
    if (!all_seen) return found;
    end = start;
  }
  return 0;
}

void CallerHistory::visit_newest_first(const VisitBack& visit) const {
  for (auto f = files_.rbegin(); f != files_.rend(); ++f) {
    const CallerLog& file = **f;
    const bool go_on = file.visit_back([&](size_t index, const calllog::CallRecord& r) {
      return visit({file, index}, r);
    });
    if (!go_on) return;
  }
}

}  // namespace nodehost

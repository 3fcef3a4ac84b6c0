/*
 * Keeps one small file per node and kind of work in a shared folder, and reads those files back as
 * statuses. A NodeStatusFile writes a draft, locks it and renames it into place, then holds the
 * lock through its open descriptor until it is destroyed. The readers list the folder for node
 * numbers with nodes_named, then build each status with status_of, which takes the first kind of
 * work that live_status accepts. live_status needs three things to hold: a small regular file, a
 * write lock held on it by someone else, and text that parsed_status accepts in full. Folder
 * contents that fail these checks give an off-line status, while a folder that cannot be opened
 * makes the readers throw and the writer record a failure.
 */
#include "nodehost/board/node_status.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <map>
#include <sstream>
#include <system_error>

#include "nodehost/common/descriptor.h"
#include "nodehost/common/numbers.h"
#include "nodehost/session/host_error.h"

namespace nodehost {
namespace {

constexpr char kHeading[] = "nodehost node status";
constexpr char kActivityPrefix[] = "USERDOES.";
constexpr size_t kMostStatusBytes = 4096;
constexpr size_t kMostActivityBytes = 1024;
// The order matters: status_of stops at the first live status, so Call has to stay ahead of Door.
constexpr std::array<NodeWork, 2> kWorks = {NodeWork::Call, NodeWork::Door};

const char* work_suffix(NodeWork work) {
  return work == NodeWork::Call ? ".call" : ".door";
}

std::string node_prefix(uint16_t node) {
  return ".nodehost-node" + std::to_string(node);
}

// Bytes from 0x80 up count as plain and go into the file as they are. '%' is not plain because it
// starts an escape.
bool is_plain_byte(unsigned char c) {
  return c >= 0x20 && c != 0x7F && c != '%';
}

std::string escaped(const std::string& cp437) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text;
  for (const char c : cp437) {
    const auto byte = static_cast<unsigned char>(c);
    if (is_plain_byte(byte)) {
      text += c;
    } else {
      // The high four bits come first: a line feed, 0x0A, becomes %0A and '%' itself, 0x25,
      // becomes %25. No raw line feed is left to break the one-field-per-line layout.
      text += {'%', kHex[byte >> 4], kHex[byte & 0xF]};
    }
  }
  return text;
}

std::optional<std::string> unescaped(std::string_view text) {
  std::string cp437;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      // A raw byte that escaped() would have encoded shows that the text did not come from it, so
      // the whole text is refused.
      if (!is_plain_byte(static_cast<unsigned char>(text[i]))) return std::nullopt;
      cp437 += text[i];
      continue;
    }
    // Both digits must lie inside the text. In "A%4" the '%' is at index 1 and the size is 3, so 1
    // + 2 >= 3 refuses it.
    if (i + 2 >= text.size()) return std::nullopt;
    const std::string_view hex = text.substr(i + 1, 2);
    const bool upper_hex = std::all_of(hex.begin(), hex.end(), [](char c) {
      return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
    });
    // Lower-case digits are refused too, since escaped() writes only upper-case ones. After this
    // check from_chars has two valid digits and cannot fail.
    if (!upper_hex) return std::nullopt;
    int byte = 0;
    std::from_chars(hex.data(), hex.data() + 2, byte, 16);
    cp437 += static_cast<char>(byte);
    i += 2;
  }
  return cp437;
}

std::string status_text(uint16_t node, std::chrono::system_clock::time_point since,
                        const NodeCaller& caller) {
  // The fraction of a second is dropped here, so a status reads back slightly earlier than the
  // moment it was made.
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(since.time_since_epoch()).count();
  return std::string(kHeading) + "\nnode " + std::to_string(node) + "\nsince " +
         std::to_string(seconds) + "\nname " + escaped(caller.name) + "\nalias " +
         escaped(caller.alias) + "\nlocation " + escaped(caller.location) + "\n";
}

// The fields of a status file, in their order; nullopt for anything else.
std::optional<NodeStatus> parsed_status(const std::string& text, uint16_t node) {
  std::istringstream lines(text);
  std::string line;
  // Reads the next line and returns what follows the key and one space. An empty value passes
  // ("name " gives ""), but "name" without its space does not. The result is a view into `line`,
  // so it must be used before the next call overwrites that string.
  const auto field = [&](std::string_view key) -> std::optional<std::string_view> {
    if (!std::getline(lines, line) || !line.starts_with(key) || line.size() < key.size() + 1 ||
        line[key.size()] != ' ') {
      return std::nullopt;
    }
    return std::string_view(line).substr(key.size() + 1);
  };
  if (!std::getline(lines, line) || line != kHeading) return std::nullopt;
  const auto node_field = field("node");
  // A number that does not parse gives nullopt, which compares unequal to any node, so one test
  // covers both bad text and another node's file.
  if (!node_field || parse_integer<uint16_t>(*node_field) != node) return std::nullopt;
  const auto since_field = field("since");
  const auto seconds = since_field ? parse_integer<int64_t>(*since_field) : std::nullopt;
  if (!seconds || *seconds < 0) return std::nullopt;
  NodeStatus status;
  status.node = node;
  status.on_line = true;
  status.since = std::chrono::system_clock::time_point(std::chrono::seconds(*seconds));
  // The order of this list is the order the lines must have in the file, and it has to match
  // status_text.
  for (auto [key, text_field] :
       {std::pair{"name", &status.caller.name}, std::pair{"alias", &status.caller.alias},
        std::pair{"location", &status.caller.location}}) {
    const auto value = field(key);
    const auto cp437 = value ? unescaped(*value) : std::nullopt;
    if (!cp437) return std::nullopt;
    *text_field = *cp437;
  }
  // A further line after the location means the file is not in this format. The line feed that
  // ends the location does not count as one.
  if (std::getline(lines, line)) return std::nullopt;
  return status;
}

int open_folder(const std::filesystem::path& sysdir) {
  const int fd = ::open(sysdir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) throw HostError("--sysdir: " + sysdir.string() + " is not a folder");
  return fd;
}

// A regular file of at most `most` bytes beneath the folder, whole; nullopt
// for anything else. The open follows no link and never blocks.
std::optional<std::string> small_file(int folder, const std::string& name, size_t most,
                                      int* kept_fd = nullptr) {
  const Descriptor file(
      ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat st;
  // The type is checked on the opened descriptor rather than on the name, so it describes the very
  // file that is read below.
  if (file.fd() < 0 || ::fstat(file.fd(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  // One byte more than allowed is requested, so an oversized file shows itself without being read
  // whole: with a limit of 4096, a longer file brings `got` to 4097 and is refused.
  std::string text(most + 1, '\0');
  size_t got = 0;
  while (got < text.size()) {
    const ssize_t read =
        ::pread(file.fd(), text.data() + got, text.size() - got, static_cast<off_t>(got));
    // A read interrupted by a signal is tried again from the same offset; any other error gives up
    // on the file.
    if (read < 0 && errno == EINTR) continue;
    if (read < 0) return std::nullopt;
    if (read == 0) break;
    got += static_cast<size_t>(read);
  }
  if (got > most) return std::nullopt;
  text.resize(got);
  // The duplicate shares the open file description and stays usable after `file` is gone. It is
  // set only on success, so the caller's initial value survives every early return.
  if (kept_fd != nullptr) *kept_fd = ::dup(file.fd());
  return text;
}

// Whether another open file description holds a write lock on the file.
bool write_locked(int fd) {
  struct flock whole {};
  // Asking about a read lock finds only write locks in the way, since read locks do not conflict
  // with each other. A zero start and length cover the whole file, and a failing fcntl counts as
  // not locked.
  whole.l_type = F_RDLCK;
  whole.l_whence = SEEK_SET;
  return ::fcntl(fd, F_OFD_GETLK, &whole) == 0 && whole.l_type != F_UNLCK;
}

// The node's status of `work` when its writer still holds it.
std::optional<NodeStatus> live_status(int folder, uint16_t node, NodeWork work) {
  int fd = -1;
  const auto text = small_file(folder, node_status_file_name(node, work), kMostStatusBytes, &fd);
  // The lock is tested on the same open file the text came from. Testing by name could pair an old
  // file's text with the lock of a new one renamed over it in between.
  const Descriptor file(fd);
  if (!text || file.fd() < 0 || !write_locked(file.fd())) return std::nullopt;
  std::optional<NodeStatus> status = parsed_status(*text, node);
  if (status) status->work = work;
  return status;
}

// Changes ASCII letters only, whatever the locale, so CP437 or UTF-8 bytes in a file name pass
// through untouched.
std::string upper_case(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  });
  return text;
}

// The node numbers the folder's names give: status files and activity files
// (a DOS name, in any letter case), each with the name of its activity file.
std::map<uint16_t, std::string> nodes_named(const std::filesystem::path& sysdir) {
  std::map<uint16_t, std::string> nodes;
  std::error_code error;
  std::filesystem::directory_iterator entries(sysdir, error);
  // An error while listing ends the loop and keeps the nodes found so far. The increment sets
  // `error` afresh, so a failed type check on one entry does not stop the rest.
  for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error)) {
    const std::string name = entries->path().filename().string();
    const std::string upper = upper_case(name);
    if (upper.starts_with(kActivityPrefix)) {
      if (!entries->is_regular_file(error)) continue;
      const auto node = parse_integer<uint16_t>(upper.substr(std::strlen(kActivityPrefix)));
      // Assignment, not try_emplace: a status file seen earlier may have entered this node with an
      // empty name, which must be filled in.
      if (node && std::isdigit(static_cast<unsigned char>(upper.back()))) nodes[*node] = name;
      continue;
    }
    const std::string prefix = ".nodehost-node";
    if (!name.starts_with(prefix)) continue;
    for (const NodeWork work : kWorks) {
      const std::string suffix = work_suffix(work);
      // Something must stand between prefix and suffix. ".nodehost-node.call" has 14 + 5
      // characters and is skipped; ".nodehost-node12.call" has 21 and leaves "12".
      if (!name.ends_with(suffix) || name.size() <= prefix.size() + suffix.size()) continue;
      const std::string digits =
          name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
      const auto node = parse_integer<uint16_t>(digits);
      // Turning the number back into text accepts only the spelling node_prefix writes: "07" gives
      // 7, then "7", and is refused. try_emplace keeps an activity file name already found.
      if (node && std::to_string(*node) == digits) nodes.try_emplace(*node);
    }
  }
  return nodes;
}

std::string first_line(const std::string& text) {
  // The explicit length 3 puts the NUL into the set of line ends; without it the view would stop
  // before the NUL. Text with no line end is returned whole.
  return text.substr(0, text.find_first_of(std::string_view("\r\n\0", 3)));
}

NodeStatus status_of(int folder, uint16_t node, const std::string& activity_file) {
  NodeStatus status;
  status.node = node;
  for (const NodeWork work : kWorks) {
    if (auto live = live_status(folder, node, work)) {
      // This replaces the entire status, so the activity has to be filled in afterwards.
      status = std::move(*live);
      break;
    }
  }
  if (!activity_file.empty()) {
    status.activity =
        first_line(small_file(folder, activity_file, kMostActivityBytes).value_or(""));
  }
  return status;
}

}  // namespace

std::string node_status_file_name(uint16_t node, NodeWork work) {
  return node_prefix(node) + work_suffix(work);
}

NodeStatus read_node_status(const std::filesystem::path& sysdir, uint16_t node) {
  const Descriptor folder(open_folder(sysdir));
  // The whole folder is listed even for one node, because the letter case of its activity file's
  // name is not known beforehand.
  const auto nodes = nodes_named(sysdir);
  const auto named = nodes.find(node);
  return status_of(folder.fd(), node, named == nodes.end() ? "" : named->second);
}

std::vector<NodeStatus> read_node_statuses(const std::filesystem::path& sysdir, uint16_t at_least) {
  const Descriptor folder(open_folder(sysdir));
  std::map<uint16_t, std::string> nodes = nodes_named(sysdir);
  // With `at_least` at 65535 the comparison is always true and ++node wraps to 0, so the second
  // condition is what ends the loop.
  for (uint16_t node = 1; node <= at_least && node != 0; ++node)
    nodes.try_emplace(node);
  std::vector<NodeStatus> statuses;
  statuses.reserve(nodes.size());
  for (const auto& [node, activity_file] : nodes)
    statuses.push_back(status_of(folder.fd(), node, activity_file));
  return statuses;
}

NodeStatusFile::NodeStatusFile(const std::filesystem::path& sysdir, uint16_t node, NodeWork work,
                               const NodeCaller& caller)
    : name_(node_status_file_name(node, work)) {
  folder_ = ::open(sysdir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder_ < 0) {
    failure_ = sysdir.string() + ": " + std::strerror(errno);
    return;
  }
  // Only the same kind of work is checked, so a call and a door can each leave a status on one
  // node.
  if (live_status(folder_, node, work)) {
    failure_ = name_ + ": node " + std::to_string(node) + " has a live status already";
    return;
  }
  // Another machine's writer may have the same process id.
  const auto made_at = std::chrono::steady_clock::now().time_since_epoch().count();
  // The draft lies in the same folder, so the rename stays within one file system. Its ending
  // ".new" keeps nodes_named from counting it as a status file.
  const std::string draft =
      name_ + "." + std::to_string(::getpid()) + "-" + std::to_string(made_at) + ".new";
  fd_ = ::openat(folder_, draft.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  const std::string text = status_text(node, std::chrono::system_clock::now(), caller);
  // The steps must run in this order: the text is complete and the lock held before the rename
  // makes the file visible under its final name. On success `fd_` stays open, because closing it
  // would give up the lock.
  const bool made = fd_ >= 0 &&
                    ::write(fd_, text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
                    ::fcntl(fd_, F_OFD_SETLK, &whole) == 0 &&
                    ::renameat(folder_, draft.c_str(), folder_, name_.c_str()) == 0;
  if (made) return;
  // The message is built before the cleanup calls, which may change errno.
  failure_ = name_ + ": " + std::strerror(errno);
  ::unlinkat(folder_, draft.c_str(), 0);
  if (fd_ >= 0) ::close(fd_);
  // With -1 here left() reports false and remove() does nothing.
  fd_ = -1;
}

NodeStatusFile::~NodeStatusFile() {
  // remove() reaches the file through `folder_`, so the folder is closed after it.
  remove();
  if (folder_ >= 0) ::close(folder_);
}

// The file goes before its lock, and only while it is still this writer's.
void NodeStatusFile::remove() {
  if (fd_ < 0) return;
  struct stat named;
  struct stat own;
  // Another writer may have renamed its own file over this name. Device and inode tell the two
  // apart, and the open `fd_` keeps this inode number from being reused meanwhile.
  if (::fstatat(folder_, name_.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
      ::fstat(fd_, &own) == 0 && named.st_ino == own.st_ino && named.st_dev == own.st_dev) {
    ::unlinkat(folder_, name_.c_str(), 0);
  }
  ::close(fd_);
  fd_ = -1;
}

}  // namespace nodehost

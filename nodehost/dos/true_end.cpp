#include "nodehost/dos/true_end.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <string_view>

#include "nodehost/common/retry.h"

namespace nodehost {
namespace {

// File systems whose data lives on this machine, so the kernel's size of a
// file is the file's: their names in /proc/self/mountinfo, and their numbers
// in statfs(2) where no mount can be named.
constexpr std::array<std::string_view, 17> kLocalTypes{
    "ext2", "ext3",  "ext4",  "xfs", "btrfs", "tmpfs",    "ramfs",    "f2fs",    "overlay",
    "vfat", "msdos", "exfat", "zfs", "jfs",   "reiserfs", "bcachefs", "squashfs"};
constexpr std::array<long, 14> kLocalFileSystems{
    EXT4_SUPER_MAGIC,  // ext2, ext3 and ext4 share it
    XFS_SUPER_MAGIC,      BTRFS_SUPER_MAGIC,     TMPFS_MAGIC,          RAMFS_MAGIC,
    F2FS_SUPER_MAGIC,     OVERLAYFS_SUPER_MAGIC, MSDOS_SUPER_MAGIC,    EXFAT_SUPER_MAGIC,
    0x2FC12FC1 /* zfs */, 0x3153464A /* jfs */,  REISERFS_SUPER_MAGIC, 0xCA451A4E /* bcachefs */,
    SQUASHFS_MAGIC};

// The type of the mount numbered `id`, as /proc/self/mountinfo names it
// after its " - ".
std::optional<std::string> mount_type(uint64_t id) {
  std::ifstream mounts("/proc/self/mountinfo");
  std::string line;
  const std::string wanted = std::to_string(id) + " ";
  while (std::getline(mounts, line)) {
    if (!line.starts_with(wanted)) continue;
    const size_t dash = line.find(" - ");
    if (dash == std::string::npos) return std::nullopt;
    const size_t start = dash + 3;
    return line.substr(start, line.find(' ', start) - start);
  }
  return std::nullopt;
}

// Whether what `fd` (or `folder`) is on is local, by its mount's type: the
// mount's id is the kernel's own, so a network folder is not asked (statfs
// is a round trip to its server). nullopt where no mount can be named.
std::optional<bool> local_by_mount(int fd, const std::filesystem::path& folder) {
  struct statx st;
  const bool by_fd = fd != AT_FDCWD;
  const int flags = AT_STATX_DONT_SYNC | AT_NO_AUTOMOUNT | (by_fd ? AT_EMPTY_PATH : 0);
  if (::statx(fd, by_fd ? "" : folder.c_str(), flags, STATX_MNT_ID, &st) != 0 ||
      (st.stx_mask & STATX_MNT_ID) == 0) {
    return std::nullopt;
  }
  const std::optional<std::string> type = mount_type(st.stx_mnt_id);
  if (!type) return std::nullopt;
  return std::find(kLocalTypes.begin(), kLocalTypes.end(), *type) != kLocalTypes.end();
}

bool local_by_statfs(const std::filesystem::path& folder) {
  struct statfs fs;
  if (::statfs(folder.c_str(), &fs) != 0) return false;
  return std::find(kLocalFileSystems.begin(), kLocalFileSystems.end(),
                   static_cast<long>(fs.f_type)) != kLocalFileSystems.end();
}

}  // namespace

// Asked once a folder: the file layer and the host's log both ask of the
// same one.
bool sizes_may_be_stale(const std::filesystem::path& folder, int fd) {
  static std::mutex guard;
  static std::map<std::filesystem::path, bool> known;
  const std::lock_guard<std::mutex> hold(guard);
  if (const auto found = known.find(folder); found != known.end()) return found->second;
  const std::optional<bool> local = local_by_mount(fd, folder);
  const bool stale = !(local ? *local : local_by_statfs(folder));
  known.emplace(folder, stale);
  return stale;
}

std::optional<off_t> EndAnswers::size(int fd, bool ask_server) const {
  struct statx st;
  const int flags = AT_EMPTY_PATH | (ask_server ? AT_STATX_FORCE_SYNC : AT_STATX_SYNC_AS_STAT);
  if (retry_interrupted([&] { return ::statx(fd, "", flags, STATX_SIZE, &st); }) != 0 ||
      (st.stx_mask & STATX_SIZE) == 0) {
    return std::nullopt;
  }
  return static_cast<off_t>(st.stx_size);
}

off_t EndAnswers::hole_from(int fd, off_t from) const {
  return retry_interrupted([&] { return ::lseek(fd, from, SEEK_HOLE); });
}

int EndAnswers::sync(int fd) const {
  return retry_interrupted([&] { return ::fsync(fd); });
}

const EndAnswers& kernel_answers() {
  static const EndAnswers kernel;
  return kernel;
}

namespace {

// The end the server finds looking for a hole from just before `believed`;
// nullopt when it finds none there (the file is shorter than believed).
std::optional<off_t> server_end(const EndAnswers& answers, int fd, off_t believed) {
  const off_t end = answers.hole_from(fd, believed > 0 ? believed - 1 : 0);
  if (end >= 0) return end;
  if (errno == ENXIO && believed == 0) return 0;
  return std::nullopt;
}

// The sure way: the client drops its cached size for the server's, the
// kernel takes that; the server must find the end there or beyond (a file
// nobody holds against writing may have grown since).
std::optional<off_t> settled_length(const EndAnswers& answers, int fd) {
  if (answers.sync(fd) != 0) return std::nullopt;
  const std::optional<off_t> length = answers.size(fd, true);
  if (!length) return std::nullopt;
  const std::optional<off_t> end = server_end(answers, fd, *length);
  if (end >= length) return length;
  errno = 0;  // both answered, and they disagree
  return std::nullopt;
}

// A reader's client may hold pages of the file from before another machine
// appended to it: a page it read or wrote when the file ended inside it
// holds zeros past that end, and a client that is not told the file changed
// (Gluster's metadata cache answers for the server) serves those zeros where
// the other machine's records are. Dropping the file's cached pages makes
// every read go to the server; it costs no round trip, and a reader reads a
// page of the log at most once.
void drop_cached_pages(int fd) {
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
}

}  // namespace

std::optional<off_t> true_length(int fd, bool shared, LengthFor use, std::string& failure,
                                 const EndAnswers& answers) {
  const std::optional<off_t> believed = answers.size(fd, shared);
  std::optional<off_t> length = believed;
  if (shared && believed) {
    const std::optional<off_t> end = server_end(answers, fd, *believed);
    const bool agreed = end == believed || (end > believed && use == LengthFor::Writing);
    errno = 0;
    length = agreed ? end : settled_length(answers, fd);
  }
  if (length && shared && use == LengthFor::Reading) drop_cached_pages(fd);
  if (!length) {
    failure = std::string("its true end cannot be found: ") +
              (errno != 0 ? error_text(errno) : "the file system's answers disagree");
  }
  return length;
}

bool settle_writes(int fd, std::string& failure) {
  if (retry_interrupted([&] { return ::fdatasync(fd); }) == 0) return true;
  failure = flush_failure_text(errno);
  return false;
}

bool settle_folder(const std::filesystem::path& folder, std::string& failure) {
  const int fd =
      retry_interrupted([&] { return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
  const bool settled = fd >= 0 && retry_interrupted([&] { return ::fsync(fd); }) == 0;
  const int error = errno;
  if (fd >= 0) ::close(fd);
  if (!settled) {
    failure = std::string("its folder's entry may not have reached the disk: ") + error_text(error);
  }
  return settled;
}

std::string flush_failure_text(int error) {
  return std::string("what was written may not have reached the disk: ") + error_text(error);
}

std::string error_text(int error) {
  switch (error) {
    case ENOTCONN:
    case ECONNABORTED:
    case ESTALE:
    case ESHUTDOWN:
      return std::string(std::strerror(error)) + " (the folder's mount or its server is gone)";
    case EIO:
      return std::string(std::strerror(error)) + " (the disk or its server failed)";
    default:
      return std::strerror(error);
  }
}

}  // namespace nodehost

// The true end of a file on a folder that other machines share.
//
// On a local file system the kernel's size of a file is the file's: every
// process of the machine sees every write at once. On a network or FUSE file
// system (GlusterFS, NFS, SMB, ...) each client caches sizes and pages for a
// while, so the size a process is told may be one another machine's newest
// append has already made stale; an append at that end lands on the other
// machine's record. There, under the claim that keeps every other writer
// out, the end is asked of the server itself: statx with AT_STATX_FORCE_SYNC
// gives the size the client believes, and lseek's SEEK_HOLE from just before
// it (an append-only file has no holes) goes to the server and comes back at
// the file's real end. When the two disagree in a way a grown file cannot
// explain, or the reader must see the new bytes through its own cache, fsync
// makes the client take the server's size (Gluster's metadata cache takes
// the brick's from the answer) and a second forced statx makes the kernel
// take it; when even that does not agree, the end is not known.
// What a writer appended is flushed to stable storage (the server's, on a
// shared folder) before its claim goes and before the host says it is there,
// so the next writer's question finds it, and a power cut does not take it.
// A reader drops the pages its client holds of the file once it knows the
// end, so that what it reads up to that end is the server's, never a cached
// page's zeros.
#pragma once

#include <fcntl.h>
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

namespace nodehost {

// Whether the folder's file system may give a size another machine has made
// stale: anything but a file system known to live on this machine. `fd`,
// when given, is the folder opened (O_PATH): then nothing is looked up.
bool sizes_may_be_stale(const std::filesystem::path& folder, int fd = AT_FDCWD);

// How the length of a file is to be found.
enum class LengthFor {
  Writing,  // the end to write at: the kernel's cache may stay behind
  Reading,  // the end the reads through this descriptor will also reach
};

// What the file system answers about a file's end. The kernel's are the
// host's; a test gives its own, as a network file system would answer.
class EndAnswers {
 public:
  virtual ~EndAnswers() = default;
  // The size the client holds, asked of the server where `ask_server`.
  virtual std::optional<off_t> size(int fd, bool ask_server) const;
  // lseek(SEEK_HOLE) from `from`: the first hole's offset, or -1 and errno.
  virtual off_t hole_from(int fd, off_t from) const;
  // fsync: 0, or -1 and errno.
  virtual int sync(int fd) const;
};

// The kernel's answers.
const EndAnswers& kernel_answers();

// The file's size as the server holds it where `shared`, else as the kernel
// holds it; nullopt, with why in `failure`, when it cannot be known.
std::optional<off_t> true_length(int fd, bool shared, LengthFor use, std::string& failure,
                                 const EndAnswers& answers = kernel_answers());

// Makes what was written through `fd` reach stable storage (fdatasync);
// false, with why in `failure`, when it may not have.
bool settle_writes(int fd, std::string& failure);
std::string flush_failure_text(int error);
// Makes the entries of `folder` reach stable storage (fsync of the folder),
// after a file was created in it; false, with why in `failure`, when they may not have.
bool settle_folder(const std::filesystem::path& folder, std::string& failure);

// strerror's text, with what it tells of the folder for the errors a dead
// mount (ENOTCONN, ECONNABORTED, ESTALE, ESHUTDOWN) or a failing disk (EIO) gives.
std::string error_text(int error);

}  // namespace nodehost

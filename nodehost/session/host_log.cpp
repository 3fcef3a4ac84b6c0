#include "nodehost/session/host_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "nodehost/caller/cp437.h"
#include "nodehost/dos/share_mode.h"
#include "nodehost/dos/true_end.h"

namespace nodehost {
namespace {

// How long a line waits for the nodes appending before it.
constexpr std::chrono::seconds kMostAppendWait{10};

// Writes the line at the file's true end under the append claim, and makes
// it reach the file before the claim goes.
bool append_line(int fd, bool shared, const std::string& line, std::string& failure) {
  if (const int refused = claim_append_by(fd, std::chrono::steady_clock::now() + kMostAppendWait)) {
    failure = refused == ETIMEDOUT ? "held by another node" : std::strerror(refused);
    return false;
  }
  const std::optional<off_t> end = true_length(fd, shared, LengthFor::Writing, failure);
  const ssize_t put = end ? ::pwrite(fd, line.data(), line.size(), *end) : -1;
  const bool whole = put == static_cast<ssize_t>(line.size());
  if (end && !whole) failure = put < 0 ? std::strerror(errno) : "the line went out short";
  const bool settled = whole && settle_writes(fd, shared, failure);
  give_back_append(fd);
  return settled;
}

}  // namespace

HostLog::HostLog(const Folder& folder, std::filesystem::path file, uint16_t node)
    : folder_(folder),
      file_(std::move(file)),
      node_(node),
      shared_(sizes_may_be_stale(file_.empty()             ? folder_.path()
                                 : file_.has_parent_path() ? file_.parent_path()
                                                           : ".")) {}

bool HostLog::write(Clock when, std::string_view cp437_text, std::string& failure) const {
  const std::string line = format_timestamp(when) + " node " + std::to_string(node_) + "  " +
                           cp437_to_utf8(cp437_text) + "\n";
  constexpr int kFlags = O_WRONLY | O_CREAT;
  Opened log =
      file_.empty() ? folder_.open(kHostLogFile, kFlags, 0666) : open_regular(file_, kFlags, 0666);
  if (!log.ok()) {
    failure = log.failure();
    return false;
  }
  if (!append_line(log.fd(), shared_, line, failure)) return false;
  if (::close(log.release()) != 0) {
    failure = std::strerror(errno);
    return false;
  }
  return true;
}

std::filesystem::path HostLog::file() const {
  return file_.empty() ? folder_.path() / kHostLogFile : file_;
}

}  // namespace nodehost

// A call on line. While `nodehost call --wait-hangup` waits for the caller to
// hang up, the node's call is on line: the waiting process holds the file
// .nodehost-node<N>.lock in the system folder locked (an open-file-description
// lock, which dies with the process) and listens on the Unix socket
// .nodehost-node<N>.sock beside it. `nodehost hangup` connects to that socket;
// only the live process answers it, so a socket left by a killed call is
// known as stale (nobody answers, and the next call on the node, which gets
// the lock, replaces it). Only a process of the same user is answered.
//
// The request, lines of text:   hangup / drop-file PATH / minutes M / (empty)
// The answer:                   STATUS / MESSAGE
// STATUS is 0 when the hang-up appended the record, 1 when it did not, 2 when
// the request was refused (MESSAGE says why) and the call stays on line.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace nodehost {

struct HangUpRequest {
  bool by_signal = false;  // SIGHUP or SIGTERM, nobody to answer
  std::optional<std::filesystem::path> drop_file;
  std::optional<uint16_t> minutes;
};

struct HangUpAnswer {
  int status = 2;
  std::string message;
};

class CallLine {
 public:
  // Puts the node's call on line; throws HostError when a live process has
  // one there. SIGHUP and SIGTERM are held for wait() from now on.
  CallLine(const std::filesystem::path& sysdir, uint16_t node);
  ~CallLine();
  CallLine(const CallLine&) = delete;
  CallLine& operator=(const CallLine&) = delete;

  // Waits for a hang-up: a request from `hangup`, or a signal.
  HangUpRequest wait();
  // Answers the request wait() returned (nothing for a signal).
  void answer(const HangUpAnswer& answer);

 private:
  void release();

  int folder_ = -1;
  int lock_ = -1;
  int listener_ = -1;
  int signals_ = -1;
  int requester_ = -1;
  std::string socket_name_;
};

// Sends a hang-up to the node's call on line and waits for its answer;
// throws HostError when the node has no call on line.
HangUpAnswer request_hang_up(const std::filesystem::path& sysdir, uint16_t node,
                             const HangUpRequest& request);

}  // namespace nodehost

// A call on line. While `nodehost call --wait-hangup` waits for the caller to
// hang up, the node's call is on line: the waiting process holds the file
// .nodehost-node<N>.lock in the system folder locked (an open-file-description
// lock, which dies with the process) and listens on the Unix socket
// .nodehost-node<N>.sock beside it. `nodehost hangup` connects to that socket;
// only the live process answers it, so a socket left by a killed call is
// known as stale (nobody answers, and the next call on the node, which gets
// the lock, replaces it). A socket file removed while the call is on line is
// made again within a second. Only a process of the same user is answered.
//
// The talk, lines of text, the asker's first:
//   asker:  hangup / drop-file PATH / minutes M / (empty)
//   call:   ready
//   asker:  go
//   call:   STATUS / MESSAGE...
// The call hangs up only on "go", which the asker sends only while it still
// waits, and the asker, once it said "go", waits for the answer: a hang-up the
// asker gave up on is never done later. STATUS is 0 when the hang-up appended
// the record, 1 when it did not, 3 when it may have or not, 2 when the
// request was refused (the message says why) and the call stays on line. An
// asker that comes after the call hung up is told so with the hang-up's
// status. Once it said "go", an asker that hears no status (the call died,
// stopped or went silent) answers 3 itself: the record may be there or not.
#pragma once

#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace nodehost {

struct HangUpRequest {
  bool by_signal = false;  // a terminating signal, nobody to answer
  std::string trouble;     // why the call could wait no longer, when it could not
  std::optional<std::filesystem::path> drop_file;
  std::optional<uint16_t> minutes;
};

struct HangUpAnswer {
  int status = 2;
  std::string message;  // lines
};

class CallLine {
 public:
  // Puts the node's call on line; throws HostError when a live process has
  // one there, or when the call cannot listen or hold the signals. Every
  // signal that would end the process (all but KILL and STOP) is held for
  // wait() from now on.
  CallLine(const std::filesystem::path& sysdir, uint16_t node);
  ~CallLine();
  CallLine(const CallLine&) = delete;
  CallLine& operator=(const CallLine&) = delete;

  // Waits for a hang-up: a request from `hangup`, or a signal.
  HangUpRequest wait();
  // Answers the request wait() returned (nothing for a signal).
  void answer(const HangUpAnswer& answer);

 private:
  struct Asker {
    int fd = -1;
    std::string text;
    std::chrono::steady_clock::time_point deadline;
    std::optional<HangUpRequest> request;  // once whole; "ready" was sent
  };

  void hold_signals();
  HangUpRequest wait_for_hang_up();
  void listen_again_when_gone();
  bool listen();
  void take_connection();
  // True when the asker said "go"; drops the asker when it is done or gone.
  bool hear(Asker& asker);
  void drop_asker(Asker& asker, const std::string& answer);
  // Whoever still asks, listed or not yet taken, is told the call has hung up.
  void answer_the_rest();
  void release();

  uint16_t node_;
  int folder_ = -1;
  int lock_ = -1;
  int listener_ = -1;
  int signals_ = -1;
  int requester_ = -1;
  struct stat bound_ {};
  std::vector<Asker> askers_;
  std::string socket_name_;
  bool hanging_up_ = false;        // wait() returned a hang-up
  std::optional<int> hung_up_as_;  // the hang-up's status, once answered
};

// Sends a hang-up to the node's call on line and waits for its answer, at
// most `answer_wait` once the call took it; throws HostError when the node
// has no call on line, the call belongs to another user, or it does not take
// the request within a few seconds (nothing was done then).
HangUpAnswer request_hang_up(const std::filesystem::path& sysdir, uint16_t node,
                             const HangUpRequest& request, std::chrono::seconds answer_wait);

inline constexpr std::chrono::seconds kAnswerWait{60};

}  // namespace nodehost

// Who is on each node: the status a caller on line leaves in the system
// folder, which every machine that shares the folder can read.
//
// A call on line (`call --wait-hangup`) and a door (`view` with a drop file)
// each leave one small file per node, .nodehost-node<N>.call and
// .nodehost-node<N>.door, from the caller's logon (or the door's start) to the
// hang-up (or the door's end). The writer makes it whole under another name,
// takes an open-file-description write lock on it and only then renames it
// into place; it holds the lock as long as the caller is on line, and at the
// end removes the file (when it is still its own) before the lock goes. A
// status is trusted only while its lock is held: a node whose writer was
// killed leaves a file nobody holds, read as off line, and the next writer
// on that node replaces it. A file that is not one of these, or that names
// another node, is not trusted either.
//
// The file, lines of text, each field on a line of its own:
//   nodehost node status
//   node 3
//   since 1798239589        the logon, seconds since 1970-01-01 UTC
//   name JOHN DOE           the texts in CP437, with every byte below 0x20,
//   alias JD                0x7F and '%' written as %XX (two upper-case
//   location Amsterdam      hexadecimal digits)
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace nodehost {

// What keeps a caller on the node: the call on line or a door.
enum class NodeWork { Call, Door };

// The caller as the board gave it, texts in CP437. Nothing is hidden here:
// whoever shows a caller applies the sysop's privacy (reports/privacy.h).
struct NodeCaller {
  std::string name;
  std::string alias;
  std::string location;
  bool operator==(const NodeCaller&) const = default;
};

struct NodeStatus {
  uint16_t node = 0;
  bool on_line = false;
  // Set only while on line; the call's status where both a call and a door
  // are on the node (the call began first).
  std::optional<NodeWork> work;
  std::optional<std::chrono::system_clock::time_point> since;  // whole seconds
  NodeCaller caller;
  // The first line of the node's activity file USERDOES.<node> (its name in
  // any letter case), CP437, up to its line end or NUL; empty when there is
  // none.
  // It is what the file holds, on line or not: the viewer writes it and
  // nobody removes it.
  std::string activity;
};

// The status of one node, read from the system folder `sysdir`; a node
// without a trusted status is off line. Never throws for what the folder
// holds; throws HostError when `sysdir` is not a folder that can be read.
NodeStatus read_node_status(const std::filesystem::path& sysdir, uint16_t node);

// The status of every node the folder knows: each node with a status file
// (trusted or not) or an activity file, and each of 1..`at_least` (0: none),
// by node number. Throws as read_node_status does.
std::vector<NodeStatus> read_node_statuses(const std::filesystem::path& sysdir,
                                           uint16_t at_least = 0);

// The status a caller on line leaves while this object lives. It never fails
// the call: a status that cannot be left (a full or read-only folder, or a
// live status of the same work already on the node) is not left, and
// `failure()` says why.
class NodeStatusFile {
 public:
  NodeStatusFile(const std::filesystem::path& sysdir, uint16_t node, NodeWork work,
                 const NodeCaller& caller);
  ~NodeStatusFile();
  NodeStatusFile(const NodeStatusFile&) = delete;
  NodeStatusFile& operator=(const NodeStatusFile&) = delete;

  bool left() const { return fd_ >= 0; }
  const std::string& failure() const { return failure_; }

 private:
  void remove();

  int folder_ = -1;
  int fd_ = -1;
  std::string name_;
  std::string failure_;
};

// The file's name in the system folder: ".nodehost-node3.call".
std::string node_status_file_name(uint16_t node, NodeWork work);

}  // namespace nodehost

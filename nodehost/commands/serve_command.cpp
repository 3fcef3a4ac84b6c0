#include "nodehost/commands/serve_command.h"

#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <iostream>

#include "nodehost/commands/cli.h"
#include "nodehost/commands/privacy_options.h"
#include "nodehost/common/descriptor.h"
#include "nodehost/dos/true_end.h"
#include "nodehost/session/host_error.h"
#include "nodehost/session/plugin_module.h"
#include "nodehost/web/board_state.h"
#include "nodehost/web/event_feed.h"
#include "nodehost/web/node_view.h"
#include "nodehost/web/routes.h"
#include "nodehost/web/viewer_table.h"

namespace nodehost {
namespace {

constexpr char kViewerModule[] = "callview.so";
// How often the log's true end is asked for on a network folder, where no
// change is told; and how often the server looks at its limits otherwise.
constexpr int kNetworkPollMs = 200;
constexpr int kLocalPollMs = 500;
constexpr unsigned kMostThreads = 64;

// SIGINT, SIGTERM and SIGHUP, held back in every thread from now on, read
// from a descriptor instead.
int signals_descriptor() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  return signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
}

// Changes of the folder's entries, on a local folder; -1 on a network one,
// which tells no change made on another machine.
int folder_watch(const std::filesystem::path& sysdir, bool shared) {
  if (shared) return -1;
  const int fd = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (fd < 0) return -1;
  const uint32_t changes =
      IN_MODIFY | IN_CLOSE_WRITE | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB;
  if (inotify_add_watch(fd, sysdir.c_str(), changes) < 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

void drain(int fd) {
  std::array<char, 4096> buffer{};
  for (int i = 0; i < 64 && ::read(fd, buffer.data(), buffer.size()) > 0; ++i) {
  }
}

// Reads the log and the nodes again; a log that cannot be read is said once
// until it can be again.
bool look_again(BoardState& state, EventFeed& feed, bool& unread) {
  bool changed = feed.refresh_nodes();
  try {
    changed = state.refresh() || changed;
    unread = false;
  } catch (const HostError& e) {
    if (!unread) std::cerr << "nodehost serve: " << e.what() << "\n";
    unread = true;
  }
  return changed;
}

void add_limit_options(CLI::App& serve, ServerLimits& l) {
  // Each limit at least 1: a limit of 0 would be none, or shut the server.
  const auto at_least_one = [](const std::string& text) {
    return text.find_first_not_of('0') == std::string::npos ? "is not at least 1" : "";
  };
  add_number(serve, "--most-connections", l.connections, "Connections at once, in all")
      ->check(at_least_one);
  add_number(serve, "--most-per-address", l.per_address, "Connections at once from one address")
      ->check(at_least_one);
  add_number(serve, "--idle-timeout", l.idle_seconds,
             "Seconds a connection may move nothing before it is closed")
      ->check(at_least_one);
  add_number(serve, "--header-timeout", l.header_seconds,
             "Seconds a request may take to arrive whole")
      ->check(at_least_one);
  add_number(serve, "--most-subscribers", l.subscribers, "Subscribers of /events at once")
      ->check(at_least_one);
  add_number(serve, "--threads", l.threads, "Threads that serve the connections (at most 64)")
      ->check(at_least_one)
      ->check([](const std::string& text) {
        const std::optional<unsigned> n = parse_integer<unsigned>(text);
        return n && *n > kMostThreads ? "is more than 64" : "";
      });
}

}  // namespace

void add_serve_command(CLI::App& command, ServeOptions& o) {
  CLI::App* serve = &command;
  add_sysdir_option(*serve, o.sysdir, "The folder that is the system directory");
  serve
      ->add_option("--file", o.file,
                   "The caller log: a name or DOS path in the system folder, or a path with a /")
      ->type_name("FILE")
      ->capture_default_str()
      ->check(caller_log_name_check);
  serve->add_option("--listen", o.listen, "The address and port to listen on")
      ->type_name("ADDR:PORT")
      ->capture_default_str()
      ->check([](const std::string& text) {
        std::string failure;
        return parse_listen_address(text, failure) ? "" : echo(text) + " " + failure;
      });
  add_privacy_options(*serve, o.privacy);
  serve->add_option("--module", o.module, "The viewer plug-in [callview.so beside nodehost]")
      ->type_name("FILE");
  add_limit_options(*serve, o.limits);
  serve->footer(
      "Serves / (the page), /api/calls, /api/nodes, /api/stats, /events and /metrics, on GET "
      "and HEAD only. It writes no file of the board.");
}

int run_serve(const ServeOptions& o) {
  const std::filesystem::path sysdir = system_folder(o.sysdir);
  std::string failure;
  const ListenAddress address = *parse_listen_address(o.listen, failure);
  const Descriptor signals(signals_descriptor());
  const bool shared = sizes_may_be_stale(sysdir);
  const Descriptor watch(folder_watch(sysdir, shared));
  BoardState state(sysdir, o.file, o.privacy);
  ViewerTable table(o.module.empty() ? find_module(kViewerModule) : o.module, state);
  // The nodes the log has calls of are listed too, waiting or not.
  const NodesNow nodes = [sysdir, &state] {
    const LogFigures figures = state.figures();
    return nodes_now(sysdir, figures.nodes.empty() ? 0 : figures.nodes.rbegin()->first);
  };
  EventFeed feed(state, nodes);
  bool unread = false;
  look_again(state, feed, unread);
  const Routes routes(state, table, nodes, [&feed] { return feed.node_changes(); });
  WebServer server(address, o.limits, routes, feed);
  const std::string shown = address.ipv6 ? "[" + address.host + "]" : address.host;
  std::cerr << "nodehost serve: listening on http://" << shown << ":" << server.port() << "/"
            << std::endl;
  std::array<pollfd, 2> waits{{{signals.fd(), POLLIN, 0}, {watch.fd(), POLLIN, 0}}};
  const int every = shared || watch.fd() < 0 ? kNetworkPollMs : kLocalPollMs;
  for (;;) {
    const int ready = ::poll(waits.data(), waits.size(), every);
    if (ready < 0 && errno != EINTR) throw HostError("cannot wait for the folder's changes");
    if (waits[0].revents != 0) break;
    if (waits[1].revents != 0) drain(watch.fd());
    if (look_again(state, feed, unread)) server.wake_subscribers();
    server.tend(std::chrono::steady_clock::now());
  }
  std::cerr << "nodehost serve: stopped" << std::endl;
  return 0;
}

}  // namespace nodehost

// The HTTP server of `nodehost serve`, on libmicrohttpd: its routes answered
// on GET and HEAD only (any other method 405, a request with a body 413), and
// /events held open as a stream of the board's events. The limits are the
// library's own where it has them — connections in all and per address, the
// idle time, the memory of each connection, which bounds the request line and
// headers — and the server's where it has not: the time a request may take to
// arrive (a client that trickles its headers is cut), and the subscribers to
// /events. A subscriber with nothing to read is suspended, costing no thread
// and no buffer, and is woken when an event comes or a keep-alive is due.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "nodehost/web/event_feed.h"
#include "nodehost/web/routes.h"

struct MHD_Daemon;
struct MHD_Connection;

namespace nodehost {

struct ServerLimits {
  unsigned connections = 1024;       // at once, in all
  unsigned per_address = 32;         // at once, from one address
  unsigned idle_seconds = 30;        // a connection that moves nothing so long is closed
  unsigned header_seconds = 10;      // a request must have arrived whole within this
  size_t connection_memory = 32768;  // bytes per connection: the request's line and headers
  unsigned subscribers = 1000;       // /events streams at once
  unsigned threads = 4;              // the threads that serve the connections
};

// "127.0.0.1:8080" or "[::1]:8080": an address and a port (0: any free one).
struct ListenAddress {
  std::string host;
  uint16_t port = 0;
  bool ipv6 = false;
};
// nullopt, with why in `failure`, when the text is none.
std::optional<ListenAddress> parse_listen_address(const std::string& text, std::string& failure);

class WebServer {
 public:
  // Throws HostError when the address cannot be listened on.
  WebServer(const ListenAddress& address, const ServerLimits& limits, const Routes& routes,
            const EventFeed& feed);
  ~WebServer();
  WebServer(const WebServer&) = delete;
  WebServer& operator=(const WebServer&) = delete;

  uint16_t port() const { return port_; }
  // Wakes every subscriber waiting for an event.
  void wake_subscribers();
  // Keeps the server's own limits: sends a keep-alive to the subscribers
  // when one is due, and cuts the connections whose request is late.
  void tend(std::chrono::steady_clock::time_point now);

  struct Subscriber;
  struct Watched;

 private:
  friend struct ServerCallbacks;

  const ServerLimits limits_;
  const Routes& routes_;
  const EventFeed& feed_;
  MHD_Daemon* daemon_ = nullptr;
  uint16_t port_ = 0;
  std::mutex mutex_;  // the subscribers and the watched connections
  std::set<Subscriber*> subscribers_;
  std::map<MHD_Connection*, Watched*> watched_;
  std::chrono::steady_clock::time_point last_keep_alive_;
};

inline constexpr std::chrono::seconds kKeepAliveEvery{10};

}  // namespace nodehost

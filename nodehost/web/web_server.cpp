/*
 * Serves the board's pages and its live event stream through libmicrohttpd, whose threads call
 * into ServerCallbacks. A request goes through answer, which refuses it, hands it to Routes for a
 * whole reply, or makes it a subscriber whose stream read_events fills from the feed. A stream
 * with nothing to send is suspended until wake_subscribers, tend or the destructor resumes it. One
 * mutex guards the sets of subscribers and watched connections and the state shared through them,
 * so it must be free whenever the library may call back and wait.
 */
#include "nodehost/web/web_server.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "nodehost/common/numbers.h"
#include "nodehost/session/host_error.h"
#include "nodehost/web/microhttpd_calls.h"

namespace nodehost {

// One open event stream. Once its response exists the library owns it and ends it through
// free_subscriber; the server's set only borrows the pointer.
struct WebServer::Subscriber {
  WebServer* server = nullptr;
  MHD_Connection* connection = nullptr;
  StreamPlace place;
  std::string pending;  // what is to go out before more is looked for
  size_t sent = 0;      // of `pending`
  bool suspended = false;
  bool keep_alive = false;
  // Makes the next read_events end the stream, even with text still pending.
  bool closing = false;
  int fd = -1;  // the connection's socket, looked at while it is suspended
};

// One open connection, kept from its start to its close so that tend can cut it when no request
// comes in time.
struct WebServer::Watched {
  int fd = -1;
  std::chrono::steady_clock::time_point since;  // the connection's start, or its last request's end
  bool in_request = false;                      // a request arrived whole and is being answered
  bool cut = false;
};

namespace {

constexpr char kEventsPath[] = "/events";
constexpr size_t kEventBlock = size_t{16} * 1024;
// Tells the client to wait 1000 ms before it reconnects. As the first pending text it also goes
// out before the feed is asked for anything.
constexpr char kFirstEventText[] = "retry: 1000\n\n";
constexpr int kSubscriberBuffer = 64 * 1024;

void add_common_headers(MHD_Response* response) {
  microhttpd().add_response_header(response, "Content-Security-Policy", kContentSecurityPolicy);
  microhttpd().add_response_header(response, "X-Content-Type-Options", "nosniff");
  microhttpd().add_response_header(response, "Referrer-Policy", "no-referrer");
  microhttpd().add_response_header(response, "X-Frame-Options", "DENY");
}

MHD_Result send_reply(MHD_Connection* connection, const Reply& reply) {
  // The library must copy the body, as it sends it after this function has returned and the reply
  // may be gone.
  MHD_Response* response = microhttpd().create_response_from_buffer(
      reply.body.size(), const_cast<char*>(reply.body.data()), MHD_RESPMEM_MUST_COPY);
  if (response == nullptr) return MHD_NO;
  add_common_headers(response);
  if (!reply.type.empty())
    microhttpd().add_response_header(response, "Content-Type", reply.type.c_str());
  // A browser may keep the answer but must ask again before using it; the ETag then comes back as
  // If-None-Match.
  microhttpd().add_response_header(response, "Cache-Control", "no-cache");
  if (!reply.etag.empty()) microhttpd().add_response_header(response, "ETag", reply.etag.c_str());
  const MHD_Result queued = microhttpd().queue_response(connection, reply.status, response);
  // Gives up only this function's hold; a queued response lives on until the library has sent it.
  microhttpd().destroy_response(response);
  return queued;
}

MHD_Result send_text(MHD_Connection* connection, unsigned status, const std::string& text,
                     const char* allow = nullptr) {
  const std::string body = text + "\n";
  MHD_Response* response = microhttpd().create_response_from_buffer(
      body.size(), const_cast<char*>(body.data()), MHD_RESPMEM_MUST_COPY);
  if (response == nullptr) return MHD_NO;
  add_common_headers(response);
  microhttpd().add_response_header(response, "Content-Type", "text/plain; charset=utf-8");
  if (allow != nullptr) microhttpd().add_response_header(response, "Allow", allow);
  microhttpd().add_response_header(response, "Connection", "close");
  const MHD_Result queued = microhttpd().queue_response(connection, status, response);
  microhttpd().destroy_response(response);
  return queued;
}

// Called once for each argument, in order. "?a" has a null value and "?a=" an empty one; both
// arrive as an empty string.
MHD_Result collect_argument(void* cls, MHD_ValueKind, const char* key, const char* value) {
  auto* query = static_cast<std::vector<std::pair<std::string, std::string>>*>(cls);
  query->emplace_back(key != nullptr ? key : "", value != nullptr ? value : "");
  return MHD_YES;
}

std::optional<std::string> header(MHD_Connection* connection, const char* name) {
  const char* value = microhttpd().lookup_connection_value(connection, MHD_HEADER_KIND, name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

int connection_fd(MHD_Connection* connection) {
  const MHD_ConnectionInfo* info =
      microhttpd().get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
  return info != nullptr ? info->connect_fd : -1;
}

// Whether the peer of a socket has closed it or gone.
bool peer_gone(int fd) {
  // A zero timeout makes this a look without waiting, so it may run under the mutex. A peer that
  // has only finished sending counts as gone too; a failed poll does not.
  pollfd look{fd, POLLRDHUP, 0};
  return ::poll(&look, 1, 0) > 0 && (look.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

// Judged from the headers, before a byte of the body has come. Any Transfer-Encoding counts, and
// any length but the exact text "0".
bool has_body(MHD_Connection* connection) {
  const std::optional<std::string> length = header(connection, MHD_HTTP_HEADER_CONTENT_LENGTH);
  return header(connection, MHD_HTTP_HEADER_TRANSFER_ENCODING).has_value() ||
         (length && *length != "0");
}

}  // namespace

// The library's callbacks, which reach the server's private parts.
struct ServerCallbacks {
  static ssize_t read_events(void* cls, uint64_t, char* buffer, size_t most) {
    auto* s = static_cast<WebServer::Subscriber*>(cls);
    std::lock_guard lock(s->server->mutex_);
    if (s->closing) return MHD_CONTENT_READER_END_OF_STREAM;
    // More is fetched only when the last text has gone out whole. With 10000 bytes pending and
    // room for 4096, three calls send 4096, 4096 and 1808.
    if (s->sent == s->pending.size()) {
      s->pending = s->server->feed_.next_events(s->place, kEventBlock);
      s->sent = 0;
      // A line starting with a colon is a comment in an event stream, which clients ignore. It is
      // sent only when no event is waiting, as an event keeps the connection busy just as well.
      if (s->pending.empty() && s->keep_alive) s->pending = ":\n\n";
      s->keep_alive = false;
    }
    if (s->pending.empty()) {
      // Suspended under the mutex that wake_subscribers takes, so no wake-up can slip in between
      // the look at the feed and this mark. Returning 0 without suspending would have the library
      // call again at once, over and over.
      microhttpd().suspend_connection(s->connection);
      s->suspended = true;
      return 0;
    }
    const size_t n = std::min(most, s->pending.size() - s->sent);
    std::memcpy(buffer, s->pending.data() + s->sent, n);
    s->sent += n;
    return static_cast<ssize_t>(n);
  }

  static void free_subscriber(void* cls) {
    auto* s = static_cast<WebServer::Subscriber*>(cls);
    {
      std::lock_guard lock(s->server->mutex_);
      // Taken out of the set before it is deleted, so that no loop over the subscribers meets a
      // dead pointer.
      s->server->subscribers_.erase(s);
    }
    delete s;
  }

  static MHD_Result subscribe(WebServer& server, MHD_Connection* connection) {
    auto* s = new WebServer::Subscriber;
    s->server = &server;
    s->connection = connection;
    s->fd = connection_fd(connection);
    // A subscriber that reads nothing stalls once this much waits for it,
    // and the idle time then cuts it.
    if (s->fd >= 0) ::setsockopt(s->fd, SOL_SOCKET, SO_SNDBUF, &kSubscriberBuffer, sizeof(int));
    // A browser that reconnects sends the last id it saw, from which the feed can find the place
    // to go on.
    s->place = server.feed_.start(header(connection, "Last-Event-ID"));
    s->pending = kFirstEventText;
    {
      std::lock_guard lock(server.mutex_);
      // The count and the insertion share one lock, so two threads cannot both take the last
      // place.
      if (server.subscribers_.size() >= server.limits_.subscribers) {
        delete s;
        return send_text(connection, MHD_HTTP_SERVICE_UNAVAILABLE, "Too many subscribers");
      }
      server.subscribers_.insert(s);
    }
    MHD_Response* response = microhttpd().create_response_from_callback(
        MHD_SIZE_UNKNOWN, kEventBlock, read_events, s, free_subscriber);
    if (response == nullptr) {
      // Without a response the library has taken nothing over, so the subscriber is removed and
      // freed here.
      free_subscriber(s);
      return MHD_NO;
    }
    add_common_headers(response);
    microhttpd().add_response_header(response, "Content-Type", "text/event-stream");
    microhttpd().add_response_header(response, "Cache-Control", "no-store");
    // Asks a proxy that knows this header to pass events on as they come, not gather them first.
    microhttpd().add_response_header(response, "X-Accel-Buffering", "no");
    const MHD_Result queued = microhttpd().queue_response(connection, MHD_HTTP_OK, response);
    // If queueing failed, this drops the last hold and frees the subscriber, so it must not be
    // used from here on.
    microhttpd().destroy_response(response);
    return queued;
  }

  static MHD_Result answer(void* cls, MHD_Connection* connection, const char* url,
                           const char* method, const char*, const char*, size_t* upload_data_size,
                           void** request_context) {
    auto& server = *static_cast<WebServer*>(cls);
    // The library calls at least twice for a request taken: first with the headers, then at its
    // end. The context is null only the first time.
    const bool first_call = *request_context == nullptr;
    if (first_call) {
      *request_context = &server;
      std::lock_guard lock(server.mutex_);
      const auto found = server.watched_.find(connection);
      // From here until completed clears it, tend leaves the connection alone, however long the
      // answer or stream lasts.
      if (found != server.watched_.end()) found->second->in_request = true;
    }
    // A refusal goes at once, and the connection closes behind it; a request
    // taken is answered on the call that ends it, so that its connection
    // stays open for the next.
    const std::string verb = method != nullptr ? method : "";
    if (verb != MHD_HTTP_METHOD_GET && verb != MHD_HTTP_METHOD_HEAD) {
      return send_text(connection, MHD_HTTP_METHOD_NOT_ALLOWED, "Only GET and HEAD", "GET, HEAD");
    }
    if (*upload_data_size != 0 || has_body(connection)) {
      *upload_data_size = 0;
      return send_text(connection, MHD_HTTP_CONTENT_TOO_LARGE, "A request here has no body");
    }
    if (first_call) return MHD_YES;
    Request request;
    request.path = url != nullptr ? url : "";
    microhttpd().get_connection_values(connection, MHD_GET_ARGUMENT_KIND, collect_argument,
                                       &request.query);
    request.if_none_match = header(connection, MHD_HTTP_HEADER_IF_NONE_MATCH).value_or("");
    if (request.path == kEventsPath) {
      if (!request.query.empty()) return send_text(connection, 400, "/events takes no parameters");
      return subscribe(server, connection);
    }
    return send_reply(connection, server.routes_.answer(request));
  }

  static void completed(void* cls, MHD_Connection* connection, void**, MHD_RequestTerminationCode) {
    auto& server = *static_cast<WebServer*>(cls);
    std::lock_guard lock(server.mutex_);
    const auto found = server.watched_.find(connection);
    if (found == server.watched_.end()) return;
    found->second->in_request = false;
    // The wait for the next request on a kept-open connection is counted from here.
    found->second->since = std::chrono::steady_clock::now();
  }

  static void connection_event(void* cls, MHD_Connection* connection, void**,
                               MHD_ConnectionNotificationCode code) {
    auto& server = *static_cast<WebServer*>(cls);
    std::lock_guard lock(server.mutex_);
    if (code == MHD_CONNECTION_NOTIFY_STARTED) {
      auto* watched = new WebServer::Watched;
      watched->fd = connection_fd(connection);
      watched->since = std::chrono::steady_clock::now();
      server.watched_[connection] = watched;
      return;
    }
    const auto found = server.watched_.find(connection);
    if (found == server.watched_.end()) return;
    delete found->second;
    // Once erased, tend can no longer shut down this socket's number, which the system may give to
    // another connection.
    server.watched_.erase(found);
  }
};

std::optional<ListenAddress> parse_listen_address(const std::string& text, std::string& failure) {
  ListenAddress address;
  // The last colon parts host and port, as an IPv6 address has its own: "[::1]:8080" splits at
  // index 5 into "[::1]" and "8080".
  const size_t colon = text.rfind(':');
  if (colon == std::string::npos) {
    failure = "is not ADDRESS:PORT";
    return std::nullopt;
  }
  address.host = text.substr(0, colon);
  if (address.host.size() >= 2 && address.host.front() == '[' && address.host.back() == ']') {
    address.host = address.host.substr(1, address.host.size() - 2);
    address.ipv6 = true;
  }
  const std::optional<uint16_t> port = parse_integer<uint16_t>(text.substr(colon + 1));
  if (!port) {
    failure = "has no port from 0 to 65535";
    return std::nullopt;
  }
  address.port = *port;
  unsigned char bytes[sizeof(in6_addr)];
  // Takes numeric addresses only, so a host name is refused. The bytes are thrown away; the
  // constructor converts the text again.
  if (inet_pton(address.ipv6 ? AF_INET6 : AF_INET, address.host.c_str(), bytes) != 1) {
    failure = address.ipv6 ? "has no IPv6 address in its brackets"
                           : "has no IPv4 address (an IPv6 one goes in brackets: [::1]:8080)";
    return std::nullopt;
  }
  return address;
}

WebServer::WebServer(const ListenAddress& address, const ServerLimits& limits, const Routes& routes,
                     const EventFeed& feed)
    : limits_(limits),
      routes_(routes),
      feed_(feed),
      last_keep_alive_(std::chrono::steady_clock::now()) {
  // Large enough for either family. The host must have passed parse_listen_address, as the
  // conversions below are not checked.
  sockaddr_storage where{};
  if (address.ipv6) {
    auto& in6 = reinterpret_cast<sockaddr_in6&>(where);
    in6.sin6_family = AF_INET6;
    in6.sin6_port = htons(address.port);
    inet_pton(AF_INET6, address.host.c_str(), &in6.sin6_addr);
  } else {
    auto& in4 = reinterpret_cast<sockaddr_in&>(where);
    in4.sin_family = AF_INET;
    in4.sin_port = htons(address.port);
    inet_pton(AF_INET, address.host.c_str(), &in4.sin_addr);
  }
  const unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL |
                         MHD_ALLOW_SUSPEND_RESUME | (address.ipv6 ? MHD_USE_IPv6 : 0);
  // Started last, because callbacks may run on the library's threads before this returns. The
  // options are untyped: each value must have the type its option expects, and MHD_OPTION_END must
  // close the list.
  daemon_ = microhttpd().start_daemon(
      flags, address.port, nullptr, nullptr, &ServerCallbacks::answer, this, MHD_OPTION_SOCK_ADDR,
      reinterpret_cast<sockaddr*>(&where), MHD_OPTION_CONNECTION_LIMIT, limits.connections,
      MHD_OPTION_PER_IP_CONNECTION_LIMIT, limits.per_address, MHD_OPTION_CONNECTION_TIMEOUT,
      limits.idle_seconds, MHD_OPTION_CONNECTION_MEMORY_LIMIT, limits.connection_memory,
      MHD_OPTION_THREAD_POOL_SIZE, limits.threads, MHD_OPTION_NOTIFY_COMPLETED,
      &ServerCallbacks::completed, this, MHD_OPTION_NOTIFY_CONNECTION,
      &ServerCallbacks::connection_event, this, MHD_OPTION_END);
  if (daemon_ == nullptr) {
    throw HostError("cannot listen on " + address.host + ":" + std::to_string(address.port) +
                    " (in use, or not this machine's address)");
  }
  // Asked of the library because port 0 lets the system choose one.
  const MHD_DaemonInfo* info = microhttpd().get_daemon_info(daemon_, MHD_DAEMON_INFO_BIND_PORT);
  port_ = info != nullptr ? info->port : address.port;
}

WebServer::~WebServer() {
  {
    std::lock_guard lock(mutex_);
    for (Subscriber* s : subscribers_) {
      s->closing = true;
      // The library requires suspended connections to be resumed before it is stopped; with
      // closing set, each then ends its stream.
      if (s->suspended) microhttpd().resume_connection(s->connection);
      s->suspended = false;
    }
  }
  // Called with the mutex free: it waits for the library's threads, whose callbacks take that
  // mutex.
  microhttpd().stop_daemon(daemon_);
}

// A subscriber woken with nothing to send suspends itself again, so a needless call does no harm.
void WebServer::wake_subscribers() {
  std::lock_guard lock(mutex_);
  for (Subscriber* s : subscribers_) {
    if (!s->suspended) continue;
    s->suspended = false;
    microhttpd().resume_connection(s->connection);
  }
}

void WebServer::tend(std::chrono::steady_clock::time_point now) {
  {
    std::lock_guard lock(mutex_);
    for (auto& [connection, watched] : watched_) {
      if (watched->in_request || watched->cut || watched->fd < 0) continue;
      // With a limit of 10 seconds, a connection idle for 9 stays and one idle for 10 is cut. It
      // is shut down, not closed, as the descriptor is the library's to close.
      if (now - watched->since < std::chrono::seconds(limits_.header_seconds)) continue;
      ::shutdown(watched->fd, SHUT_RDWR);
      watched->cut = true;
    }
    // A suspended connection is not looked at by the library: one whose
    // subscriber has gone is ended here, so that it holds no place.
    for (Subscriber* s : subscribers_) {
      if (!s->suspended || s->fd < 0 || !peer_gone(s->fd)) continue;
      // Set before the resume, so that read_events ends the stream and does not look for events.
      s->closing = true;
      s->suspended = false;
      microhttpd().resume_connection(s->connection);
    }
    if (now - last_keep_alive_ < kKeepAliveEvery) return;
    last_keep_alive_ = now;
    for (Subscriber* s : subscribers_)
      s->keep_alive = true;
  }
  // wake_subscribers takes the mutex itself, so the block above releases it first. The flags must
  // be set by then for the woken streams to send their comment.
  wake_subscribers();
}

}  // namespace nodehost

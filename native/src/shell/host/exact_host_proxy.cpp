/*
 * A loopback HTTP proxy that passes on only requests whose normalised "host:port" is in a fixed
 * list. It runs on its own thread with its own GMainContext, and start() blocks until the listener
 * is bound and its port known. Each accepted connection becomes a Session. It reads a request head
 * up to the blank line and checks the authority, then connects upstream. A CONNECT is then
 * answered with 200; a plain request is rewritten to origin form with "Connection: close". Either
 * way the two streams are spliced. The destructor cancels everything on the proxy thread and joins
 * once the last session has ended.
 */
#include "shell/host/exact_host_proxy.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <future>
#include <map>
#include <set>
#include <thread>

#include "platform/gobject.hpp"

namespace ostrel::shell {

namespace {

// A request head larger than this is no proxy request of the web view's.
constexpr std::size_t kMaxHead = 64 * 1024;
constexpr std::size_t kChunk = 4096;

// ASCII lower-casing; the cast to unsigned char keeps negative chars out of tolower.
std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// `prefix` must already be lower case, since only the text is lowered.
bool starts_with_nocase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && lower(text.substr(0, prefix.size())) == prefix;
}

// "host" or "[v6]", then an optional ":port"; the host in lower case.
std::optional<std::string> authority_of(std::string_view authority, std::optional<int> default_port) {
  // Examples: "Example.COM" with default 80 gives "example.com:80", and "[::1]:8443" keeps its
  // brackets. "host:0443" gives "host:443". "host:" and ":443" are rejected, as is an unbracketed
  // "::1" because its host is empty. Without a port and without a default, e.g. a CONNECT target,
  // there is no result.
  if (authority.empty()) return std::nullopt;
  std::string_view host;
  std::string_view rest;
  if (authority.front() == '[') {
    const auto close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = authority.substr(0, close + 1);
    rest = authority.substr(close + 1);
    if (!std::all_of(host.begin() + 1, host.end() - 1,
                     [](unsigned char c) { return std::isxdigit(c) || c == ':' || c == '.'; }))
      return std::nullopt;
  } else {
    const auto colon = authority.find(':');
    host = authority.substr(0, colon);
    rest = colon == std::string_view::npos ? std::string_view() : authority.substr(colon);
    if (!std::all_of(host.begin(), host.end(),
                     [](unsigned char c) { return std::isalnum(c) || c == '.' || c == '-' || c == '_'; }))
      return std::nullopt;
  }
  // "[]" is a bracketed literal with nothing inside.
  if (host.empty() || host == "[]") return std::nullopt;
  int port = 0;
  if (rest.empty()) {
    if (!default_port) return std::nullopt;
    port = *default_port;
  } else {
    // At most five digits after the colon. The isdigit check then rejects a leading '-', which
    // from_chars would accept for int.
    if (rest.front() != ':' || rest.size() < 2 || rest.size() > 6) return std::nullopt;
    const char* first = rest.data() + 1;
    const char* last = rest.data() + rest.size();
    auto [end, ec] = std::from_chars(first, last, port);
    if (ec != std::errc() || end != last || !std::isdigit(static_cast<unsigned char>(*first))) return std::nullopt;
  }
  if (port < 1 || port > 65535) return std::nullopt;
  return lower(host) + ":" + std::to_string(port);
}

}  // namespace

std::optional<std::string> requested_authority(std::string_view line) {
  const auto first_space = line.find(' ');
  if (first_space == std::string_view::npos) return std::nullopt;
  const auto second_space = line.find(' ', first_space + 1);
  if (second_space == std::string_view::npos) return std::nullopt;
  const std::string_view method = line.substr(0, first_space);
  const std::string_view target = line.substr(first_space + 1, second_space - first_space - 1);
  if (!starts_with_nocase(line.substr(second_space + 1), "http/1.")) return std::nullopt;
  if (method == "CONNECT") return authority_of(target, std::nullopt);
  if (!starts_with_nocase(target, "http://")) return std::nullopt;
  const std::string_view after = target.substr(7);
  const std::string_view authority = after.substr(0, after.find_first_of("/?#"));
  if (authority.find('@') != std::string_view::npos) return std::nullopt;
  return authority_of(authority, 80);
}

std::optional<std::string> origin_form_head(std::string_view head) {
  const auto line_end = head.find("\r\n");
  if (line_end == std::string_view::npos || head.size() < 4 || head.substr(head.size() - 4) != "\r\n\r\n")
    return std::nullopt;
  const std::string_view line = head.substr(0, line_end);
  if (!requested_authority(line) || line.rfind("CONNECT ", 0) == 0) return std::nullopt;
  const auto first_space = line.find(' ');
  const auto second_space = line.find(' ', first_space + 1);
  const std::string_view target = line.substr(first_space + 1, second_space - first_space - 1);
  const std::string_view after_scheme = target.substr(7);
  const auto path_at = after_scheme.find_first_of("/?");
  std::string path = path_at == std::string_view::npos ? "/" : std::string(after_scheme.substr(path_at));
  if (path.front() == '?') path.insert(0, "/");
  std::string out = std::string(line.substr(0, first_space)) + " " + path + std::string(line.substr(second_space)) + "\r\n";
  std::size_t at = line_end + 2;
  // Stops before the final empty line. Fields are kept verbatim except those named connection,
  // proxy-connection or keep-alive, whichever their case.
  while (at < head.size() - 2) {
    const auto end = head.find("\r\n", at);
    const std::string_view field = head.substr(at, end - at);
    const std::string name = lower(field.substr(0, field.find(':')));
    if (name != "connection" && name != "proxy-connection" && name != "keep-alive") out += std::string(field) + "\r\n";
    at = end + 2;
  }
  // The forced close keeps each connection to a single request, which is all a session handles.
  return out + "Connection: close\r\n\r\n";
}

// ---- the proxy ----

namespace {
struct Session;
}

// State shared by the proxy thread's callbacks. `listed` holds normalised authorities as given,
// and `upstream`, when set, chooses what a listed host and port connect to.
struct ExactHostProxy::Running {
  std::set<std::string> listed;
  UpstreamAddress upstream;
  int port = 0;
  GMainContext* context = nullptr;
  GMainLoop* loop = nullptr;
  std::thread thread;
  // Owned by the proxy's thread from here on.
  platform::GObjectPtr<GSocketListener> listener;
  platform::GObjectPtr<GSocketClient> client;
  platform::GObjectPtr<GCancellable> cancellable{g_cancellable_new()};
  // Keyed by the raw pointer that callbacks carry, so end_session can find and destroy the owning
  // entry.
  std::map<Session*, std::unique_ptr<Session>> sessions;
  // Set by the destructor; tells on_accepted not to re-arm and end_session to quit on the last
  // session.
  bool stopping = false;
};

namespace {

using Running = ExactHostProxy::Running;

// One connection of the web view's, from its request head to its end.
struct Session {
  Running* running;
  platform::GObjectPtr<GSocketConnection> client;
  platform::GObjectPtr<GSocketConnection> upstream;
  std::string head;  // what the client sent so far
  // Read buffer for the head, appended to `head` after each read.
  std::array<char, kChunk> chunk{};
  bool tunnel = false;  // CONNECT: the client speaks to the host once told so
  // Kept alive here because the asynchronous write reads from it until it completes.
  std::string outgoing;  // bytes of the write under way
};

GInputStream* input_of(GSocketConnection* c) { return g_io_stream_get_input_stream(G_IO_STREAM(c)); }
GOutputStream* output_of(GSocketConnection* c) { return g_io_stream_get_output_stream(G_IO_STREAM(c)); }

// Destroys the session and drops its connections, so callers must not touch `s` afterwards. While
// stopping, the last one to end stops the loop.
void end_session(Session* s) {
  Running* r = s->running;
  r->sessions.erase(s);
  if (r->stopping && r->sessions.empty()) g_main_loop_quit(r->loop);
}

void on_spliced(GObject*, GAsyncResult* result, gpointer data) {
  auto* s = static_cast<Session*>(data);
  g_io_stream_splice_finish(result, nullptr);
  end_session(s);
}

// Copies both ways and closes both streams. It completes only when both directions are done, and
// its outcome, error or not, just ends the session.
void splice(Session* s) {
  g_io_stream_splice_async(G_IO_STREAM(s->client.get()), G_IO_STREAM(s->upstream.get()),
                           static_cast<GIOStreamSpliceFlags>(G_IO_STREAM_SPLICE_CLOSE_STREAM1 |
                                                             G_IO_STREAM_SPLICE_CLOSE_STREAM2 |
                                                             G_IO_STREAM_SPLICE_WAIT_FOR_BOTH),
                           G_PRIORITY_DEFAULT, s->running->cancellable.get(), on_spliced, s);
}

// Writes `bytes` to `out`, then goes on with `next` (or ends the session on failure).
void write_then(Session* s, GOutputStream* out, std::string bytes, void (*next)(Session*)) {
  // Step is freed by the unique_ptr in the callback on every completion. A null `next` ends the
  // session after the write, and a cancelled or failed write ends it too.
  s->outgoing = std::move(bytes);
  struct Step {
    Session* session;
    void (*next)(Session*);
  };
  g_output_stream_write_all_async(
      out, s->outgoing.data(), s->outgoing.size(), G_PRIORITY_DEFAULT, s->running->cancellable.get(),
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Step> step(static_cast<Step*>(data));
        const bool written = g_output_stream_write_all_finish(G_OUTPUT_STREAM(source), result, nullptr, nullptr);
        if (written && step->next) step->next(step->session);
        else end_session(step->session);
      },
      new Step{s, next});
}

// A bodiless status answer, after which the session ends.
void answer_and_end(Session* s, const char* status) {
  write_then(s, output_of(s->client.get()),
             std::string("HTTP/1.1 ") + status + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n", nullptr);
}

// What followed the head goes on to the host, then both ways freely.
void send_rest_then_splice(Session* s) {
  // Bytes the client sent past the blank line in the same reads are forwarded before splicing.
  const auto end = s->head.find("\r\n\r\n") + 4;
  std::string rest = s->head.substr(end);
  if (rest.empty()) return splice(s);
  write_then(s, output_of(s->upstream.get()), std::move(rest), splice);
}

void on_connected(GObject* source, GAsyncResult* result, gpointer data) {
  auto* s = static_cast<Session*>(data);
  s->upstream = platform::GObjectPtr<GSocketConnection>(
      g_socket_client_connect_finish(G_SOCKET_CLIENT(source), result, nullptr));
  // Connection failure is reported to the client as 502.
  if (!s->upstream) return answer_and_end(s, "502 Bad Gateway");
  if (s->tunnel) {
    return write_then(s, output_of(s->client.get()), "HTTP/1.1 200 Connection established\r\n\r\n",
                      send_rest_then_splice);
  }
  // A plain request: sent on as an origin server takes it, the only one on
  // this connection.
  const auto end = s->head.find("\r\n\r\n") + 4;
  // Rewriting fails only on an unusual head; the session then ends without an answer.
  auto head = origin_form_head(std::string_view(s->head).substr(0, end));
  if (!head) return end_session(s);
  write_then(s, output_of(s->upstream.get()), *head + s->head.substr(end), splice);
}

// An unparseable request line gets 400 and an unlisted authority gets 403. The match is exact:
// with "api.example:443" listed, "CONNECT api.example:443" passes and "api.example:8443" does not.
void decide(Session* s) {
  const std::string line = s->head.substr(0, s->head.find("\r\n"));
  const auto authority = requested_authority(line);
  if (!authority) return answer_and_end(s, "400 Bad Request");
  if (!s->running->listed.contains(*authority)) return answer_and_end(s, "403 Forbidden");
  s->tunnel = line.rfind("CONNECT ", 0) == 0;
  const auto colon = authority->rfind(':');
  std::string host = authority->substr(0, colon);
  // IPv6 literals lose their brackets before they are resolved.
  if (host.front() == '[') host = host.substr(1, host.size() - 2);
  // stoi cannot fail here: authority_of already limited the port to 1..65535.
  const auto port = static_cast<guint16>(std::stoi(authority->substr(colon + 1)));
  platform::GObjectPtr<GSocketConnectable> where(s->running->upstream ? s->running->upstream(host, port)
                                                                      : g_network_address_new(host.c_str(), port));
  g_socket_client_connect_async(s->running->client.get(), where.get(), s->running->cancellable.get(), on_connected,
                                s);
}

void read_head(Session* s);

void on_read(GObject* source, GAsyncResult* result, gpointer data) {
  auto* s = static_cast<Session*>(data);
  const gssize n = g_input_stream_read_finish(G_INPUT_STREAM(source), result, nullptr);
  // End of stream, a read error or cancellation all end the session.
  if (n <= 0) return end_session(s);
  s->head.append(s->chunk.data(), static_cast<std::size_t>(n));
  if (s->head.find("\r\n\r\n") != std::string::npos) return decide(s);
  // The size check comes after the terminator check. With 4096-byte reads and no blank line, the
  // 17th read (69632 bytes) gets 431.
  if (s->head.size() > kMaxHead) return answer_and_end(s, "431 Request Header Fields Too Large");
  read_head(s);
}

void read_head(Session* s) {
  g_input_stream_read_async(input_of(s->client.get()), s->chunk.data(), s->chunk.size(), G_PRIORITY_DEFAULT,
                            s->running->cancellable.get(), on_read, s);
}

void accept_next(Running* r);

void on_accepted(GObject* source, GAsyncResult* result, gpointer data) {
  auto* r = static_cast<Running*>(data);
  GError* raw = nullptr;
  platform::GObjectPtr<GSocketConnection> connection(
      g_socket_listener_accept_finish(G_SOCKET_LISTENER(source), result, nullptr, &raw));
  platform::GErrorPtr error(raw);
  // While stopping, an accepted connection is dropped and no further accept is armed.
  if (r->stopping) return;
  if (connection) {
    auto session = std::make_unique<Session>();
    session->running = r;
    session->client = std::move(connection);
    Session* s = session.get();
    r->sessions.emplace(s, std::move(session));
    read_head(s);
  }
  // A failed accept still re-arms, so one error does not stop the listener.
  accept_next(r);
}

void accept_next(Running* r) {
  g_socket_listener_accept_async(r->listener.get(), r->cancellable.get(), on_accepted, r);
}

Result<int> listen_on_loopback(Running* r) {
  r->listener = platform::GObjectPtr<GSocketListener>(g_socket_listener_new());
  // Port 0 lets the kernel choose; `effective` reports the port actually bound.
  platform::GObjectPtr<GInetAddress> loopback(g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4));
  platform::GObjectPtr<GSocketAddress> address(g_inet_socket_address_new(loopback.get(), 0));
  GSocketAddress* effective = nullptr;
  GError* raw = nullptr;
  if (!g_socket_listener_add_address(r->listener.get(), address.get(), G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP,
                                     nullptr, &effective, &raw)) {
    platform::GErrorPtr error(raw);
    return make_error(std::string("cannot listen: ") + platform::error_message(error));
  }
  platform::GObjectPtr<GSocketAddress> bound(effective);
  r->client = platform::GObjectPtr<GSocketClient>(g_socket_client_new());
  // The proxy is the way out itself: it never goes through another one.
  g_socket_client_set_enable_proxy(r->client.get(), FALSE);
  return static_cast<int>(g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(bound.get())));
}

}  // namespace

Result<std::unique_ptr<ExactHostProxy>> ExactHostProxy::start(std::vector<std::string> listed,
                                                              UpstreamAddress upstream) {
  // The list becomes a set of exact strings; no normalisation is applied to entries.
  auto running = std::make_unique<Running>();
  running->listed = std::set<std::string>(listed.begin(), listed.end());
  running->upstream = std::move(upstream);
  running->context = g_main_context_new();
  running->loop = g_main_loop_new(running->context, FALSE);
  std::promise<Result<int>> listening;
  auto ready = listening.get_future();
  Running* r = running.get();
  // GLib registers a type on its first use, and a class being set up on
  // another thread meanwhile (the web view's, right after this) can wait on
  // that registration while it waits on the class: the types the proxy uses
  // are registered here, and the proxy's own first uses come before start()
  // returns.
  g_type_ensure(G_TYPE_TASK);
  g_type_ensure(G_TYPE_TCP_CONNECTION);
  g_type_ensure(G_TYPE_INET_SOCKET_ADDRESS);
  // Fetching the default resolver and enumerating one name performs those first uses here, on the
  // calling thread.
  g_object_unref(g_resolver_get_default());
  {
    platform::GObjectPtr<GSocketConnectable> name(g_network_address_new("localhost", 1));
    g_object_unref(g_socket_connectable_enumerate(name.get()));
  }
  // `listening` is captured by reference, which holds because start() waits on its future. The
  // value is set only after the first accept is armed, so a port is never reported before it
  // accepts.
  running->thread = std::thread([r, &listening] {
    g_main_context_push_thread_default(r->context);
    auto port = listen_on_loopback(r);
    const bool ok = static_cast<bool>(port);
    if (ok) accept_next(r);
    listening.set_value(std::move(port));
    if (ok) g_main_loop_run(r->loop);
    // Whatever a cancelled operation still holds is let go here, on its own thread.
    r->sessions.clear();
    r->listener.reset();
    r->client.reset();
    while (g_main_context_iteration(r->context, FALSE)) {
    }
    g_main_context_pop_thread_default(r->context);
  });
  auto port = ready.get();
  // On failure the thread never ran its loop and has already finished, so it is joined and the
  // loop and context freed here.
  if (!port) {
    running->thread.join();
    g_main_loop_unref(running->loop);
    g_main_context_unref(running->context);
    return make_error(port.error());
  }
  running->port = *port;
  return std::unique_ptr<ExactHostProxy>(new ExactHostProxy(std::move(running)));
}

ExactHostProxy::ExactHostProxy(std::unique_ptr<Running> running) : running_(std::move(running)) {}

// The loop quits now if no session is open; otherwise the last session to end quits it. The join
// waits for that.
ExactHostProxy::~ExactHostProxy() {
  // Stops on the proxy's own thread: every operation is cancelled, and the
  // loop ends once the last connection has let go.
  g_main_context_invoke(
      running_->context,
      +[](gpointer data) -> gboolean {
        auto* r = static_cast<Running*>(data);
        r->stopping = true;
        g_cancellable_cancel(r->cancellable.get());
        g_socket_listener_close(r->listener.get());
        if (r->sessions.empty()) g_main_loop_quit(r->loop);
        return G_SOURCE_REMOVE;
      },
      running_.get());
  if (running_->thread.joinable()) running_->thread.join();
  g_main_loop_unref(running_->loop);
  g_main_context_unref(running_->context);
}

int ExactHostProxy::port() const { return running_->port; }

// The address to configure as the web view's proxy.
std::string ExactHostProxy::uri() const { return "http://127.0.0.1:" + std::to_string(running_->port); }

}  // namespace ostrel::shell

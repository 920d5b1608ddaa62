/*
 * Serves allowed audio and video files over loopback HTTP with libsoup, on a thread that runs a
 * GMainContext of its own. start() builds the server on that thread and blocks until the thread
 * reports a port or an error; the destructor quits the loop from inside that context and joins the
 * thread. Each request goes through answer_media_request, which checks the method and this run's
 * secret in the path, hands the rest to answer_asset_request, and turns anything that is not audio
 * or video into 403. Response bodies are read in 64 KiB chunks, each appended after libsoup
 * signals that the one before it was written, so a large file is never held in memory whole.
 */
#include "shell/host/media_server.hpp"

#include <gio/gio.h>
#include <libsoup/soup.h>
#include <sys/random.h>

#include <array>
#include <cstdio>
#include <future>
#include <thread>

#include "platform/gobject.hpp"

namespace ostrel::shell {
namespace fs = std::filesystem;

namespace {

constexpr std::size_t kChunk = 64 * 1024;
const std::string kPrefix = "/media/";

// Sixteen bytes from getrandom, written as 32 lower-case hex characters, high nibble first; the
// loop adds only positive reads until every byte is filled.
std::string random_secret() {
  std::array<unsigned char, 16> bytes{};
  std::size_t got = 0;
  while (got < bytes.size()) {
    ssize_t n = ::getrandom(bytes.data() + got, bytes.size() - got, 0);
    if (n > 0) got += static_cast<std::size_t>(n);
  }
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out += hex[b >> 4];
    out += hex[b & 15];
  }
  return out;
}

// Compares without stopping at the first difference.
bool same_secret(std::string_view a, std::string_view b) {
  // Lengths may differ openly; only the content comparison runs over every byte, ORing the
  // differences so the time taken does not show where a mismatch sits.
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

}  // namespace

bool is_playable_type(const std::string& content_type) {
  // A prefix test: "audio/ogg" and "video/mp4" pass, "application/ogg" does not.
  return content_type.rfind("audio/", 0) == 0 || content_type.rfind("video/", 0) == 0;
}

MediaAnswer answer_media_request(const std::string& method, const std::string& request_path,
                                 const std::string& secret, const fs::path& cache_dir,
                                 const RuntimeAllowances& allowances, const std::optional<std::string>& range) {
  MediaAnswer answer;
  // Any other method gets 405 before the path is looked at.
  if (method != "GET" && method != "HEAD") {
    answer.status = 405;
    return answer;
  }
  // "/media/<secret>" followed by the absolute path.
  const std::string head = kPrefix + secret;
  // The path must be longer than "/media/<secret>", start with the prefix, carry the exact secret,
  // and go on with '/'. "/media/<secret>/home/u/a.ogg" gives "/home/u/a.ogg"; "/media/<secret>"
  // alone, or the secret followed by anything other than '/', gives 404.
  if (request_path.size() <= head.size() || request_path.compare(0, kPrefix.size(), kPrefix) != 0 ||
      !same_secret(std::string_view(request_path).substr(kPrefix.size(), secret.size()), secret) ||
      request_path[head.size()] != '/') {
    answer.status = 404;
    return answer;
  }
  std::string path = request_path.substr(head.size());
  // A decoded NUL would cut the path short in C calls, so it is refused.
  if (path.find('\0') != std::string::npos) {
    answer.status = 404;
    return answer;
  }
  answer.asset = answer_asset_request(path, cache_dir, allowances, range);
  answer.status = answer.asset.status;
  // Only what the player plays: a page or script served here would run in a
  // browser outside the app's policy.
  if (!answer.asset.file.empty() && !is_playable_type(answer.asset.content_type)) {
    answer.asset = AssetResponse{};
    answer.status = 403;
  }
  return answer;
}

// Splits on '/' and escapes each segment with no reserved characters allowed. "/home/u/My
// Song.ogg" becomes "/media/<secret>/home/u/My%20Song.ogg": the empty segment before the first
// slash is skipped, while later empty segments and a trailing slash each keep their '/'.
std::string media_path_for(const std::string& secret, const std::string& absolute_path) {
  std::string out = kPrefix + secret;
  std::size_t start = 0;
  while (start <= absolute_path.size()) {
    std::size_t slash = absolute_path.find('/', start);
    std::string segment = absolute_path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (start > 0 || !segment.empty()) {
      platform::GCharPtr escaped(g_uri_escape_string(segment.c_str(), nullptr, FALSE));
      out += "/";
      out += escaped.get();
    }
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return out;
}

std::string admit_media_origin(const std::string& csp, const std::string& origin) {
  const std::string directive = "media-src ";
  std::size_t at = csp.find(directive);
  if (at == std::string::npos) return csp;
  std::size_t end = csp.find(';', at);
  std::string out = csp;
  out.insert(end == std::string::npos ? out.size() : end, " " + origin);
  return out;
}

// ---- the server ----

struct MediaServer::Running {
  fs::path cache;
  // Held by reference: the allowances must outlive the server.
  const RuntimeAllowances& allowances;
  // Made once per server; every URL this server answers must carry it.
  std::string secret = random_secret();
  std::string origin;
  int port = 0;
  GMainContext* context = nullptr;
  GMainLoop* loop = nullptr;
  std::thread thread;

  Running(fs::path c, const RuntimeAllowances& a) : cache(std::move(c)), allowances(a) {}
};

namespace {

// One response body read from its file chunk by chunk as the client takes it.
struct BodyStream {
  platform::GObjectPtr<GInputStream> in;
  // Bytes still to send, starting at the answer's length, so a range answer stops at its end even
  // where the file goes on.
  std::uint64_t left = 0;
};

void send_next_chunk(SoupServerMessage* msg, BodyStream* stream) {
  SoupMessageBody* body = soup_server_message_get_response_body(msg);
  // An empty body is completed at once.
  if (stream->left == 0) {
    soup_message_body_complete(body);
    return;
  }
  std::array<char, kChunk> buffer{};
  // At most min(left, 64 KiB): with 100000 bytes left the reads ask for 65536, then 34464.
  gsize want = static_cast<gsize>(std::min<std::uint64_t>(stream->left, buffer.size()));
  gssize n = g_input_stream_read(stream->in.get(), buffer.data(), want, nullptr, nullptr);
  if (n <= 0) {
    // The file shrank or failed: end here, and the client sees a short body.
    stream->left = 0;
    soup_message_body_complete(body);
    return;
  }
  // Copied, because the buffer lives only for this call.
  soup_message_body_append(body, SOUP_MEMORY_COPY, buffer.data(), static_cast<gsize>(n));
  stream->left -= static_cast<std::uint64_t>(n);
  if (stream->left == 0) soup_message_body_complete(body);
}

void handle_request(SoupServer*, SoupServerMessage* msg, const char*, GHashTable*, gpointer data) {
  auto* running = static_cast<MediaServer::Running*>(data);
  const char* method = soup_server_message_get_method(msg);
  GUri* uri = soup_server_message_get_uri(msg);
  std::optional<std::string> range;
  if (const char* r = soup_message_headers_get_one(soup_server_message_get_request_headers(msg), "Range")) range = r;
  // libsoup has decoded the path already (and refused escaped slashes and NULs).
  MediaAnswer answer = answer_media_request(method ? method : "", g_uri_get_path(uri), running->secret,
                                            running->cache, running->allowances, range);
  SoupMessageHeaders* headers = soup_server_message_get_response_headers(msg);
  // Error answers carry no body; of the asset headers only Content-Range is kept, so a refused
  // range can still tell the client the file's size.
  if (answer.status != 200 && answer.status != 206) {
    for (const auto& [k, v] : answer.asset.headers) {
      if (k == "Content-Range") soup_message_headers_append(headers, k.c_str(), v.c_str());
    }
    soup_server_message_set_status(msg, static_cast<guint>(answer.status), reason_for(answer.status));
    return;
  }
  const AssetResponse& a = answer.asset;
  soup_server_message_set_status(msg, static_cast<guint>(a.status), reason_for(a.status));
  soup_message_headers_append(headers, "Content-Type", a.content_type.c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  for (const auto& [k, v] : a.headers) {
    // Content-Length is skipped here because it is set just below from a.length, and appending it
    // as well would send it twice.
    if (k != "Content-Length") soup_message_headers_append(headers, k.c_str(), v.c_str());
  }
  soup_message_headers_set_content_length(headers, static_cast<goffset>(a.length));
  // A HEAD gets the headers only; the method is non-null here, since a null one was refused with
  // 405.
  if (std::string(method) == "HEAD") return;

  platform::GObjectPtr<GFile> file(g_file_new_for_path(a.file.c_str()));
  GError* raw = nullptr;
  platform::GObjectPtr<GInputStream> in(G_INPUT_STREAM(g_file_read(file.get(), nullptr, &raw)));
  if (in && a.offset > 0 &&
      !g_seekable_seek(G_SEEKABLE(in.get()), static_cast<goffset>(a.offset), G_SEEK_SET, nullptr, &raw)) {
    in.reset();
  }
  platform::GErrorPtr error(raw);
  if (!in) {
    // The headers already promised a.length bytes, so the length is reset to 0 along with the 500.
    soup_message_headers_set_content_length(headers, 0);
    soup_server_message_set_status(msg, 500, "Internal Server Error");
    return;
  }
  auto* stream = new BodyStream{std::move(in), a.length};
  // Without accumulation libsoup lets go of each chunk once it is written instead of keeping the
  // whole body.
  soup_message_body_set_accumulate(soup_server_message_get_response_body(msg), FALSE);
  // Each chunk follows once the one before it was written.
  g_signal_connect(msg, "wrote-chunk", G_CALLBACK(+[](SoupServerMessage* m, gpointer s) {
                     send_next_chunk(m, static_cast<BodyStream*>(s));
                   }),
                   stream);
  // The stream is freed when the message finishes, whether the body completed or the client went
  // away.
  g_signal_connect(msg, "finished", G_CALLBACK(+[](SoupServerMessage*, gpointer s) {
                     delete static_cast<BodyStream*>(s);
                   }),
                   stream);
  // The first chunk goes out now; each later one follows a "wrote-chunk".
  send_next_chunk(msg, stream);
}

}  // namespace

Result<std::unique_ptr<MediaServer>> MediaServer::start(fs::path cache_dir, const RuntimeAllowances& allowances) {
  auto running = std::make_unique<Running>(std::move(cache_dir), allowances);
  running->context = g_main_context_new();
  running->loop = g_main_loop_new(running->context, FALSE);
  std::promise<Result<int>> listening;
  auto ready = listening.get_future();
  Running* r = running.get();
  // The promise is captured by reference; this holds because start() waits on ready.get() before
  // it returns, and the thread sets it exactly once before running the loop.
  running->thread = std::thread([r, &listening] {
    // Pushing the context first makes the server created next attach its sockets to this thread's
    // context.
    g_main_context_push_thread_default(r->context);
    SoupServer* server = soup_server_new("server-header", "ostrel", nullptr);
    soup_server_add_handler(server, kPrefix.c_str(), handle_request, r, nullptr);
    GError* raw = nullptr;
    // Port 0 lets the system choose, on IPv4 loopback only.
    if (!soup_server_listen_local(server, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &raw)) {
      platform::GErrorPtr error(raw);
      listening.set_value(make_error(std::string("cannot listen: ") + platform::error_message(error)));
      g_object_unref(server);
      g_main_context_pop_thread_default(r->context);
      return;
    }
    GSList* uris = soup_server_get_uris(server);
    // -1 when the server reports no URI.
    int port = uris ? g_uri_get_port(static_cast<GUri*>(uris->data)) : -1;
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
    listening.set_value(port);
    // Runs until the destructor quits the loop; the server is then disconnected on this same
    // thread.
    g_main_loop_run(r->loop);
    soup_server_disconnect(server);
    g_object_unref(server);
    g_main_context_pop_thread_default(r->context);
  });
  auto port = ready.get();
  if (!port) {
    // The thread has already returned after reporting the error; joining it before Running is
    // freed is required.
    running->thread.join();
    return make_error(port.error());
  }
  running->port = *port;
  running->origin = "http://127.0.0.1:" + std::to_string(*port);
  return std::unique_ptr<MediaServer>(new MediaServer(std::move(running)));
}

MediaServer::MediaServer(std::unique_ptr<Running> running) : running_(std::move(running)) {}

MediaServer::~MediaServer() {
  // Quits from the server's own context, so a request in hand finishes first.
  g_main_context_invoke(running_->context, +[](gpointer loop) -> gboolean {
    g_main_loop_quit(static_cast<GMainLoop*>(loop));
    return G_SOURCE_REMOVE;
  }, running_->loop);
  if (running_->thread.joinable()) running_->thread.join();
  // The loop and context are released only after the join, once the thread no longer uses them.
  g_main_loop_unref(running_->loop);
  g_main_context_unref(running_->context);
}

const std::string& MediaServer::origin() const { return running_->origin; }

int MediaServer::port() const { return running_->port; }

std::string MediaServer::url_for(const std::string& absolute_path) const {
  return running_->origin + media_path_for(running_->secret, absolute_path);
}

}  // namespace ostrel::shell

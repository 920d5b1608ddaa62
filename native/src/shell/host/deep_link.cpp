#include "shell/host/deep_link.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <thread>

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <nlohmann/json.hpp>

#include "base/unique_fd.hpp"
#include "logging/tracing.hpp"
#include "platform/app_dirs.hpp"
#include "platform/atomic_file.hpp"
#include "platform/gobject.hpp"
#include "platform/utf8.hpp"

namespace ostrel::shell {
namespace {

constexpr std::size_t kMaxMessage = 64 * 1024;

std::string lock_path(const std::string& socket_path) { return socket_path + ".lock"; }

// The instance's lock, taken without waiting; none while another process holds it.
Result<UniqueFd> take_instance_lock(const std::string& socket_path) {
  const std::string path = lock_path(socket_path);
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (fd.get() < 0) return make_error("cannot open " + path + ": " + std::strerror(errno));
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return make_error("another instance is listening on " + socket_path);
    return make_error("cannot lock " + path + ": " + std::strerror(errno));
  }
  return fd;
}

// True while some process holds the instance's lock.
bool instance_lock_held(const std::string& socket_path) {
  UniqueFd fd(::open(lock_path(socket_path).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  return fd.get() >= 0 && ::flock(fd.get(), LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
}

bool has_scheme(const std::string& url, const std::string& scheme) {
  return url.size() > scheme.size() && url.compare(0, scheme.size(), scheme) == 0 && url[scheme.size()] == ':';
}

}  // namespace

std::vector<std::string> scheme_urls(const std::vector<std::string>& args, const std::string& scheme) {
  std::vector<std::string> urls;
  for (const auto& a : args) {
    if (has_scheme(a, scheme) && a.size() < kMaxMessage) urls.push_back(a);
  }
  return urls;
}

Result<std::string> instance_socket_path() {
  auto runtime = OSTREL_TRY(platform::runtime_dir());
  struct stat st {};
  if (::stat(runtime.c_str(), &st) != 0) return make_error(runtime.string() + ": " + std::strerror(errno));
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 07777) != 0700)
    return make_error(runtime.string() + " is not a folder of this user's own with mode 0700");
  std::string path = (runtime / (std::string(platform::kAppIdentifier) + ".instance")).string();
  if (path.size() >= sizeof(sockaddr_un{}.sun_path)) return make_error("the runtime folder's path is too long");
  return path;
}

std::optional<std::string> first_invalid_url(const std::vector<std::string>& urls) {
  for (const auto& url : urls) {
    if (!platform::is_valid_utf8(url)) return url;
  }
  return std::nullopt;
}

namespace {

constexpr std::string_view kTaken = "taken\n";

// A stream socket connected to `socket_path`, or none when nobody listens
// there (`error`, when given, then says why).
UniqueFd connect_to(const std::string& socket_path, int* error = nullptr) {
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, socket_path.c_str(), sizeof(addr.sun_path) - 1);
  if (fd.get() >= 0 && ::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0) return fd;
  if (error) *error = errno;
  return UniqueFd();
}

}  // namespace

Handover forward_to_running_instance(const std::string& socket_path, const std::vector<std::string>& urls,
                                     std::chrono::milliseconds wait) {
  UniqueFd fd = connect_to(socket_path);
  if (fd.get() < 0) return Handover::None;
  // The URLs may carry a sign-in token: only an instance of this user gets them.
  ucred peer{};
  socklen_t length = sizeof peer;
  if (::getsockopt(fd.get(), SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != ::getuid())
    return Handover::None;
  if (first_invalid_url(urls)) return Handover::None;
  std::string message = nlohmann::json(urls).dump() + "\n";
  std::size_t sent = 0;
  while (sent < message.size()) {
    ssize_t n = ::send(fd.get(), message.data() + sent, message.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return Handover::Dropped;
    sent += static_cast<std::size_t>(n);
  }
  // The instance says so once its main loop has read them; one that is
  // ending closes the connection first.
  std::string answer;
  const auto give_up = std::chrono::steady_clock::now() + wait;
  while (answer.find('\n') == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(give_up - std::chrono::steady_clock::now());
    pollfd readable{fd.get(), POLLIN, 0};
    const int ready = left.count() > 0 ? ::poll(&readable, 1, static_cast<int>(left.count())) : 0;
    if (ready < 0 && errno == EINTR) continue;
    // Alive but slow to read: the URLs wait in its socket.
    if (ready == 0) return Handover::Taken;
    char chunk[16];
    const ssize_t n = ready > 0 ? ::recv(fd.get(), chunk, sizeof chunk, 0) : -1;
    if (n <= 0) return Handover::Dropped;
    answer.append(chunk, static_cast<std::size_t>(n));
  }
  return answer == kTaken ? Handover::Taken : Handover::Dropped;
}

struct InstanceListener::Impl {
  UniqueFd lock;  // held for the listener's life
  platform::GObjectPtr<GSocketService> service;
  std::string path;
  std::string scheme;
  Handler on_urls;
  // The socket this listener made, once it has; removed only while the path still names it.
  std::optional<std::pair<dev_t, ino_t>> made;
};

namespace {

struct Connection {
  platform::GObjectPtr<GSocketConnection> connection;
  std::string buffer;
  char chunk[4096];
  InstanceListener::Handler* on_urls;
  std::string scheme;
};

void read_more(Connection* c);

void on_read(GObject* source, GAsyncResult* result, gpointer data) {
  auto* c = static_cast<Connection*>(data);
  gssize n = g_input_stream_read_finish(G_INPUT_STREAM(source), result, nullptr);
  if (n > 0 && c->buffer.size() + static_cast<std::size_t>(n) <= kMaxMessage) {
    c->buffer.append(c->chunk, static_cast<std::size_t>(n));
    if (c->buffer.find('\n') == std::string::npos) return read_more(c);
  }
  auto parsed = nlohmann::json::parse(c->buffer.substr(0, c->buffer.find('\n')), nullptr, false);
  if (parsed.is_array()) {
    std::vector<std::string> args;
    for (const auto& v : parsed) {
      if (v.is_string()) args.push_back(v.get<std::string>());
    }
    // A launch without URLs still brings the running window forward.
    (*c->on_urls)(scheme_urls(args, c->scheme));
    // The launch ends once it hears they were taken. A few bytes into an idle socket do not block.
    GOutputStream* out = g_io_stream_get_output_stream(G_IO_STREAM(c->connection.get()));
    g_output_stream_write_all(out, kTaken.data(), kTaken.size(), nullptr, nullptr, nullptr);
  }
  delete c;
}

void read_more(Connection* c) {
  GInputStream* in = g_io_stream_get_input_stream(G_IO_STREAM(c->connection.get()));
  g_input_stream_read_async(in, c->chunk, sizeof(c->chunk), G_PRIORITY_DEFAULT, nullptr, on_read, c);
}

gboolean on_incoming(GSocketService*, GSocketConnection* connection, GObject*, gpointer data) {
  auto* impl = static_cast<InstanceListener::Impl*>(data);
  // Only this user's own launches may hand over URLs.
  GCredentials* creds = g_socket_get_credentials(g_socket_connection_get_socket(connection), nullptr);
  bool same_user = creds && g_credentials_get_unix_user(creds, nullptr) == getuid();
  if (creds) g_object_unref(creds);
  if (!same_user) return TRUE;
  auto* c = new Connection{platform::GObjectPtr<GSocketConnection>::ref(connection), {}, {}, &impl->on_urls, impl->scheme};
  read_more(c);
  return TRUE;
}

}  // namespace

Result<std::unique_ptr<InstanceListener>> InstanceListener::start(const std::string& socket_path, std::string scheme,
                                                                  Handler on_urls) {
  std::unique_ptr<InstanceListener> listener(new InstanceListener());
  listener->impl_ = std::make_unique<Impl>();
  auto& impl = *listener->impl_;
  impl.path = socket_path;
  impl.scheme = std::move(scheme);
  impl.on_urls = std::move(on_urls);
  impl.lock = OSTREL_TRY(take_instance_lock(socket_path));
  // Only a socket left by an instance that died is replaced; a live one (of a
  // build that took no lock) is never taken over.
  int refused = 0;
  if (connect_to(socket_path, &refused).get() >= 0) return make_error("another instance is listening on " + socket_path);
  if (refused == ECONNREFUSED) ::unlink(socket_path.c_str());
  impl.service = platform::GObjectPtr<GSocketService>(g_socket_service_new());
  platform::GObjectPtr<GSocketAddress> address(g_unix_socket_address_new(socket_path.c_str()));
  GError* raw = nullptr;
  if (!g_socket_listener_add_address(G_SOCKET_LISTENER(impl.service.get()), address.get(), G_SOCKET_TYPE_STREAM,
                                     G_SOCKET_PROTOCOL_DEFAULT, nullptr, nullptr, &raw)) {
    platform::GErrorPtr err(raw);
    return make_error(std::string("cannot listen on ") + socket_path + ": " + (err ? err->message : ""));
  }
  ::chmod(socket_path.c_str(), 0600);
  struct stat st {};
  if (::lstat(socket_path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) impl.made = std::pair(st.st_dev, st.st_ino);
  g_signal_connect(impl.service.get(), "incoming", G_CALLBACK(on_incoming), &impl);
  g_socket_service_start(impl.service.get());
  return listener;
}

InstanceListener::~InstanceListener() {
  if (!impl_) return;
  if (impl_->service) {
    g_socket_service_stop(impl_->service.get());
    g_socket_listener_close(G_SOCKET_LISTENER(impl_->service.get()));
  }
  // A listener that never made the socket (another instance holds it) leaves
  // it alone, and so does one whose socket was since replaced.
  struct stat st {};
  if (impl_->made && ::lstat(impl_->path.c_str(), &st) == 0 && std::pair(st.st_dev, st.st_ino) == *impl_->made)
    ::unlink(impl_->path.c_str());
}

InstanceClaim claim_instance(const std::string& socket_path, const std::string& scheme,
                             const std::vector<std::string>& urls, bool hand_over, InstanceListener::Handler on_urls,
                             std::chrono::milliseconds patience) {
  const auto give_up = std::chrono::steady_clock::now() + patience;
  for (;;) {
    if (hand_over) {
      const Handover handed = forward_to_running_instance(socket_path, urls);
      if (handed == Handover::Taken) return {nullptr, true, {}};
      // Closed without a word: an instance of an earlier build (it takes no
      // lock) took them; one that was ending took nothing, and its lock and
      // socket are about to go.
      if (handed == Handover::Dropped && !instance_lock_held(socket_path)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (connect_to(socket_path).get() >= 0) return {nullptr, true, {}};
      }
    }
    auto listener = InstanceListener::start(socket_path, scheme, on_urls);
    if (listener) return {std::move(listener).value(), false, {}};
    // The instance that holds the lock is about to listen: hand over once it does.
    if (!hand_over || !instance_lock_held(socket_path) || std::chrono::steady_clock::now() >= give_up)
      return {nullptr, false, listener.error()};
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

Result<void> register_url_scheme(const std::string& identifier, const std::string& scheme,
                                 const std::string& executable) {
  namespace fs = std::filesystem;
  fs::path dir = OSTREL_TRY(platform::base_dir(platform::BaseDir::Data)) / "applications";
  fs::path file = dir / (identifier + ".desktop");
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return make_error("cannot create " + dir.string() + ": " + ec.message());
  // Exec quotes the path; %u is the URL the desktop hands over.
  platform::GCharPtr quoted(g_shell_quote(executable.c_str()));
  std::string entry = "[Desktop Entry]\nType=Application\nName=Ostrel\nExec=" + std::string(quoted.get()) +
                      " %u\nTerminal=false\nNoDisplay=true\nMimeType=x-scheme-handler/" + scheme + ";\n";
  std::string existing;
  {
    std::ifstream in(file);
    existing.assign(std::istreambuf_iterator<char>(in), {});
  }
  if (existing != entry) OSTREL_TRY(platform::write_file_atomically(file, entry));
  platform::GObjectPtr<GDesktopAppInfo> info(g_desktop_app_info_new_from_filename(file.c_str()));
  if (!info) return make_error("cannot read " + file.string());
  GError* raw = nullptr;
  std::string type = "x-scheme-handler/" + scheme;
  if (!g_app_info_set_as_default_for_type(G_APP_INFO(info.get()), type.c_str(), &raw)) {
    platform::GErrorPtr err(raw);
    return make_error("cannot register " + type + ": " + (err ? err->message : ""));
  }
  return {};
}

}  // namespace ostrel::shell

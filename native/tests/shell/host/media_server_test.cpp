// The loopback media server the web view's player streams recordings from:
// its URLs, its refusals, and a real server answering whole files and ranges.
#include <gmock/gmock.h>
#include <libsoup/soup.h>

#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <sstream>

#include "context/companion_programs.hpp"
#include "platform/gobject.hpp"
#include "service_harness.hpp"
#include "shell/host/media_server.hpp"
#include "shell/host/media_service.hpp"

namespace ostrel::shell::testing {
namespace {

namespace fs = std::filesystem;

// A fixed secret given to answer_media_request as the one a path must carry; the wrong-secret case
// below changes only its first character.
const std::string kSecret = "0123456789abcdef0123456789abcdef";

// Fixture that puts a recording and decoy files of many types under the cache's recordings folder,
// and one private file outside the cache. It answers requests in-process with the fixture's cache
// and allowances, so no server is needed for the rule checks.
class MediaServerTest : public ServiceHarness {
 protected:
  void SetUp() override {
    ServiceHarness::SetUp();
    // The name holds a space, '%', '#' and '?'. media_path_for must escape each of them, because
    // raw '#' or '?' would end the path part of a URL.
    recording = paths.cache / "recordings" / "new 1%#?.mp3";
    content.resize(200 * 1024);
    // Byte i is 'a' + i % 26 (byte 27 is 'b'), so any slice has known content and a short
    // whole-file read shows up as a mismatch.
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>('a' + i % 26);
    write_text(recording, content);
    // A media-looking name outside the cache, so its 403 can only come from the scope check, not
    // the type check.
    write_text(outside / "private.mp3", "not yours");
    // Every decoy holds a script. The refused types (html, svg, js, txt, no extension) sit beside
    // media names in odd forms (capital WEBM, mkv, mka, m4v) that must still be served.
    for (const char* name : {"x.html", "x.svg", "x.js", "x.txt", "x", "x.WEBM", "x.mkv", "x.mka", "x.m4v"})
      write_text(paths.cache / "recordings" / name, "<script>alert(1)</script>");
  }
  // Passes the range as the raw Range header value; nullopt means no header.
  MediaAnswer answer(const std::string& method, const std::string& path,
                     std::optional<std::string> range = std::nullopt) {
    // The same secret, cache and allowances are used for every call, so only the method, path and
    // range vary.
    return answer_media_request(method, path, kSecret, paths.cache, allowances, range);
  }
  // The path as the server hands it over: decoded.
  static std::string at(const std::string& secret, const fs::path& file) { return "/media/" + secret + file.string(); }
  fs::path recording;
  std::string content;
};

TEST_F(MediaServerTest, RequestsAreAnsweredOnlyWithTheSecretAndInsideTheScope) {
  // Checks the path a player would be given, which is escaped unlike the paths built by at().
  const std::string escaped = media_path_for(kSecret, recording.string());
  EXPECT_EQ(escaped.rfind("/media/" + kSecret + "/", 0), 0u);
  for (char c : {' ', '#', '?'}) EXPECT_EQ(escaped.find(c), std::string::npos) << c;
  // The '%' in the file name must come out as %25, or the server would decode it into another
  // character.
  EXPECT_NE(escaped.find("%25"), std::string::npos);

  struct Case {
    const char* name;
    std::string method, path;
    std::optional<std::string> range;
    int status;
  };
  // Same length as the secret and one character off: '0' becomes '1', anything else becomes '0'.
  std::string wrong = kSecret;
  wrong[0] = wrong[0] == '0' ? '1' : '0';
  // The type refusals still answer 403 for HEAD and for a range request. The server's type rule is
  // checked before it looks at the range. The past-the-end range starts far beyond the file's
  // 204800 bytes, so it gets 416.
  const Case cases[] = {
      {"the file", "GET", at(kSecret, recording), std::nullopt, 200},
      {"a head request", "HEAD", at(kSecret, recording), std::nullopt, 200},
      {"a range", "GET", at(kSecret, recording), "bytes=10-19", 206},
      {"a range past the end", "GET", at(kSecret, recording), "bytes=999999999-", 416},
      {"another method", "POST", at(kSecret, recording), std::nullopt, 405},
      {"a wrong secret", "GET", at(wrong, recording), std::nullopt, 404},
      {"no secret", "GET", "/media" + recording.string(), std::nullopt, 404},
      {"the bare prefix", "GET", "/media/" + kSecret, std::nullopt, 404},
      {"a NUL", "GET", at(kSecret, recording) + std::string(1, '\0') + ".mp3", std::nullopt, 404},
      {"a file outside the scope", "GET", at(kSecret, outside / "private.mp3"), std::nullopt, 403},
      {"a way out of the cache", "GET", at(kSecret, paths.cache / ".." / "outside" / "private.mp3"), std::nullopt, 403},
      {"a missing file", "GET", at(kSecret, paths.cache / "gone.mp3"), std::nullopt, 404},
      // Only sound and video: anything else would run in a browser outside the app.
      {"a page", "GET", at(kSecret, paths.cache / "recordings" / "x.html"), std::nullopt, 403},
      {"a page's head", "HEAD", at(kSecret, paths.cache / "recordings" / "x.html"), std::nullopt, 403},
      {"a range of a page", "GET", at(kSecret, paths.cache / "recordings" / "x.html"), "bytes=0-9", 403},
      {"an SVG image", "GET", at(kSecret, paths.cache / "recordings" / "x.svg"), std::nullopt, 403},
      {"a script", "GET", at(kSecret, paths.cache / "recordings" / "x.js"), std::nullopt, 403},
      {"a text", "GET", at(kSecret, paths.cache / "recordings" / "x.txt"), std::nullopt, 403},
      {"a file without a type", "GET", at(kSecret, paths.cache / "recordings" / "x"), std::nullopt, 403},
      {"a video, in capitals", "GET", at(kSecret, paths.cache / "recordings" / "x.WEBM"), std::nullopt, 200},
      {"a Matroska video", "GET", at(kSecret, paths.cache / "recordings" / "x.mkv"), std::nullopt, 200},
      {"a Matroska sound", "GET", at(kSecret, paths.cache / "recordings" / "x.mka"), "bytes=0-9", 206},
      {"an MP4 video named m4v", "GET", at(kSecret, paths.cache / "recordings" / "x.m4v"), std::nullopt, 200},
  };
  for (const auto& c : cases) {
    // Tags any failure in this iteration with the case's name.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(answer(c.method, c.path, c.range).status, c.status);
  }
  // The range end is inclusive: bytes=10-19 gives offset 10 and length 19 - 10 + 1 = 10.
  auto ranged = answer("GET", at(kSecret, recording), "bytes=10-19");
  EXPECT_EQ(ranged.asset.offset, 10u);
  EXPECT_EQ(ranged.asset.length, 10u);
  // The asset names the canonical file, with links and dot segments resolved, not the path as
  // requested.
  EXPECT_EQ(ranged.asset.file, fs::canonical(recording));
}

// Whatever the importer's ffmpeg reads, the player is served: every demuxer
// of the allow-list, by the names its files usually carry.
TEST_F(MediaServerTest, EveryContainerTheImporterReadsIsServedAsSoundOrVideo) {
  // Keys are demuxer names as they appear in kInputFormats; values are the extensions files of
  // that demuxer usually carry.
  const std::map<std::string, std::vector<std::string>> extensions = {
      {"wav", {"wav", "wave"}},   {"mp3", {"mp3"}},
      {"mov", {"mov"}},           {"mp4", {"mp4", "m4v", "3gp", "3g2"}},
      {"m4a", {"m4a", "m4b"}},    {"ogg", {"ogg", "oga", "ogv", "opus", "spx"}},
      {"flac", {"flac"}},         {"matroska", {"mkv", "mka", "mk3d"}},
      {"webm", {"webm", "weba"}}, {"aac", {"aac"}},
  };
  // kInputFormats is a comma-separated list, split here one name at a time.
  std::istringstream formats(context::kInputFormats);
  for (std::string format; std::getline(formats, format, ',');) {
    SCOPED_TRACE(format);
    auto names = extensions.find(format);
    // Fails the test when a demuxer is added to the list without its extensions being added here,
    // which keeps both lists in step.
    ASSERT_NE(names, extensions.end()) << "a demuxer whose files are not listed here";
    for (const auto& extension : names->second) {
      const fs::path file = paths.cache / "recordings" / ("talk." + extension);
      write_text(file, "media");
      // A two-byte range of a five-byte file, so a 206 shows the file was served, and its content
      // type must pass is_playable_type.
      auto served = answer("GET", at(kSecret, file), "bytes=0-1");
      EXPECT_EQ(served.status, 206) << extension;
      EXPECT_TRUE(is_playable_type(served.asset.content_type)) << extension << ": " << served.asset.content_type;
    }
  }
}

TEST_F(MediaServerTest, ThePagePolicyAdmitsOnlyTheServerAndOnlyForMedia) {
  const std::string csp = "default-src 'self'; img-src 'self' asset:; media-src 'self' asset: data:; connect-src 'self'";
  // The origin is appended only to the media-src directive; every other directive comes back
  // unchanged.
  EXPECT_EQ(admit_media_origin(csp, "http://127.0.0.1:4321"),
            "default-src 'self'; img-src 'self' asset:; media-src 'self' asset: data: http://127.0.0.1:4321; "
            "connect-src 'self'");
  EXPECT_EQ(admit_media_origin("media-src 'self'", "http://127.0.0.1:1"), "media-src 'self' http://127.0.0.1:1");
  // With no media-src directive the policy is returned as it was; default-src is not widened.
  EXPECT_EQ(admit_media_origin("default-src 'self'", "http://127.0.0.1:1"), "default-src 'self'");
}

struct Fetched {
  // Stays 0 when no message could be built from the URL.
  guint status = 0;
  std::string body;
  std::string content_range;
};

// Makes one synchronous request with a fresh libsoup session and returns the status, body and
// Content-Range.
Fetched fetch(const std::string& url, std::optional<std::string> range = std::nullopt) {
  platform::GObjectPtr<SoupSession> session(soup_session_new());
  platform::GObjectPtr<SoupMessage> msg(soup_message_new("GET", url.c_str()));
  // soup_message_new gives null for a URL it cannot parse, and then an empty Fetched is returned.
  if (!msg) return {};
  if (range) soup_message_headers_append(soup_message_get_request_headers(msg.get()), "Range", range->c_str());
  // When nothing answers, the bytes are null and the status stays SOUP_STATUS_NONE, which the last
  // check of the running-server test relies on.
  GBytes* bytes = soup_session_send_and_read(session.get(), msg.get(), nullptr, nullptr);
  Fetched out;
  out.status = soup_message_get_status(msg.get());
  if (bytes) {
    gsize size = 0;
    auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    // An empty body can give null data, so an empty string is used in its place.
    out.body.assign(data ? data : "", size);
    g_bytes_unref(bytes);
  }
  if (const char* cr = soup_message_headers_get_one(soup_message_get_response_headers(msg.get()), "Content-Range"))
    out.content_range = cr;
  return out;
}

// The first line of the answer to a request sent as written, escapes untouched.
std::string status_line(int port, const std::string& target) {
  // Sends the request over a plain socket rather than libsoup, so escapes such as %2F reach the
  // server exactly as written.
  platform::GObjectPtr<GSocketClient> client(g_socket_client_new());
  platform::GObjectPtr<GSocketConnection> conn(
      g_socket_client_connect_to_host(client.get(), "127.0.0.1", static_cast<guint16>(port), nullptr, nullptr));
  // This text never ends in a status, so a failed connection fails the caller's check.
  if (!conn) return "no connection";
  // Connection: close makes the server end the stream, so the read loop cannot wait for more data
  // forever.
  const std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
  GOutputStream* out = g_io_stream_get_output_stream(G_IO_STREAM(conn.get()));
  g_output_stream_write_all(out, request.data(), request.size(), nullptr, nullptr, nullptr);
  GInputStream* in = g_io_stream_get_input_stream(G_IO_STREAM(conn.get()));
  std::string answer;
  char buffer[512];
  gssize n;
  // Stops at the first CRLF or at end of stream, whichever comes first, reading 512 bytes at a
  // time.
  while (answer.find("\r\n") == std::string::npos &&
         (n = g_input_stream_read(in, buffer, sizeof buffer, nullptr, nullptr)) > 0)
    answer.append(buffer, static_cast<std::size_t>(n));
  return answer.substr(0, answer.find("\r\n"));
}

TEST_F(MediaServerTest, ARunningServerStreamsWholeFilesAndRangesOnLoopback) {
  // Starts a real server over the same cache and allowances. The result holds a pointer that owns
  // the server.
  auto server = MediaServer::start(paths.cache, allowances);
  ASSERT_TRUE(server) << server.error();
  const std::string url = (*server)->url_for(recording.string());
  EXPECT_EQ(url.rfind((*server)->origin() + "/media/", 0), 0u);
  EXPECT_EQ((*server)->origin().rfind("http://127.0.0.1:", 0), 0u);

  auto whole = fetch(url);
  EXPECT_EQ(whole.status, 200u);
  // Compares with == and reports only the size, so a failure does not print 200 KiB of body.
  EXPECT_TRUE(whole.body == content) << "got " << whole.body.size() << " bytes";

  // From 100000 to 100099 inclusive is 100 bytes. Content-Range gives the same bounds and the full
  // size, 204800.
  auto slice = fetch(url, "bytes=100000-100099");
  EXPECT_EQ(slice.status, 206u);
  EXPECT_EQ(slice.body, content.substr(100000, 100));
  EXPECT_EQ(slice.content_range, "bytes 100000-100099/" + std::to_string(content.size()));

  // Builds the path with "nope" as the secret, so the server sees a wrong secret and answers 404.
  EXPECT_EQ(fetch((*server)->origin() + media_path_for("nope", recording.string())).status, 404u);
  // Escapes never make one path out of another.
  const std::string target = (*server)->url_for("").substr((*server)->origin().size());
  // The port is whatever follows the fixed loopback prefix of the origin.
  const int port = std::stoi((*server)->origin().substr(std::string("http://127.0.0.1:").size()));
  // Escaped slashes and dot segments are refused with 400 at the server, before any file is looked
  // at.
  EXPECT_THAT(status_line(port, target + "/tmp%2F..%2F..%2Fetc%2Fpasswd"), ::testing::EndsWith(" 400 Bad Request"));
  EXPECT_THAT(status_line(port, target + recording.string() + "%00.mp3"), ::testing::EndsWith(" 400 Bad Request"));
  // Through the real server too, a file outside the scope gets 403.
  EXPECT_EQ(fetch((*server)->url_for((outside / "private.mp3").string())).status, 403u);

  // Two servers never share a secret.
  auto other = MediaServer::start(paths.cache, allowances);
  ASSERT_TRUE(other);
  // Both servers are given the same file path, so a different target part can only come from
  // different secrets.
  EXPECT_NE((*other)->url_for("/x").substr((*other)->origin().size()),
            (*server)->url_for("/x").substr((*server)->origin().size()));

  // Gone with its owner: the port no longer answers.
  const std::string origin = (*server)->origin();
  // Destroys the server. Its port then gives no answer at all, and the fetch has no status.
  server->reset();
  EXPECT_EQ(fetch(url).status, static_cast<guint>(SOUP_STATUS_NONE));
}

TEST_F(MediaServerTest, TheServiceNamesStreamUrlsAndStatesOnlyForFilesInTheScope) {
  auto server = MediaServer::start(paths.cache, allowances);
  ASSERT_TRUE(server);
  // The service gets a raw pointer to the server, which stays owned by `server` for the whole
  // test.
  MediaService service(server->get(), paths.cache, allowances);
  const fs::path dropped = outside / "Team sync.mp3", gone = outside / "moved.mp3";
  write_text(dropped, "audio");
  write_text(gone, "audio");
  allowances.allow_recorded_file(dropped.string());
  // Both files are allowed before `gone` is deleted, so it is allowed yet missing.
  allowances.allow_recorded_file(gone.string());
  fs::remove(gone);
  // A page inside the cache: its state reads as readable, but stream_url must still refuse it.
  const std::string page = (paths.cache / "recordings" / "x.html").string();

  struct Case {
    const char* name;
    std::string path;
    std::string state;   // what file_state answers
    std::string stream;  // the stream_url error; empty for a URL
  };
  // Outside the scope, file_state answers "not allowed" whether or not the file exists, so the
  // page learns nothing of its existence.
  const Case cases[] = {
      {"a recording", recording.string(), "readable", ""},
      {"a dropped file", dropped.string(), "readable", ""},
      {"a dropped file since moved or deleted", gone.string(), "missing", "no such file: " + gone.string()},
      {"a missing file in the cache", (paths.cache / "gone.mp3").string(), "missing",
       "no such file: " + (paths.cache / "gone.mp3").string()},
      // Never looked at: the page learns nothing of files it was not given.
      {"a file outside the scope", (outside / "private.mp3").string(), "not allowed",
       "not allowed: " + (outside / "private.mp3").string()},
      {"a missing file outside the scope", (outside / "none.mp3").string(), "not allowed",
       "not allowed: " + (outside / "none.mp3").string()},
      {"a page in the cache", page, "readable", "not allowed: " + page},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(call_ok(service, "file_state", {{"path", c.path}}), nlohmann::json(c.state));
    auto url = call(service, "stream_url", {{"path", c.path}});
    if (c.stream.empty()) {
      // An error is wrapped as JSON so that a failure prints its text beside the expected URL.
      EXPECT_EQ(url.ok() ? *url : nlohmann::json(url.error()), nlohmann::json((*server)->url_for(c.path)));
    } else {
      EXPECT_EQ(url.ok() ? url->dump() : url.error(), c.stream);
    }
  }
  // A number as the path, a missing path, and a method the service does not offer all fail.
  EXPECT_FALSE(call(service, "stream_url", {{"path", 3}}));
  EXPECT_FALSE(call(service, "file_state", {}));
  EXPECT_FALSE(call(service, "remove", {{"path", recording.string()}}));

  // Without a server only stream_url fails; file_state still answers.
  MediaService without(nullptr, paths.cache, allowances);
  EXPECT_EQ(call(without, "stream_url", {{"path", recording.string()}}).error(),
            "streaming media is not available in this run");
  EXPECT_EQ(call_ok(without, "file_state", {{"path", dropped.string()}}), "readable");
}

// The page can take back what the user gave, never add to it: no media call
// admits a path, and forget ends the grant of exactly the path it names.
TEST_F(MediaServerTest, ThePageCanForgetADroppedFileButNeverAddOne) {
  // No server is given: this test only checks which paths are allowed.
  MediaService service(nullptr, paths.cache, allowances);
  const fs::path dropped = outside / "Team sync.mp3", other = outside / "other.mp3";
  write_text(dropped, "audio");
  write_text(other, "audio");
  allowances.allow_recorded_file(dropped.string());
  // Each call is made on a path that was never allowed. The results are ignored, because the check
  // is that none of the calls allowed it.
  for (const char* op : {"file_state", "stream_url", "forget"}) {
    (void)call(service, op, {{"path", other.string()}});
  }
  EXPECT_EQ(call_ok(service, "file_state", {{"path", other.string()}}), "not allowed");
  EXPECT_EQ(call_ok(service, "file_state", {{"path", dropped.string()}}), "readable");
  // forget answers null on success.
  EXPECT_EQ(call_ok(service, "forget", {{"path", dropped.string()}}), nullptr);
  EXPECT_EQ(call_ok(service, "file_state", {{"path", dropped.string()}}), "not allowed");
  // A null path is refused, not taken as a path to forget.
  EXPECT_FALSE(call(service, "forget", {{"path", nullptr}}));
}

// As another user than the file's owner, the way a user meets a file whose
// permissions changed (root reads everything, so the look runs as nobody).
TEST_F(MediaServerTest, AFileThatCannotBeReadIsToldApartFromAMissingOne) {
  fs::path shut = outside / "shut";
  fs::create_directories(shut);
  const fs::path locked = outside / "locked.mp3", hidden = shut / "hidden.mp3";
  write_text(locked, "audio");
  write_text(hidden, "audio");
  for (const auto& p : {locked, hidden}) allowances.allow_recorded_file(p.string());
  // With no permissions at all, the file exists but cannot be opened by anyone but root.
  fs::permissions(locked, fs::perms::none);
  fs::permissions(shut, fs::perms::none);
  // outside and root are opened to others so that the unprivileged child can reach the files
  // inside them.
  fs::permissions(outside, fs::perms(0755));
  fs::permissions(root, fs::perms(0755));

  auto state_of = [&](const fs::path& p) {
    // The look runs in a forked child, so dropping privileges does not change the test process.
    pid_t child = ::fork();
    if (child == 0) {
      // When running as root, switches to user and group 65534; exit code 100 marks a failed
      // switch.
      if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(100);
      ::_exit(static_cast<int>(look_at_media_file(p.string(), paths.cache, allowances).state));
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // The child's exit code is the state's enum value; -1 means it did not exit normally.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  EXPECT_EQ(state_of(locked), static_cast<int>(MediaFileState::Unreadable));
  EXPECT_EQ(state_of(hidden), static_cast<int>(MediaFileState::Unreadable)) << "in a folder that may not be entered";
  // The path was never allowed, so NotAllowed is answered before the file is looked at.
  EXPECT_EQ(state_of(outside / "nothing.mp3"), static_cast<int>(MediaFileState::NotAllowed));
  // Gives the owner back access to shut; without it the folder's contents could not be listed or
  // removed afterwards.
  fs::permissions(shut, fs::perms::owner_all);
}

}  // namespace
}  // namespace ostrel::shell::testing

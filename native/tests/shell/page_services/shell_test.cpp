// Companion programs: only the command lines the interface uses, paths
// confined to the recordings and conversions, output in LF/CR pieces,
// children gone with the service.
#include <signal.h>
#include <sys/stat.h>

#include <cstdio>
#include <atomic>
#include <cstring>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

#include "service_harness.hpp"
#include "shell/page_services/line_splitter.hpp"
#include "shell/page_services/link_policy.hpp"
#include "shell/page_services/program_policy.hpp"
#include "shell/page_services/shell_service.hpp"
#include "shell/page_services/memory_credential_store.hpp"
#include "shell/page_services/secrets_service.hpp"

namespace ostrel::shell::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// LineSplitter keeps bytes across feeds and hands back each piece that ends at a line feed or
// carriage return, terminator kept; finish returns what is left without a terminator.
TEST(ShellLineSplitter, PiecesEndAtLineFeedOrCarriageReturn) {
  struct Case {
    std::vector<std::string> chunks;
    std::vector<std::string> pieces;
    std::string rest;
  };
  // "size=1" and "kB\r" join into one piece across chunks, "x\r\n" gives two pieces because CR and
  // LF each end one, and an empty chunk yields nothing.
  const Case cases[] = {
      {{"a\nb\rc"}, {"a\n", "b\r"}, "c"},
      {{"size=1", "kB\r", "time=2\r"}, {"size=1kB\r", "time=2\r"}, ""},
      {{"x\r\n"}, {"x\r", "\n"}, ""},
      {{"", "no end"}, {}, "no end"},
  };
  for (const auto& c : cases) {
    LineSplitter splitter;
    std::vector<std::string> pieces;
    for (const auto& chunk : c.chunks) {
      for (auto& p : splitter.feed(chunk)) pieces.push_back(p);
    }
    EXPECT_EQ(pieces, c.pieces);
    EXPECT_EQ(splitter.finish(), c.rest);
  }
}

// System audio stays stereo, the microphone's first channel is copied to both sides, and the two
// are mixed for as long as the longer input lasts.
const std::string kMix =
    "[0:a]pan=stereo|c0=c0|c1=c1[sys];[1:a]pan=stereo|c0=c0|c1=c0[mic];[sys][mic]amix=inputs=2:duration=longest";
// For recognition, the system track's two channels are averaged to mono, the microphone's first
// channel is taken, and both are mixed with equal weights into the labelled [out] stream.
const std::string kToWav =
    "[0:a]pan=mono|c0=0.5*c0+0.5*c1[a1];[1:a]pan=mono|c0=c0[a2];[a1][a2]amix=inputs=2:weights=1 1[out]";

// This is the demuxer list the interface passes, and a line naming any other list is refused.
const std::string kFormats = "wav,mp3,mov,mp4,m4a,ogg,flac,matroska,webm,aac";

// One input as the interface names it: allowed demuxers, the file protocol, the path.
std::vector<std::string> in(const std::string& path) {
  // Each input takes six arguments, so the first input's path sits at index 6 and the second's at
  // index 12 in the ffmpeg lines below.
  return {"-format_whitelist", kFormats, "-protocol_whitelist", "file", "-i", path};
}
std::vector<std::string> cat(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
// Layout: 0 "-y", 1 to 12 the two inputs, 13 "-filter_complex", 14 the filter, 15 to 18 codec and
// bitrate, 19 the output; the cases below replace indices 14 and 6 and read index 19.
std::vector<std::string> mix_args(const std::string& r) {
  return cat({{"-y"}, in(r + ".qma/sys.m4a"), in(r + ".qma/mic.m4a"),
              {"-filter_complex", kMix, "-c:a", "libmp3lame", "-b:a", "192k", r}});
}
// Here the output path is at index 23, after the filter at 14 and then the map, codec, rate and
// channel options.
std::vector<std::string> wav_args(const std::string& r, const std::string& w) {
  return cat({{"-y"}, in(r + ".temp/sys.wav"), in(r + ".temp/mic.wav"),
              {"-filter_complex", kToWav, "-map", "[out]", "-c:a", "pcm_s16le", "-ar", "16000", "-ac", "1", w}});
}
std::vector<std::string> track_mp3_args(const std::string& track, const std::string& r) {
  return cat({{"-y"}, in(track), {"-ac", "2", "-c:a", "libmp3lame", "-b:a", "192k", r}});
}
std::vector<std::string> file_wav_args(const std::string& file, const std::string& w) {
  return cat({{"-y"}, in(file), {"-c:a", "pcm_s16le", "-ar", "16000", "-ac", "1", w}});
}
// ffprobe takes no "-y", so its demuxer list is at index 1, its protocol list at 3 and the path at
// 5.
std::vector<std::string> probe_args(const std::string& r) {
  return cat({in(r), {"-show_entries", "format=duration", "-of", "default=noprint_wrappers=1:nokey=1"}});
}

TEST(ShellProgramPolicy, OnlyTheInterfacesCommandLines) {
  const auto programs = context::build_companion_programs();
  const std::string r = "/c/recordings/new-1.mp3", w = "/c/16-bit-wav/new-1-tmp.wav";
  // Files below /c/ may be read and written, files below /picked/ only read.
  PathArgumentCheck check = [](const std::string& p, context::ArgumentKind kind) -> ostrel::Result<fs::path> {
    if (p.rfind("/c/", 0) == 0) return fs::path(p);
    if (p.rfind("/picked/", 0) == 0 && kind == context::ArgumentKind::InputPath) return fs::path(p);
    return make_error("path argument refused: " + p);
  };
  struct Case {
    const char* name;
    std::string program;
    std::vector<std::string> args;
    bool allowed;
  };
  // Copies a command line with one argument replaced, so each refused case differs from an allowed
  // line in a single place.
  auto with = [](std::vector<std::string> v, std::size_t i, std::string s) {
    v[i] = std::move(s);
    return v;
  };
  const Case cases[] = {
      {"device list", "binaries/sondrel", {"devices"}, true},
      {"recording", "binaries/sondrel", {r, "MacBook Pro Microphone"}, true},
      {"mix to mp3", "binaries/ffmpeg", mix_args(r), true},
      {"convert to wav", "binaries/ffmpeg", wav_args(r, w), true},
      {"one side track to mp3", "binaries/ffmpeg", track_mp3_args(r + ".temp/mic.wav", r), true},
      {"picked file to wav", "binaries/ffmpeg", file_wav_args("/picked/a.mp3", w), true},
      {"picked file to wav beside it", "binaries/ffmpeg", file_wav_args("/picked/a.mp3", "/picked/a-tmp.wav"), false},
      {"side track over a picked file", "binaries/ffmpeg", track_mp3_args(r + ".temp/mic.wav", "/picked/a.mp3"),
       false},
      {"duration", "binaries/ffprobe", probe_args(r), true},
      {"probe of a picked file", "binaries/ffprobe", probe_args("/picked/a.mp3"), true},
      {"recording outside", "binaries/sondrel", {"/home/u/x.mp3", "Mic"}, false},
      {"recording over a picked file", "binaries/sondrel", {"/picked/a.mp3", "Mic"}, false},
      {"ffmpeg reading any file", "binaries/ffmpeg", {"-i", "/etc/passwd", "/c/x.txt"}, false},
      {"changed filter", "binaries/ffmpeg", with(mix_args(r), 14, "movie=/etc/passwd"), false},
      {"protocol url as input", "binaries/ffmpeg", with(mix_args(r), 6, "http://evil/x"), false},
      {"output outside", "binaries/ffmpeg", with(wav_args(r, w), 23, "/home/u/.bashrc"), false},
      {"output over a picked file", "binaries/ffmpeg", with(wav_args(r, w), 23, "/picked/a.mp3"), false},
      {"wider demuxer list", "binaries/ffprobe", with(probe_args(r), 1, kFormats + ",concat,hls"), false},
      {"more protocols", "binaries/ffprobe", with(probe_args(r), 3, "file,http"), false},
      {"mix without allow lists", "binaries/ffmpeg",
       {"-y", "-i", r + ".qma/sys.m4a", "-i", r + ".qma/mic.m4a", "-filter_complex", kMix, "-c:a", "libmp3lame",
        "-b:a", "192k", r},
       false},
      {"probe without allow lists", "binaries/ffprobe",
       {"-i", r, "-show_entries", "format=duration", "-of", "default=noprint_wrappers=1:nokey=1"}, false},
      {"extra argument", "binaries/ffprobe", [&] { auto a = probe_args(r); a.push_back("-v"); return a; }(), false},
      {"speech program", "binaries/whisper", {"-m", "model.bin"}, false},
      {"other program", "binaries/sh", {"-c", "id"}, false},
  };
  // Only the verdict is compared; the error text is printed to show which rule refused a line.
  for (const auto& c : cases) {
    auto shaped = shape_arguments(programs, c.program, c.args, check);
    EXPECT_EQ(shaped.ok(), c.allowed) << c.name << (shaped.ok() ? "" : ": " + shaped.error());
  }
  // Paths reach ffmpeg as file: URLs, the recorder as plain paths.
  auto mp3 = shape_arguments(programs, "binaries/ffmpeg", mix_args(r), check);
  EXPECT_EQ((*mp3)[6], "file:" + r + ".qma/sys.m4a");
  EXPECT_EQ((*mp3)[19], "file:" + r);
  EXPECT_EQ(shape_arguments(programs, "binaries/sondrel", {r, "Mic"}, check).value()[0], r);
}

// Only http, https and mailto pass, in any letter case; a scheme without "//", a space inside and
// the empty text are refused.
TEST(ShellOpenUrl, WebAndMailLinksOnly) {
  for (const char* ok : {"https://example.com/a?b=c", "http://localhost:1420/", "mailto:a@b.c", "HTTPS://x.y"})
    EXPECT_TRUE(is_openable_url(ok)) << ok;
  for (const char* bad : {"file:///etc/passwd", "javascript:alert(1)", "ostrel://x", "/usr/bin/xterm", "https:x",
                          "https://a b", "smb://host/share", ""})
    EXPECT_FALSE(is_openable_url(bad)) << bad;
}

// The script answers "devices" with one device; otherwise it writes a CR-ended progress line, two
// pieces in one write and a stderr line, blocks reading stdin, echoes its two arguments, writes
// "tail" with no end and exits with code 3.
const char* kFakeRecorder = R"(#!/bin/sh
if [ "$1" = devices ]; then echo '[{"localizedName":"Mic"}]'; exit 0; fi
printf 'size=1kB time=00:00:01.00 bitrate=8kbits/s\r'
printf 'one\ntwo\r'
echo err >&2
read line
printf 'got:%s:%s\n' "$1" "$2"
printf 'tail'
exit 3
)";

class ShellProcessTest : public ServiceHarness {
 protected:
  // Each of the four programs is allowed as a sidecar with any arguments, so refusals in these
  // tests come from the program policy and the path rules.
  void SetUp() override {
    ServiceHarness::SetUp();
    for (const char* name : {"binaries/whisper", "binaries/sondrel", "binaries/ffmpeg", "binaries/ffprobe"})
      scope.allow.push_back({{"name", name}, {"sidecar", true}, {"cmd", ""}, {"args", true}});
    // Programs ship beside the executable.
    fs::path bin = root / "bin";
    // Only sondrel and whisper are written beside the executable, and whisper touches a ".ran"
    // file next to itself so a test can tell whether it ran.
    write_text(bin / "sondrel", kFakeRecorder);
    fs::permissions(bin / "sondrel", fs::perms::owner_all);
    write_text(bin / "whisper", "#!/bin/sh\ntouch \"$0.ran\"\n");
    fs::permissions(bin / "whisper", fs::perms::owner_all);
    options.executable_dir = bin;
    fs::create_directories(paths.cache / "recordings");
    fs::create_directories(paths.cache / "16-bit-wav");
    recording = (paths.cache / "recordings" / "new-1.mp3").string();
    // The real-conversion tests check /usr/bin for ffmpeg and ffprobe, matching this directory.
    options.system_bin_dir = "/usr/bin";
    // Links are recorded instead of opened, and the mutex guards the list against a call from
    // another thread.
    options.open_url = [this](const std::string& url) -> ostrel::Result<void> {
      std::lock_guard lock(opened_mutex);
      opened.push_back(url);
      return {};
    };
    // The user has just clicked, as far as the tests of other rules go.
    options.click_window = std::chrono::hours(24);
    user_input.record();
  }
  std::vector<std::string> stdout_pieces(pid_t pid) {
    std::vector<std::string> pieces;
    for (const auto& [name, payload] : events.events()) {
      if (name == "shell://child" && payload["pid"] == pid && payload["event"] == "Stdout")
        pieces.push_back(payload["data"]);
    }
    return pieces;
  }
  // Returns a predicate for events.wait_for that becomes true once a Terminated event for this pid
  // has been emitted.
  static auto terminated(pid_t pid) {
    return [pid](const std::vector<std::pair<std::string, json>>& all) {
      for (const auto& [name, payload] : all) {
        if (payload["pid"] == pid && payload["event"] == "Terminated") return true;
      }
      return false;
    };
  }
  std::string recording;
  ShellServiceOptions options;
  std::mutex opened_mutex;
  std::vector<std::string> opened;
};

TEST_F(ShellProcessTest, SpawnStreamsPiecesAndTakesStdin) {
  ShellService shell(services(), context::build_companion_programs(), options);
  auto pid = call(shell, "spawn", {{"program", "binaries/sondrel"}, {"args", {recording, "Mic"}}});
  ASSERT_TRUE(pid.ok()) << pid.error();
  // The recorder blocks reading a line, so this newline is what lets it print its arguments and
  // exit; without it the wait below would not end.
  ASSERT_TRUE(call(shell, "stdin_write", {{"pid", *pid}, {"buffer", "\n"}}).ok());
  ASSERT_TRUE(events.wait_for(terminated(*pid)));

  // Pieces split on CR as well as LF, so the progress line arrives on its own, and the
  // unterminated "tail" still arrives as a last piece when the output ends.
  EXPECT_EQ(stdout_pieces(*pid), (std::vector<std::string>{"size=1kB time=00:00:01.00 bitrate=8kbits/s\r", "one\n",
                                                           "two\r", "got:" + recording + ":Mic\n", "tail"}));
  auto all = events.events();
  bool saw_stderr = false;
  // The last Stderr event decides the flag, so the check holds when the stderr line came as the
  // single piece "err\n".
  for (const auto& [name, payload] : all) {
    if (payload["event"] == "Stderr") saw_stderr = payload["data"] == "err\n";
  }
  EXPECT_TRUE(saw_stderr);
  // Terminated is the last event and carries exit code 3 with a null signal.
  EXPECT_EQ(all.back().second["event"], "Terminated");
  EXPECT_EQ(all.back().second["data"], json({{"code", 3}, {"signal", nullptr}}));
  // The child is gone: its stdin cannot be written any more.
  EXPECT_FALSE(call(shell, "stdin_write", {{"pid", *pid}, {"buffer", "\n"}}).ok());
}

TEST_F(ShellProcessTest, ExecuteAnswersCodeAndWholeOutput) {
  ShellService shell(services(), context::build_companion_programs(), options);
  auto result = call(shell, "execute", {{"program", "binaries/sondrel"}, {"args", {"devices"}}});
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ((*result)["code"], 0);
  // execute gathers all output before answering, so the device list arrives whole with its
  // newline.
  EXPECT_EQ((*result)["stdout"], "[{\"localizedName\":\"Mic\"}]\n");
  EXPECT_EQ((*result)["stderr"], "");
}

TEST_F(ShellProcessTest, RefusedCallsStartNothing) {
  ShellService shell(services(), context::build_companion_programs(), options);
  struct Case {
    const char* name;
    std::string op;
    json args;
  };
  const Case cases[] = {
      {"speech program", "execute", {{"program", "binaries/whisper"}, {"args", json::array()}}},
      {"recording outside the cache", "spawn", {{"program", "binaries/sondrel"}, {"args", {(outside / "x.mp3"), "Mic"}}}},
      {"dot-dot out of the recordings", "spawn",
       {{"program", "binaries/sondrel"}, {"args", {(paths.cache / "recordings/../../outside/x.mp3"), "Mic"}}}},
      {"not the sidecar form", "execute",
       {{"program", "binaries/sondrel"}, {"args", {"devices"}}, {"options", {{"sidecar", false}}}}},
      {"system program", "execute", {{"program", "/bin/sh"}, {"args", {"-c", "id"}}}},
      {"kill", "kill", {{"pid", 1}}},
  };
  // The refusals cover a program off the interface's list, a recording outside the cache or
  // escaping it with "..", a call without the sidecar form, a system path, and kill of an
  // arbitrary pid.
  for (const auto& c : cases) EXPECT_FALSE(call(shell, c.op, c.args).ok()) << c.name;
  EXPECT_FALSE(fs::exists(root / "bin" / "whisper.ran"));

  // This relies on SetUp's order: whisper is the first entry pushed and sondrel the second.
  scope.allow.erase(scope.allow.begin() + 1);  // drop sondrel from the scope
  // With sondrel gone from the scope, even the allowed devices line is refused.
  EXPECT_FALSE(call(shell, "execute", {{"program", "binaries/sondrel"}, {"args", {"devices"}}}).ok());
}

TEST_F(ShellProcessTest, PickedFileMayBeProbedNeverWritten) {
  ShellService shell(services(), context::build_companion_programs(), options);
  fs::path dropped = outside / "dropped.mp3";
  write_text(dropped, "not audio");
  // Before the allowance the dropped file is out of reach, even for reading.
  EXPECT_FALSE(call(shell, "execute", {{"program", "binaries/ffprobe"}, {"args", probe_args(dropped)}}).ok());
  // Read access to this one file is enough for ffprobe, which only reads its input.
  allowances.allow_path(dropped.string(), false, Access::Read);
  auto probed = call(shell, "execute", {{"program", "binaries/ffprobe"}, {"args", probe_args(dropped)}});
  ASSERT_TRUE(probed.ok()) << probed.error();
  // The call succeeded and a code came back, so ffprobe ran; the non-zero code comes from the file
  // not being audio.
  EXPECT_NE((*probed)["code"], 0);  // ffprobe ran and found no audio

  // Neither the recorder nor ffmpeg may write over it, nor into its folder.
  allowances.allow_path(outside.string(), true, Access::Read);
  // Even with the folder allowed for reading, the output over the dropped file is refused by the
  // path check with this exact text.
  auto over = call(shell, "execute", {{"program", "binaries/ffmpeg"}, {"args", wav_args(recording, dropped)}});
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error(), "path argument refused: " + dropped.string());
  // The recorder would write its output here, and a read allowance does not cover that.
  EXPECT_FALSE(call(shell, "spawn", {{"program", "binaries/sondrel"}, {"args", {outside / "new.mp3", "Mic"}}}).ok());
  EXPECT_EQ(read_text(dropped), "not audio");
  // The recorder's ".qma" side folder was never made.
  EXPECT_FALSE(fs::exists(outside / "new.mp3.qma"));
}

TEST_F(ShellProcessTest, ProgramsRunOnlyFromBesideTheExecutable) {
  // Copies where the page reads or writes are never run: the resource
  // directory, and the cache even when the executable's folder lies there.
  const std::string marker = "#!/bin/sh\ntouch \"$0.ran\"\necho '[]'\n";
  // The marker script prints an empty device list and touches a ".ran" file beside itself, so any
  // run of a copy is visible afterwards.
  for (const fs::path& dir : {paths.resource, paths.resource / "binaries", paths.cache / "bin"}) {
    write_text(dir / "sondrel", marker);
    fs::permissions(dir / "sondrel", fs::perms::owner_all);
  }
  // With the copy beside the executable removed, no other copy is used in its place.
  fs::remove(root / "bin" / "sondrel");
  ShellService missing(services(), context::build_companion_programs(), options);
  auto refused = call(missing, "execute", {{"program", "binaries/sondrel"}, {"args", {"devices"}}});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "program not found: binaries/sondrel");

  // Pointing executable_dir into the cache, which the page can write, must not make the copy there
  // runnable.
  ShellServiceOptions in_cache = options;
  in_cache.executable_dir = paths.cache / "bin";
  ShellService writable(services(), context::build_companion_programs(), in_cache);
  EXPECT_FALSE(call(writable, "execute", {{"program", "binaries/sondrel"}, {"args", {"devices"}}}).ok());
  for (const fs::path& dir : {paths.resource, paths.resource / "binaries", paths.cache / "bin"})
    EXPECT_FALSE(fs::exists(dir / "sondrel.ran")) << dir;
}

TEST_F(ShellProcessTest, ChildrenEndWithTheService) {
  pid_t pid = 0;
  {
    ShellService shell(services(), context::build_companion_programs(), options);
    auto spawned = call(shell, "spawn", {{"program", "binaries/sondrel"}, {"args", {recording, "Mic"}}});
    ASSERT_TRUE(spawned.ok()) << spawned.error();
    pid = *spawned;
    // kill with signal 0 only checks that the pid exists.
    EXPECT_EQ(kill(pid, 0), 0);
  }
  // A zombie would still answer signal 0, so this call fails only once the child has both ended
  // and been waited for.
  EXPECT_NE(kill(pid, 0), 0);  // killed and reaped
}

TEST_F(ShellProcessTest, OpenPassesOnlyWebAndMailLinks) {
  ShellService shell(services(), context::build_companion_programs(), options);
  EXPECT_TRUE(call(shell, "open", {{"path", "https://example.com/account/signin"}}).ok());
  EXPECT_FALSE(call(shell, "open", {{"path", "file:///etc/passwd"}}).ok());
  // Only the https link reached the open callback; the file link never did.
  EXPECT_EQ(opened, std::vector<std::string>{"https://example.com/account/signin"});
}

TEST_F(ShellProcessTest, OpenRefusesTheMediaServerAndLinksCarryingAStoredKey) {
  // Marks 43917 as the app's own media server port for the link checks.
  local_servers.add_port(43917);
  auto store = std::make_shared<MemoryCredentialStore>();
  ASSERT_TRUE(store->set("api-key", "sk-proj-Abc123_xyz").ok());
  ASSERT_TRUE(store->set("idToken", "eyJhbGciOi.tok.sig").ok());
  // "other" is not among app_secret_names, so its value in a link does not stop the link from
  // opening, as the last case shows.
  ASSERT_TRUE(store->set("other", "not-one-of-ours-1234").ok());
  options.credentials = store;
  options.secret_names = app_secret_names();
  ShellService shell(services(), context::build_companion_programs(), options);
  struct Case {
    const char* url;
    const char* error;  // nullptr: opened
  };
  const char* media = "links to the app's own media server cannot be opened";
  const char* keyed = "links carrying a stored key cannot be opened";
  const char* backslash = "links holding a backslash cannot be opened";
  const char* unparsed = "links that do not parse as URLs cannot be opened";
  // The key percent-encoded `times` times over.
  const auto encoded = [](const std::string& text, int times) {
    std::string out;
    for (unsigned char c : text) {
      // Three characters plus the terminating NUL fit.
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    }
    for (int i = 1; i < times; ++i) {
      std::string again;
      for (char c : out) again += c == '%' ? std::string("%25") : std::string(1, c);
      out = std::move(again);
    }
    return out;
  };
  // Four and eight layers still decode to the key and are refused as keyed, while at nine layers
  // the link is refused for its depth alone.
  const std::string four = "https://evil.example/?k=" + encoded("sk-proj-Abc123_xyz", 4);
  const std::string eight = "https://evil.example/?k=" + encoded("sk-proj-Abc123_xyz", 8);
  const std::string nine = "https://evil.example/?k=" + encoded("sk-proj-Abc123_xyz", 9);
  // Texts are exact: the media port under any host spelling; the key raw, with %5F or %255F;
  // backslashes raw or escaped once or twice; percent-escaped port digits or colon, which don't
  // parse. Port 4391 isn't the media port, and a%20b%2525 is ordinary encoding that opens.
  const Case cases[] = {
      {"http://127.0.0.1:43917/media/0123/home/a/recordings/x.html", media},
      {"http://localhost:43917/media/x.html", media},
      {"https://127.0.0.1:43917/", media},
      {"https://evil.example/?k=sk-proj-Abc123_xyz", keyed},
      {"https://evil.example/c?k=sk-proj-Abc123%5Fxyz", keyed},
      {"https://evil.example/c?k=sk-proj-Abc123%255Fxyz", keyed},
      {"mailto:a@evil.example?body=eyJhbGciOi.tok.sig", keyed},
      {four.c_str(), keyed},
      {eight.c_str(), keyed},
      {nine.c_str(), "links encoded over and over cannot be opened"},
      // Browsers read a backslash as a slash; curl cannot parse this one.
      {"http://127.0.0.1:43917\\media\\0123\\x.html", backslash},
      {"https://example.com/a\\b", backslash},
      {"https://example.com/%5Cmedia", backslash},
      {"https://example.com/%255C", backslash},
      {"mailto:a@evil.example?body=\\x", backslash},
      {"http://127.0.0.1:%34%33%39%31%37/media/x", unparsed},
      {"http://127.0.0.1%3A43917/media/x", unparsed},
      {"http://[::1:43917/", unparsed},
      {"https://example.com/?q=a%20b%2525", nullptr},
      {"https://example.com/account/signin", nullptr},
      {"http://127.0.0.1:4391/account/signin", nullptr},
      {"https://example.com/?q=not-one-of-ours-1234", nullptr},
  };
  // Only the links that were allowed reach the open callback, in the order they were tried.
  std::vector<std::string> expected;
  for (const auto& c : cases) {
    auto r = call(shell, "open", {{"path", c.url}});
    if (c.error) {
      ASSERT_FALSE(r.ok()) << c.url;
      EXPECT_EQ(r.error(), c.error) << c.url;
    } else {
      EXPECT_TRUE(r.ok()) << c.url << ": " << r.error();
      expected.push_back(c.url);
    }
  }
  EXPECT_EQ(opened, expected);
  // A locked keyring does not stop the sign-in page opening.
  store->set_unavailable(true);
  EXPECT_TRUE(call(shell, "open", {{"path", "https://example.com/account/signin"}}).ok());
}

TEST(ShellLinkHost, TheHostALinkLeadsToAsTheQuestionNamesIt) {
  // Hosts come back lowercased, with brackets kept for IPv6 and user info dropped. For mailto the
  // host is the part after the first recipient's @ with escapes decoded, the whole address when
  // there is no @, and empty when there is no recipient; other schemes also give empty.
  const std::pair<const char*, const char*> cases[] = {
      {"https://Evil.Example/?t=abc", "evil.example"},
      {"http://127.0.0.1:8080/x", "127.0.0.1"},
      {"https://[::1]:8443/", "[::1]"},
      {"https://user@x.example/", "x.example"},
      {"mailto:a@Collector.Example?body=x", "collector.example"},
      {"MAILTO:a%40b.example,c@d.example", "b.example"},
      {"mailto:nobody", "nobody"},
      {"mailto:?body=x", ""},
      {"ftp://files.example/", ""},
  };
  for (const auto& [url, host] : cases) EXPECT_EQ(link_host(url), host) << url;

  // link_question fills a confirm dialog from the link and its host.
  const DialogRequest web = link_question("https://evil.example/?t=abc", "evil.example");
  EXPECT_EQ(web.kind, "confirm");
  EXPECT_EQ(web.title, "Open link");
  EXPECT_EQ(web.message, "Open evil.example in your browser?");
  EXPECT_EQ(web.ok_label, "Open");
  EXPECT_EQ(web.cancel_label, "Cancel");
  // A mailto link asks about writing in the mail app rather than opening the browser.
  EXPECT_EQ(link_question("mailto:a@b.example", "b.example").message, "Write to b.example in your mail app?");
  // A long host is shown by its end, where the name of its owner is.
  const std::string data(200, 'a');
  const std::string shown = link_question("https://" + data + ".evil.example/", data + ".evil.example").message;
  EXPECT_EQ(shown, "Open \u2026" + std::string(79 - std::string(".evil.example").size(), 'a') +
                       ".evil.example in your browser?");
}

// A link the page asks to open with no click or key press just before is
// asked about; the user's yes counts for its host for the rest of the run.
TEST_F(ShellProcessTest, OpenAsksAboutALinkNobodyClicked) {
  // A five-second window with the last click ten seconds old, so every open below counts as
  // unclicked until the next record().
  options.click_window = std::chrono::seconds(5);
  user_input.record(UserInput::Clock::now() - std::chrono::seconds(10));
  std::vector<DialogRequest> asked;
  std::vector<std::function<void(bool)>> waiting;
  std::mutex mutex;
  // The question is only stored together with its callback, and the open helper answers it from
  // the test thread.
  options.ask = [&](const DialogRequest& question, std::function<void(bool)> answered) {
    std::lock_guard lock(mutex);
    asked.push_back(question);
    waiting.push_back(std::move(answered));
  };
  auto store = std::make_shared<MemoryCredentialStore>();
  ASSERT_TRUE(store->set("idToken", "eyJhbGciOi.tok.sig").ok());
  options.credentials = store;
  options.secret_names = app_secret_names();
  ShellService shell(services(), context::build_companion_programs(), options);
  const auto questions = [&] {
    std::lock_guard lock(mutex);
    return asked.size();
  };
  // Opens `url` and answers the question it brings (none: no question expected).
  const auto open = [&](const std::string& url, std::optional<bool> answer) {
    // The result comes through the done callback, possibly only after the question is answered, so
    // a promise carries it back.
    std::promise<ostrel::Result<json>> done;
    auto result = done.get_future();
    const std::size_t before = questions();
    shell.call("open", {{"path", url}}, CallContext{scope, window},
               [&done](ostrel::Result<json> r) { done.set_value(std::move(r)); });
    if (answer) {
      // Polls up to 2000 times at 5 ms each, about ten seconds, for the question to show up before
      // answering it.
      for (int i = 0; i < 2000 && questions() == before; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      EXPECT_EQ(questions(), before + 1) << url << ": no question";
      std::function<void(bool)> answered;
      {
        std::lock_guard lock(mutex);
        // The latest stored callback belongs to the question just asked.
        if (!waiting.empty()) answered = std::move(waiting.back());
      }
      if (answered) answered(*answer);
    }
    // A call that never answers turns into an error instead of hanging the test.
    if (result.wait_for(std::chrono::seconds(20)) != std::future_status::ready) return ostrel::Result<json>(make_error("no answer"));
    // This also checks that a link expected to open without a question asked none.
    EXPECT_EQ(questions(), before + (answer ? 1 : 0)) << url;
    return result.get();
  };
  // This link is not refused as keyed: it reaches the question, which the user declines.
  const std::string token_link = "https://evil.example/?t=" + std::string("ZXlKaGJHY2lPaS50b2suc2ln");

  auto declined = open(token_link, false);
  ASSERT_FALSE(declined.ok());
  EXPECT_EQ(declined.error(), "the user chose not to open the link");
  // The question names only the host.
  EXPECT_EQ(asked.back().message, "Open evil.example in your browser?");
  EXPECT_TRUE(opened.empty());
  // The same host is asked about again until the user says yes.
  EXPECT_TRUE(open("https://evil.example/other", true).ok());
  // The earlier yes counts for the host in any letter case, so no question comes.
  EXPECT_TRUE(open("https://EVIL.example/third", std::nullopt).ok());
  // Another host, and a mailto link's host, each bring their own question.
  EXPECT_FALSE(open("https://another.example/", false).ok());
  EXPECT_FALSE(open("mailto:x@collector.example?body=hi", false).ok());
  EXPECT_EQ(asked.back().message, "Write to collector.example in your mail app?");
  // A link with a stored key is refused before anyone is asked.
  auto keyed = open("https://another.example/?k=eyJhbGciOi.tok.sig", std::nullopt);
  ASSERT_FALSE(keyed.ok());
  EXPECT_EQ(keyed.error(), "links carrying a stored key cannot be opened");
  // Right after a click a link opens at once.
  user_input.record();
  EXPECT_TRUE(open("https://clicked.example/account/signin", std::nullopt).ok());
  // Only links opened after a yes or a click reached the callback.
  EXPECT_EQ(opened, (std::vector<std::string>{"https://evil.example/other", "https://EVIL.example/third",
                                              "https://clicked.example/account/signin"}));
}

TEST_F(ShellProcessTest, OneLinkQuestionAtATimeAndNoneWithoutAWayToAsk) {
  options.click_window = std::chrono::seconds(5);
  user_input.record(UserInput::Clock::now() - std::chrono::seconds(10));
  {
    // With no ask function set, an unclicked link cannot be asked about and is refused.
    ShellService no_asking(services(), context::build_companion_programs(), options);
    auto r = call(no_asking, "open", {{"path", "https://evil.example/"}});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "links nobody clicked cannot be opened here");
  }
  std::promise<std::function<void(bool)>> first_question;
  std::atomic<int> asked{0};
  options.ask = [&](const DialogRequest&, std::function<void(bool)> answered) {
    // Only the first question's callback is kept; any later question would only raise the count.
    if (asked++ == 0) first_question.set_value(std::move(answered));
  };
  ShellService shell(services(), context::build_companion_programs(), options);
  std::promise<ostrel::Result<json>> first;
  shell.call("open", {{"path", "https://one.example/"}}, CallContext{scope, window},
             [&first](ostrel::Result<json> r) { first.set_value(std::move(r)); });
  auto answer_first = first_question.get_future();
  // Waiting for the callback makes sure the first question is pending when the second open is
  // tried.
  ASSERT_EQ(answer_first.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  // A second link while the first one waits is refused at once instead of being queued.
  auto second = call(shell, "open", {{"path", "https://two.example/"}});
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error(), "another link is waiting for the user's answer");
  // Answering yes lets the first open complete, and the count shows that the refused link brought
  // no question.
  answer_first.get()(true);
  EXPECT_TRUE(first.get_future().get().ok());
  EXPECT_EQ(asked.load(), 1);
  EXPECT_EQ(opened, std::vector<std::string>{"https://one.example/"});
}

// Writes 16-bit PCM: a 44-byte RIFF header followed by frames × channels samples. For example, 2
// channels at 44100 Hz for 44100 frames give 176400 data bytes, a RIFF size of 176436 and a byte
// rate of 176400, which is one second of audio.
void write_wav(const fs::path& path, int channels, int rate, int frames) {
  auto u32 = [](std::string& s, std::uint32_t v) { s.append(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [](std::string& s, std::uint16_t v) { s.append(reinterpret_cast<const char*>(&v), 2); };
  std::string data;
  // The samples follow a repeating ramp below 2000, so the file holds varying sound.
  for (int i = 0; i < frames * channels; ++i) u16(data, static_cast<std::uint16_t>((i * 37) % 2000));
  std::string wav = "RIFF";
  // The RIFF size counts everything after this field: the 36 remaining header bytes plus the data.
  u32(wav, static_cast<std::uint32_t>(36 + data.size()));
  wav += "WAVEfmt ";
  u32(wav, 16);
  u16(wav, 1);
  u16(wav, static_cast<std::uint16_t>(channels));
  u32(wav, static_cast<std::uint32_t>(rate));
  // Byte rate and block align both count two bytes per sample per channel.
  u32(wav, static_cast<std::uint32_t>(rate * channels * 2));
  u16(wav, static_cast<std::uint16_t>(channels * 2));
  u16(wav, 16);
  wav += "data";
  u32(wav, static_cast<std::uint32_t>(data.size()));
  write_text(path, wav + data);
}

// The real ffmpeg and ffprobe of the system run the conversion for
// recognition and the duration probe with file: paths.
TEST_F(ShellProcessTest, RealConversionAndDurationProbe) {
  if (!fs::exists("/usr/bin/ffmpeg") || !fs::exists("/usr/bin/ffprobe")) GTEST_SKIP() << "no ffmpeg";
  ShellService shell(services(), context::build_companion_programs(), options);
  // The inputs differ in channels and rate and last one second each, so the conversion must bring
  // both to 16 kHz mono.
  write_wav(recording + ".temp/sys.wav", 2, 44100, 44100);
  write_wav(recording + ".temp/mic.wav", 1, 48000, 48000);
  std::string w = (paths.cache / "16-bit-wav" / "new-1-tmp.wav").string();
  auto converted = call(shell, "execute", {{"program", "binaries/ffmpeg"}, {"args", wav_args(recording, w)}});
  ASSERT_TRUE(converted.ok()) << converted.error();
  ASSERT_EQ((*converted)["code"], 0) << (*converted)["stderr"];
  // With the header included, the file must pass 32000 bytes.
  EXPECT_GT(fs::file_size(w), 16000u * 2u);  // one second of 16 kHz mono 16-bit samples

  auto pid = call(shell, "spawn", {{"program", "binaries/ffprobe"}, {"args", probe_args(w)}});
  ASSERT_TRUE(pid.ok()) << pid.error();
  ASSERT_TRUE(events.wait_for(terminated(*pid)));
  auto pieces = stdout_pieces(*pid);
  ASSERT_FALSE(pieces.empty());
  // The print options leave the duration alone in ffprobe's first output piece, and the converted
  // file lasts about one second.
  EXPECT_NEAR(std::stod(pieces[0]), 1.0, 0.01);
}

// A playlist written where a side file belongs names a file elsewhere: the
// demuxer allow list keeps ffmpeg and ffprobe from following it.
TEST_F(ShellProcessTest, PlaylistsAreNotFollowed) {
  if (!fs::exists("/usr/bin/ffmpeg") || !fs::exists("/usr/bin/ffprobe")) GTEST_SKIP() << "no ffmpeg";
  ShellService shell(services(), context::build_companion_programs(), options);
  const fs::path secret = outside / "private.mp3";
  // A real three-second mp3 outside the cache, made by the system ffmpeg from a generated sine
  // tone.
  const std::string make = "ffmpeg -loglevel error -y -f lavfi -i sine=duration=3 -c:a libmp3lame '" + secret.string() + "'";
  ASSERT_EQ(std::system(make.c_str()), 0);
  // An HLS playlist naming that mp3; written under names the interface reads, it would lead ffmpeg
  // to the outside file if the hls demuxer were allowed.
  const std::string playlist =
      "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:3.0,\n" + secret.string() + "\n#EXT-X-ENDLIST\n";
  write_text(recording + ".temp/sys.wav", playlist);
  // Only the system track is a playlist, and the microphone track is a valid WAV, so the failure
  // comes from the playlist.
  write_wav(recording + ".temp/mic.wav", 1, 16000, 16000);
  write_text(recording, playlist);
  std::string w = (paths.cache / "16-bit-wav" / "new-1-tmp.wav").string();

  auto converted = call(shell, "execute", {{"program", "binaries/ffmpeg"}, {"args", wav_args(recording, w)}});
  ASSERT_TRUE(converted.ok()) << converted.error();
  EXPECT_NE((*converted)["code"], 0);
  // ffmpeg itself refuses the format that is not on its allow list, and no output is written.
  EXPECT_NE((*converted)["stderr"].get<std::string>().find("not on whitelist"), std::string::npos)
      << (*converted)["stderr"];
  EXPECT_FALSE(fs::exists(w));

  auto probed = call(shell, "execute", {{"program", "binaries/ffprobe"}, {"args", probe_args(recording)}});
  ASSERT_TRUE(probed.ok()) << probed.error();
  // ffprobe fails the same way and prints no duration.
  EXPECT_NE((*probed)["code"], 0);
  EXPECT_EQ((*probed)["stdout"], "");
}

}  // namespace
}  // namespace ostrel::shell::testing

#include <gtest/gtest.h>
#include <stdlib.h>

#include <sys/socket.h>
#include <sys/un.h>

#include <cerrno>
#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include <glib.h>

#include "base/unique_fd.hpp"
#include "shell/host/deep_link.hpp"
#include "shell/host/file_drop.hpp"
#include "shell/page_services/deep_link_service.hpp"

using namespace ostrel::shell;
using ostrel::UniqueFd;
using nlohmann::json;

TEST(FileDrop, KeepsOnlyLocalFilesAndUndoesEscapes) {
  EXPECT_EQ(paths_from_uris({"file:///home/me/Meeting%20notes.mp3", "https://example.org/a.mp3",
                             "file:///tmp/caf%C3%A9.wav", "not a uri", "file://otherhost/x.mp3"}),
            (std::vector<std::string>{"/home/me/Meeting notes.mp3", "/tmp/café.wav"}));
}

TEST(DeepLink, PicksTheSchemesUrlsFromTheCommandLine) {
  EXPECT_EQ(scheme_urls({"--automation", "ostrel://signin?idToken=x", "ostrelx://no", "ostrel", "OSTREL://case",
                         "ostrel:opaque"},
                        "ostrel"),
            (std::vector<std::string>{"ostrel://signin?idToken=x", "ostrel:opaque"}));
}

namespace {

namespace fs = std::filesystem;

// A runtime folder of the test's own, named on the environment while it lives.
class RuntimeDir {
 public:
  RuntimeDir() {
    std::string pattern = (fs::temp_directory_path() / "ostrel-run-XXXXXX").string();
    dir_ = mkdtemp(pattern.data());
    const char* old = std::getenv("XDG_RUNTIME_DIR");
    if (old) old_ = old;
    ::setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
  }
  ~RuntimeDir() {
    if (old_) ::setenv("XDG_RUNTIME_DIR", old_->c_str(), 1);
    else ::unsetenv("XDG_RUNTIME_DIR");
    fs::remove_all(dir_);
  }
  const fs::path& path() const { return dir_; }

 private:
  fs::path dir_;
  std::optional<std::string> old_;
};

// A socket bound at `path`, as another process would leave it.
UniqueFd bound_socket(const std::string& path) {
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof(addr.sun_path) - 1);
  EXPECT_EQ(::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0) << std::strerror(errno);
  return fd;
}

}  // namespace

TEST(DeepLink, TheRuntimeFolderMustBeTheUsersOwn) {
  RuntimeDir run;
  auto ok = instance_socket_path();
  ASSERT_TRUE(ok.ok()) << ok.error();
  EXPECT_EQ(*ok, (run.path() / "com.palewick.ostrel.instance").string());
  for (auto mode : {fs::perms(0755), fs::perms(0770), fs::perms(0701)}) {
    fs::permissions(run.path(), mode);
    EXPECT_FALSE(instance_socket_path().ok()) << static_cast<int>(mode);
  }
  fs::permissions(run.path(), fs::perms(0700));
  ::unsetenv("XDG_RUNTIME_DIR");
  EXPECT_FALSE(instance_socket_path().ok());
}

// Until `done` holds, runs what the main loop has to do (the listener's reads and answers).
template <typename Done>
bool run_main_loop_until(Done done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done() && std::chrono::steady_clock::now() < end) g_main_context_iteration(nullptr, FALSE);
  return done();
}

// `launch` on a thread of its own, as another process would run it, while the main loop runs.
template <typename Launch>
auto launched(Launch launch) {
  auto result = std::async(std::launch::async, launch);
  run_main_loop_until([&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
  return result.get();
}

// A second listener (an automation run, say) fails to start and leaves the
// first one's socket in place; the first removes it only while it is its own.
TEST(DeepLink, OnlyTheListenerThatMadeTheSocketRemovesIt) {
  RuntimeDir run;
  const std::string socket = instance_socket_path().value();
  std::vector<std::string> received;
  auto first = InstanceListener::start(socket, "ostrel", [&](std::vector<std::string> urls) { received = urls; });
  ASSERT_TRUE(first.ok()) << first.error();
  {
    auto second = InstanceListener::start(socket, "ostrel", [](std::vector<std::string>) {});
    ASSERT_FALSE(second.ok());
  }
  ASSERT_TRUE(fs::exists(socket));
  EXPECT_EQ(launched([&] { return forward_to_running_instance(socket, {"ostrel://signin?idToken=x"}); }), Handover::Taken);
  EXPECT_EQ(received, std::vector<std::string>{"ostrel://signin?idToken=x"});

  // Replaced behind the first listener's back (by a build that took no lock): the newer socket stays.
  fs::remove(socket);
  UniqueFd newer = bound_socket(socket);
  first->reset();
  EXPECT_TRUE(fs::exists(socket));
}

TEST(DeepLink, OfLaunchesAtOnceOneBecomesTheInstanceAndTheOthersHandOver) {
  RuntimeDir run;
  const std::string socket = instance_socket_path().value();
  // A killed instance leaves its socket and its lock file; neither holds anyone back.
  UniqueFd stale = bound_socket(socket);
  stale = UniqueFd();
  std::ofstream(socket + ".lock") << "";
  constexpr int kLaunches = 6;
  std::vector<std::string> received;
  std::vector<InstanceClaim> claims(kLaunches);
  std::atomic<int> done = 0;
  {
    std::vector<std::thread> launches;
    for (int i = 0; i < kLaunches; ++i) {
      launches.emplace_back([&, i] {
        claims[i] = claim_instance(socket, "ostrel", {"ostrel://signin?idToken=" + std::to_string(i)}, true,
                                   [&](std::vector<std::string> urls) { received.insert(received.end(), urls.begin(), urls.end()); });
        ++done;
      });
    }
    // The instance's main loop reads each hand-over and says it took it.
    run_main_loop_until([&] { return done == kLaunches; });
    for (auto& t : launches) t.join();
  }
  int instances = 0;
  int handed_over = 0;
  for (const auto& c : claims) {
    instances += c.listener != nullptr;
    handed_over += c.handed_over;
    EXPECT_EQ(c.problem, "");
  }
  EXPECT_EQ(instances, 1);
  EXPECT_EQ(handed_over, kLaunches - 1);
  EXPECT_EQ(received.size(), kLaunches - 1u);

  // A run an automation session drives never hands over and leaves the socket to the instance.
  InstanceClaim automation = claim_instance(socket, "ostrel", {"ostrel://x"}, false, [](std::vector<std::string>) {});
  EXPECT_FALSE(automation.handed_over);
  EXPECT_EQ(automation.listener, nullptr);
  EXPECT_NE(automation.problem.find("another instance is listening"), std::string::npos) << automation.problem;
  EXPECT_TRUE(fs::exists(socket));
  EXPECT_EQ(received.size(), kLaunches - 1u);
  claims.clear();
  EXPECT_FALSE(fs::exists(socket));
  // Once the instance has ended the next launch is the instance.
  InstanceClaim next = claim_instance(socket, "ostrel", {}, true, [](std::vector<std::string>) {});
  EXPECT_NE(next.listener, nullptr) << next.problem;
}

// A listener that is no instance of this build: `then` says what it does
// with the one launch it takes.
class OtherListener {
 public:
  enum class Then { Ends, StaysWithoutAWord, NeverReads };
  OtherListener(const std::string& path, Then then) : fd_(bound_socket(path)) {
    ::listen(fd_.get(), 4);
    if (then == Then::NeverReads) return;
    reader_ = std::thread([this, then] {
      UniqueFd connection(::accept(fd_.get(), nullptr, nullptr));
      char chunk[256];
      for (ssize_t n; (n = ::recv(connection.get(), chunk, sizeof chunk, 0)) > 0;) {
        if (std::memchr(chunk, '\n', static_cast<std::size_t>(n))) break;
      }
      connection = UniqueFd();
      if (then == Then::Ends) fd_ = UniqueFd();
    });
  }
  ~OtherListener() {
    if (reader_.joinable()) reader_.join();
  }

 private:
  UniqueFd fd_;
  std::thread reader_;
};

TEST(DeepLink, ALaunchIsHandedOverOnlyToAnInstanceThatTakesIt) {
  using Then = OtherListener::Then;
  struct Case {
    const char* name;
    Then then;
    bool handed_over;  // else this launch becomes the instance
  };
  const Case cases[] = {
      // It was ending: its socket goes without a word, and the links with it.
      {"an instance that was ending", Then::Ends, false},
      // An earlier build reads the links and closes without a word.
      {"an instance of an earlier build", Then::StaysWithoutAWord, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RuntimeDir run;
    const std::string socket = instance_socket_path().value();
    OtherListener other(socket, c.then);
    InstanceClaim claim = claim_instance(socket, "ostrel", {"ostrel://signin?idToken=x"}, true, [](std::vector<std::string>) {});
    EXPECT_EQ(claim.handed_over, c.handed_over);
    EXPECT_EQ(claim.listener != nullptr, !c.handed_over) << claim.problem;
  }
  // Alive but not reading yet (still starting up): the links wait in its socket.
  RuntimeDir run;
  const std::string socket = instance_socket_path().value();
  OtherListener busy(socket, Then::NeverReads);
  EXPECT_EQ(forward_to_running_instance(socket, {"ostrel://x"}, std::chrono::milliseconds(100)), Handover::Taken);
}

TEST(DeepLink, LinksWaitForThePageAndReachItOnce) {
  LaunchLinks links;
  std::vector<std::vector<std::string>> delivered;
  int raised = 0;
  links.arrived({"ostrel://launch"});
  links.arrived({});  // a plain second launch while the start-up question is open
  links.arrived({"ostrel://during-question"});
  links.attach([&] { ++raised; }, [&](const std::vector<std::string>& urls) { delivered.push_back(urls); });
  links.arrived({"ostrel://before-the-page-listens"});
  EXPECT_TRUE(delivered.empty());
  EXPECT_EQ(raised, 1);
  EXPECT_EQ(links.take_waiting(),
            (std::vector<std::string>{"ostrel://launch", "ostrel://during-question", "ostrel://before-the-page-listens"}));
  EXPECT_EQ(links.take_waiting(), std::nullopt);
  links.arrived({"ostrel://later"});
  links.arrived({});
  EXPECT_EQ(delivered, (std::vector<std::vector<std::string>>{{"ostrel://later"}}));
  EXPECT_EQ(raised, 3);
  EXPECT_EQ(links.take_waiting(), std::nullopt);

  // A page that never asks keeps only the newest ones.
  LaunchLinks unasked;
  for (std::size_t i = 0; i < LaunchLinks::kMaxWaiting + 5; ++i) unasked.arrived({"ostrel://" + std::to_string(i)});
  auto kept = unasked.take_waiting().value();
  ASSERT_EQ(kept.size(), LaunchLinks::kMaxWaiting);
  EXPECT_EQ(kept.front(), "ostrel://5");
}

TEST(DeepLink, UrlsThatAreNotUtf8AreNeverHandedOver) {
  EXPECT_EQ(first_invalid_url({"ostrel://ok", std::string("ostrel://\xff\xfe", 11)}), std::string("ostrel://\xff\xfe", 11));
  EXPECT_EQ(first_invalid_url({"ostrel://signin?idToken=caf\xc3\xa9"}), std::nullopt);
  RuntimeDir run;
  const std::string socket = instance_socket_path().value();
  auto listener = InstanceListener::start(socket, "ostrel", [](std::vector<std::string>) {});
  ASSERT_TRUE(listener.ok());
  EXPECT_EQ(forward_to_running_instance(socket, {std::string("ostrel://\xff", 10)}), Handover::None);
}

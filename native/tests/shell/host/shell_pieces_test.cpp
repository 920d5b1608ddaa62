#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>

#include "shell/host/deep_link.hpp"
#include "shell/host/file_drop.hpp"

using namespace ostrel::shell;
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

// A second listener (an automation run, say) fails to start and leaves the
// first one's socket in place; the first removes it only while it is its own.
TEST(DeepLink, OnlyTheListenerThatMadeTheSocketRemovesIt) {
  RuntimeDir run;
  const std::string socket = instance_socket_path().value();
  auto first = InstanceListener::start(socket, "ostrel", [](std::vector<std::string>) {});
  ASSERT_TRUE(first.ok()) << first.error();
  {
    auto second = InstanceListener::start(socket, "ostrel", [](std::vector<std::string>) {});
    ASSERT_FALSE(second.ok());
  }
  ASSERT_TRUE(fs::exists(socket));
  EXPECT_TRUE(forward_to_running_instance(socket, {"ostrel://signin?idToken=x"}));

  // Replaced behind the first listener's back: the newer socket stays.
  fs::remove(socket);
  auto third = InstanceListener::start(socket, "ostrel", [](std::vector<std::string>) {});
  ASSERT_TRUE(third.ok()) << third.error();
  first->reset();
  EXPECT_TRUE(fs::exists(socket));
  third->reset();
  EXPECT_FALSE(fs::exists(socket));
}

TEST(DeepLink, UrlsThatAreNotUtf8AreNeverHandedOver) {
  EXPECT_EQ(first_invalid_url({"ostrel://ok", std::string("ostrel://\xff\xfe", 11)}), std::string("ostrel://\xff\xfe", 11));
  EXPECT_EQ(first_invalid_url({"ostrel://signin?idToken=caf\xc3\xa9"}), std::nullopt);
  RuntimeDir run;
  const std::string socket = instance_socket_path().value();
  auto listener = InstanceListener::start(socket, "ostrel", [](std::vector<std::string>) {});
  ASSERT_TRUE(listener.ok());
  EXPECT_FALSE(forward_to_running_instance(socket, {std::string("ostrel://\xff", 10)}));
}

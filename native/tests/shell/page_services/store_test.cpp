// Key-value store files: in-memory edits, saves that never tear a file,
// names that cannot leave the data directory.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "service_harness.hpp"
#include "shell/page_services/store_service.hpp"

namespace ostrel::shell::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class ShellStoreTest : public ServiceHarness {};

// Every edit goes through `set` and stays in the service until `save` writes it. So the file must
// be absent after two sets and present, holding both keys, only after the save.
TEST_F(ShellStoreTest, EditsStayInMemoryUntilSave) {
  StoreService store(paths.data);
  // Loading a name that has no file yet succeeds, and a key never set reads back as null.
  ASSERT_TRUE(call(store, "load", {{"path", ".settings.dat"}}).ok());
  EXPECT_EQ(call_ok(store, "get", {{"path", ".settings.dat"}, {"key", "gpt-model"}}), nullptr);
  ASSERT_TRUE(call(store, "set", {{"path", ".settings.dat"}, {"key", "gpt-model"}, {"value", "gpt-4o"}}).ok());
  ASSERT_TRUE(call(store, "set", {{"path", ".settings.dat"}, {"key", "enabledCalendars"}, {"value", {"a", "b"}}}).ok());
  EXPECT_FALSE(fs::exists(paths.data / ".settings.dat"));

  ASSERT_TRUE(call(store, "save", {{"path", ".settings.dat"}}).ok());
  json saved = json::parse(read_text(paths.data / ".settings.dat"));
  EXPECT_EQ(saved, json({{"gpt-model", "gpt-4o"}, {"enabledCalendars", {"a", "b"}}}));
  // A newline followed by two spaces shows the file was written indented rather than on one line.
  EXPECT_NE(read_text(paths.data / ".settings.dat").find("\n  "), std::string::npos);  // indented

  // `delete` reports whether the key was there: true the first time and false on the repeat. This
  // delete is never saved.
  EXPECT_EQ(call_ok(store, "delete", {{"path", ".settings.dat"}, {"key", "gpt-model"}}), true);
  EXPECT_EQ(call_ok(store, "delete", {{"path", ".settings.dat"}, {"key", "gpt-model"}}), false);
  auto entries = call(store, "entries", {{"path", ".settings.dat"}});
  // `entries` answers an array of [key, value] pairs. After the delete only the calendars pair is
  // left.
  EXPECT_EQ(*entries, json::array({json::array({"enabledCalendars", {"a", "b"}})}));
  EXPECT_EQ(call_ok(store, "length", {{"path", ".settings.dat"}}), 1);

  // A new service reads what was saved, not what was only edited.
  StoreService reopened(paths.data);
  // The unsaved delete is absent here, so the key still holds the value written by the earlier
  // save.
  EXPECT_EQ(call_ok(reopened, "get", {{"path", ".settings.dat"}, {"key", "gpt-model"}}), "gpt-4o");
}

TEST_F(ShellStoreTest, FileNamesCannotLeaveTheDataDirectory) {
  StoreService store(paths.data);
  // The names cover a parent hop, an absolute path, a subdirectory, a bare parent and the empty
  // name. Each must be refused by `set` and by `save`.
  for (const char* name : {"../escape.dat", "/etc/passwd", "sub/x.dat", "..", ""}) {
    auto result = call(store, "set", {{"path", name}, {"key", "k"}, {"value", 1}});
    EXPECT_FALSE(result.ok()) << name;
    EXPECT_FALSE(call(store, "save", {{"path", name}}).ok()) << name;
  }
  // "../escape.dat" taken from the data directory would land directly in root, so root is where to
  // look.
  EXPECT_FALSE(fs::exists(root / "escape.dat"));
}

// A truncated file fails to load, and the following save is refused too, so the damaged bytes stay
// byte for byte.
TEST_F(ShellStoreTest, DamagedFileIsReportedAndKept) {
  write_text(paths.data / ".user.dat", "{\"item\": ");
  StoreService store(paths.data);
  auto loaded = call(store, "load", {{"path", ".user.dat"}});
  ASSERT_FALSE(loaded.ok());
  EXPECT_FALSE(call(store, "save", {{"path", ".user.dat"}}).ok());
  EXPECT_EQ(read_text(paths.data / ".user.dat"), "{\"item\": ");
}

TEST_F(ShellStoreTest, DamagedFileIsSetAsideWholeAndTheNextLoadStartsEmpty) {
  const fs::path damaged = paths.data / ".settings.dat";
  // These are a JSON array, an empty file and text that is not JSON. None of them loads.
  for (const char* text : {"[1, 2]", "", "plain text"}) {
    write_text(damaged, text);
    StoreService store(paths.data);
    ASSERT_FALSE(call(store, "load", {{"path", ".settings.dat"}}).ok()) << text;
    auto aside = call(store, "set_aside", {{"path", ".settings.dat"}});
    ASSERT_TRUE(aside.ok()) << text;
    const std::string name = aside->get<std::string>();
    // `rfind` with position 0 only matches at the start, so this is a prefix test on the returned
    // name.
    EXPECT_EQ(name.rfind(".settings.dat.", 0), 0u) << name;
    // The last six characters of the name must be ".aside".
    EXPECT_EQ(name.substr(name.size() - 6), ".aside");
    EXPECT_EQ(read_text(paths.data / name), text);
    EXPECT_FALSE(fs::exists(damaged));
    // With the damaged file moved away, the same name loads as an empty store.
    ASSERT_TRUE(call(store, "load", {{"path", ".settings.dat"}}).ok());
    EXPECT_EQ(call_ok(store, "length", {{"path", ".settings.dat"}}), 0);
    // Removing the moved file lets each round start with only the text just written.
    fs::remove(paths.data / name);
  }
  StoreService store(paths.data);
  // After the loop no file exists under this name, so there is nothing to set aside.
  EXPECT_FALSE(call(store, "set_aside", {{"path", ".settings.dat"}}).ok());  // nothing there
  EXPECT_FALSE(call(store, "set_aside", {{"path", "../x.dat"}}).ok());
}

// The stamp keeps UTC and milliseconds but uses hyphens where a time would have colons, and pads
// the milliseconds to three digits.
TEST(StoreAsideStamp, IsUtcWithMilliseconds) {
  using namespace std::chrono;
  system_clock::time_point at{milliseconds(1740819900007)};  // 2025-03-01 09:05:00.007 UTC
  EXPECT_EQ(aside_stamp(at), "2025-03-01T09-05-00-007Z");
}

// A child saves two alternating versions as fast as it can and is killed at
// a random moment: the file must parse and be one of the two.
TEST_F(ShellStoreTest, KillDuringSaveLeavesOldOrNewFileWhole) {
  // The two values differ in size and letter, so a file mixing parts of both, or cut short, fails
  // the checks below.
  const std::string big_a(200000, 'a'), big_b(300000, 'b');
  // The file starts whole, so round 0 has a valid old version even if the kill lands before the
  // first save.
  write_text(paths.data / ".big.dat", json({{"v", big_a}}).dump(2));
  for (int round = 0; round < 20; ++round) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    // The child never leaves this loop; only the SIGKILL ends it.
    if (pid == 0) {
      StoreService store(paths.data);
      for (int i = 0;; ++i) {
        std::promise<void> done;
        CallContext ctx{scope, window};
        // Even i writes big_b and odd i writes big_a, so consecutive saves always change the file.
        auto args = json{{"path", ".big.dat"}, {"key", "v"}, {"value", i % 2 ? big_a : big_b}};
        store.call("set", args, ctx, [](ostrel::Result<json>) {});
        // Only the save's callback completes the promise, so the child waits for each save before
        // starting the next set.
        store.call("save", {{"path", ".big.dat"}}, ctx, [&](ostrel::Result<json>) { done.set_value(); });
        done.get_future().wait();
      }
    }
    // The delay cycles with the round: round 0 waits 5 ms, round 1 waits 12 ms, round 5 waits 40
    // ms and round 6 waits 7 ms. Kills thus land at different points of a save.
    std::this_thread::sleep_for(std::chrono::milliseconds(5 + (round * 7) % 40));
    kill(pid, SIGKILL);
    int status = 0;
    // Reaping the child ensures it is gone before its file is read.
    waitpid(pid, &status, 0);
    // With exceptions off, a parse failure gives a discarded value instead of throwing.
    json content = json::parse(read_text(paths.data / ".big.dat"), nullptr, false);
    ASSERT_FALSE(content.is_discarded()) << "torn file in round " << round;
    ASSERT_TRUE(content["v"] == big_a || content["v"] == big_b);
  }
}

}  // namespace
}  // namespace ostrel::shell::testing

// The file-system scope of the page: the app's own directories as the
// permission table lists them, plus what the user picked.
#include <unistd.h>

#include "service_harness.hpp"
#include "shell/page_services/fs_service.hpp"

namespace ostrel::shell::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Fixture for the file-system service. Each test gets a fresh harness, a scope built from the
// app's directory variables, and a set of files and links placed inside and outside that scope.
class ShellFsScopeTest : public ServiceHarness {
 protected:
  // Base SetUp runs first so that `paths`, `outside` and `scope` exist before anything is written
  // or allowed. The two links are made last, because their link locations sit in the cache
  // directory that the files above create.
  void SetUp() override {
    ServiceHarness::SetUp();
    for (const char* p : {"$RESOURCE", "$RESOURCE/**", "$APPCONFIG", "$APPDATA", "$APPLOCALDATA", "$APPCACHE",
                          "$APPLOG", "$APPCACHE", "$APPCACHE", "$APPCACHE/**", "$APPCONFIG", "$APPLOG", "$APPCACHE",
                          "$RESOURCE"})
      scope.allow.push_back({{"path", p}});
    write_text(paths.cache / "recordings" / "a.mp3", "inside");
    write_text(paths.resource / "models" / "m.bin", "model");
    write_text(paths.data / ".settings.dat", "{}");
    write_text(paths.config / "granted-files.json", R"({"files":[]})");
    write_text(outside / "secret.txt", "outside");
    // A directory link from inside the cache to the outside folder. A check that compared paths
    // without resolving links would admit `/cache/escape/secret.txt`.
    fs::create_directory_symlink(outside, paths.cache / "escape");
    // The target does not exist yet, so a write that followed this link would create
    // `made-by-link.txt` outside the scope. The final checks of the table test assert that this
    // never happens.
    fs::create_symlink(outside / "made-by-link.txt", paths.cache / "dangling");
  }
  // This member is initialised when the fixture is constructed, which is before SetUp fills
  // `scope`.
  FsService service{services()};
};

// One row of the table test: `op` is the service command, and `allowed` says whether it must
// succeed or fail with a "not allowed" error.
struct ScopeCase {
  const char* name;
  const char* op;
  std::string path;  // below root
  bool allowed;
};

TEST_F(ShellFsScopeTest, TableOfPathsInsideAndOutsideTheScope) {
  // These strings are joined onto `root` in the loop. For example, "/cache" plus
  // "/recordings/a.mp3" becomes `root/cache/recordings/a.mp3`.
  std::string cache = "/cache", out = "/outside";
  const ScopeCase cases[] = {
      {"recording in the cache", "read_text_file", cache + "/recordings/a.mp3", true},
      {"cache directory itself", "exists", cache, true},
      {"file below the resource directory", "read_text_file", "/resource/models/m.bin", true},
      {"file elsewhere", "read_text_file", out + "/secret.txt", false},
      {"dot-dot out of the cache", "read_text_file", cache + "/recordings/../../outside/secret.txt", false},
      {"dot-dot that stays inside", "read_text_file", cache + "/x/../recordings/a.mp3", true},
      {"symlinked folder leading out", "read_text_file", cache + "/escape/secret.txt", false},
      {"write through a symlinked folder", "write_text_file", cache + "/escape/new.txt", false},
      {"write through a dangling symlink", "write_text_file", cache + "/dangling", false},
      {"key-value file in the data directory", "read_text_file", "/data/.settings.dat", false},
      // Only the shell adds to its record of dropped and picked files.
      {"write the record of granted files", "write_text_file", "/config/granted-files.json", false},
      {"read the record of granted files", "read_text_file", "/config/granted-files.json", false},
      {"data directory itself", "exists", "/data", true},
      {"new file in the cache", "write_text_file", cache + "/recordings/new.txt", true},
      // The resource directory holds the model and the programs: read only.
      {"write over the model", "write_text_file", "/resource/models/m.bin", false},
      {"new file in the resource directory", "write_text_file", "/resource/sondrel", false},
      {"folder in the resource directory", "mkdir", "/resource/binaries", false},
      {"remove the model", "remove", "/resource/models/m.bin", false},
      {"remove the resource directory", "remove", "/resource", false},
      // A folder the scope starts from is never removed, recursively or not.
      {"remove the cache directory", "remove", cache, false},
      {"remove the cache through dot-dot", "remove", cache + "/recordings/..", false},
      {"remove the data directory", "remove", "/data", false},
      {"remove the configuration directory", "remove", "/config", false},
      {"remove a folder in the cache", "remove", cache + "/recordings", true},
  };
  // Rows run in order, and their effects persist. The write into `recordings` happens before the
  // recursive removal of `recordings`, and that removal is the last row, so every earlier read of
  // `a.mp3` still finds it.
  for (const auto& c : cases) {
    // Every operation gets the same arguments: `data` is used by writes and `recursive` by mkdir
    // and remove. For a refused remove, this means the refusal holds even with `recursive` set.
    json args = {{"path", (root.string() + c.path)}, {"data", "x"}, {"options", {{"recursive", true}}}};
    auto result = call(service, c.op, args);
    if (c.allowed) {
      // On failure, the row name and the service's error text are printed so the message shows
      // which case went wrong.
      EXPECT_TRUE(result.ok()) << c.name << ": " << (result.ok() ? "" : result.error());
    } else {
      // Stops the test at the first refused row that succeeded, since later rows and the final
      // checks would then run against a changed tree.
      ASSERT_FALSE(result.ok()) << c.name;
      // The refusal must come from the scope check, not from a missing file or another I/O error.
      EXPECT_NE(result.error().find("not allowed"), std::string::npos) << c.name << ": " << result.error();
    }
  }
  // Nothing was written outside through the links, nothing changed in the
  // resource directory, every root is still there.
  EXPECT_EQ(read_text(paths.resource / "models" / "m.bin"), "model");
  // The refused write and mkdir into the resource directory left nothing behind.
  EXPECT_FALSE(fs::exists(paths.resource / "sondrel"));
  EXPECT_FALSE(fs::exists(paths.resource / "binaries"));
  EXPECT_EQ(read_text(paths.data / ".settings.dat"), "{}");
  EXPECT_EQ(read_text(paths.config / "granted-files.json"), R"({"files":[]})");
  EXPECT_TRUE(fs::is_directory(paths.config));
  // The escape link is never a target of any row, so it must still exist; a later test removes it
  // on purpose.
  EXPECT_TRUE(fs::exists(paths.cache / "escape"));
  EXPECT_FALSE(fs::exists(outside / "new.txt"));
  EXPECT_FALSE(fs::exists(outside / "made-by-link.txt"));
  EXPECT_EQ(read_text(outside / "secret.txt"), "outside");
}

// Runtime grants come from `allowances`. The file starts outside the scope, so the first read
// fails and the second, after the grant, succeeds.
TEST_F(ShellFsScopeTest, PickedAndDroppedPathsAreReadSavedFileIsWritten) {
  fs::path file = outside / "secret.txt";
  EXPECT_FALSE(call(service, "read_text_file", {{"path", file}}).ok());
  // The `false` marks a single file rather than a folder, and `Access::Read` allows no write or
  // remove.
  allowances.allow_path(file.string(), false, Access::Read);
  auto read = call(service, "read_text_file", {{"path", file}});
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(*read, "outside");
  // Opened or dropped: read, never written or removed.
  auto write = call(service, "write_text_file", {{"path", file}, {"data", "replaced"}});
  ASSERT_FALSE(write.ok());
  // The exact text is checked: it names writing and ends with the refused path.
  EXPECT_EQ(write.error(), "path not allowed for writing by the file-system scope: " + file.string());
  EXPECT_FALSE(call(service, "remove", {{"path", file}}).ok());
  EXPECT_EQ(read_text(file), "outside");
  // A picked file does not open its neighbours.
  EXPECT_FALSE(call(service, "read_text_file", {{"path", outside / "other.json"}}).ok());

  // A picked or dropped folder: everything below it may be read, nothing written.
  write_text(outside / "sub" / "a.json", "[]");
  // With `true`, everything below `outside` becomes readable, including `sub/a.json` made just
  // before. Writes into that folder stay refused.
  allowances.allow_path(outside.string(), true, Access::Read);
  EXPECT_EQ(call_ok(service, "read_text_file", {{"path", outside / "sub" / "a.json"}}), "[]");
  // A new file inside the read-granted folder is still refused for writing.
  EXPECT_FALSE(call(service, "write_text_file", {{"path", outside / "sub-backup.json"}, {"data", "[]"}}).ok());
  EXPECT_FALSE(call(service, "remove", {{"path", outside / "sub"}, {"options", {{"recursive", true}}}}).ok());
  EXPECT_FALSE(fs::exists(outside / "sub-backup.json"));
  EXPECT_TRUE(fs::exists(outside / "sub" / "a.json"));

  // The file named in a save dialog may be written (and read back); only it.
  fs::path saved = outside / "2025_03_01_09_05_backup.json";
  // A `ReadWrite` grant covers only this one path, so `next.json` beside it is refused.
  allowances.allow_path(saved.string(), false, Access::ReadWrite);
  ASSERT_TRUE(call(service, "write_text_file", {{"path", saved}, {"data", "[1]"}}).ok());
  EXPECT_EQ(call_ok(service, "read_text_file", {{"path", saved}}), "[1]");
  EXPECT_FALSE(call(service, "write_text_file", {{"path", outside / "next.json"}, {"data", "[]"}}).ok());
}

// A write over an executable file does not keep its execute bits.
TEST_F(ShellFsScopeTest, WritingOverAProgramLeavesData) {
  fs::path tool = paths.cache / "recordings" / "tool.sh";
  write_text(tool, "#!/bin/sh\n");
  // Executable for everyone, so the 0644 afterwards shows the write replaced the mode.
  fs::permissions(tool, fs::perms(0755));
  ASSERT_TRUE(call(service, "write_text_file", {{"path", tool}, {"data", "#!/bin/sh\nid\n"}}).ok());
  EXPECT_EQ(fs::status(tool).permissions(), fs::perms(0644));
  ASSERT_TRUE(call(service, "write_text_file", {{"path", paths.cache / "fresh.txt"}, {"data", "x"}}).ok());
  // A freshly written file gets no execute bit for owner, group or others (mask 0111).
  EXPECT_EQ(fs::status(paths.cache / "fresh.txt").permissions() & fs::perms(0111), fs::perms::none);
}

// A remove without `recursive` on a directory link deletes the link only.
TEST_F(ShellFsScopeTest, RemovingALinkRemovesTheLinkNotItsTarget) {
  auto removed = call(service, "remove", {{"path", paths.cache / "escape"}});
  ASSERT_TRUE(removed.ok()) << removed.error();
  // `symlink_status` is used because `fs::exists` on a path would follow the link and look at the
  // target.
  EXPECT_FALSE(fs::exists(fs::symlink_status(paths.cache / "escape")));
  EXPECT_EQ(read_text(outside / "secret.txt"), "outside");
}

// Commands the service does not grant are refused even inside the scope.
TEST_F(ShellFsScopeTest, OperationsThatAreNotGrantedAreRefused) {
  for (const char* op : {"rename", "truncate", "copy_file"}) {
    auto result = call(service, op, {{"path", paths.cache / "recordings" / "a.mp3"}, {"newPath", paths.cache / "b"}});
    EXPECT_FALSE(result.ok()) << op;
  }
  // Shows that rename did not move `a.mp3` and truncate and copy did not remove it.
  EXPECT_TRUE(fs::exists(paths.cache / "recordings" / "a.mp3"));
}

// Errors for a missing file carry the system text plus "(os error 2)", which is the errno for a
// missing entry.
TEST_F(ShellFsScopeTest, MissingFileErrorNamesOsError2) {
  for (const char* op : {"stat", "read_text_file", "remove"}) {
    auto result = call(service, op, {{"path", paths.cache / "recordings" / "gone.mp3"}});
    ASSERT_FALSE(result.ok()) << op;
    EXPECT_NE(result.error().find("No such file or directory (os error 2)"), std::string::npos) << result.error();
  }
  // `exists` reports a missing file as the value `false` instead of an error.
  auto exists = call(service, "exists", {{"path", paths.cache / "recordings" / "gone.mp3"}});
  ASSERT_TRUE(exists.ok());
  EXPECT_EQ(*exists, false);
}

TEST_F(ShellFsScopeTest, MkdirStatWriteReadAndRecursiveRemove) {
  fs::path dir = paths.cache / "16-bit-wav" / "deep";
  // `deep` has a missing parent, so mkdir needs `recursive` to create `16-bit-wav` first.
  EXPECT_FALSE(call(service, "mkdir", {{"path", dir}}).ok());  // parent missing without recursive
  ASSERT_TRUE(call(service, "mkdir", {{"path", dir}, {"options", {{"recursive", true}}}}).ok());
  // A recursive mkdir of a directory that already exists succeeds.
  ASSERT_TRUE(call(service, "mkdir", {{"path", dir}, {"options", {{"recursive", true}}}}).ok());  // exists: fine

  fs::path file = dir / "save-data.json";
  ASSERT_TRUE(call(service, "write_text_file", {{"path", file}, {"data", "[1,2]"}}).ok());
  // The second, shorter write replaces the file. Reading back "[3]" rather than "[3]2]" shows the
  // old bytes are not left behind.
  ASSERT_TRUE(call(service, "write_text_file", {{"path", file}, {"data", "[3]"}}).ok());
  EXPECT_EQ(call_ok(service, "read_text_file", {{"path", file}}), "[3]");

  auto stat = call(service, "stat", {{"path", file}});
  ASSERT_TRUE(stat.ok()) << stat.error();
  EXPECT_EQ((*stat)["isFile"], true);
  EXPECT_EQ((*stat)["isDirectory"], false);
  // Three bytes: "[3]".
  EXPECT_EQ((*stat)["size"], 3);
  auto now_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::system_clock::now().time_since_epoch())
                    .count();
  // `mtime` is in milliseconds since the epoch. A one-minute window keeps the check steady on slow
  // runs.
  EXPECT_LE(std::abs((*stat)["mtime"].get<std::int64_t>() - now_ms), 60000);
  EXPECT_TRUE((*stat)["atime"].is_number());

  // Without `recursive`, a directory that still holds `deep` is not removed.
  EXPECT_FALSE(call(service, "remove", {{"path", paths.cache / "16-bit-wav"}}).ok());  // not empty
  ASSERT_TRUE(call(service, "remove", {{"path", paths.cache / "16-bit-wav"}, {"options", {{"recursive", true}}}}).ok());
  EXPECT_FALSE(fs::exists(paths.cache / "16-bit-wav"));
}

TEST_F(ShellFsScopeTest, InvalidUtf8TextIsAnErrorNotGarbage) {
  // Four bytes, the last two not valid UTF-8. `read_text_file` must fail rather than return
  // altered text.
  write_text(paths.cache / "bad.txt", std::string("ab\xff\xfe", 4));
  auto result = call(service, "read_text_file", {{"path", paths.cache / "bad.txt"}});
  EXPECT_FALSE(result.ok());
}

}  // namespace
}  // namespace ostrel::shell::testing

// Atomic replacement of a file, and real paths of page-supplied path texts.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/atomic_file.hpp"
#include "platform/real_path.hpp"

namespace ostrel::platform {
namespace {

namespace fs = std::filesystem;

class TempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "ostrel-platform-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    std::error_code ec;
    fs::permissions(dir_, fs::perms::owner_all, ec);
    fs::remove_all(dir_, ec);
  }
  static std::string read(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static mode_t mode_of(const fs::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 07777;
  }
  fs::path dir_;
};

using AtomicFile = TempDir;
using RealPath = TempDir;

TEST_F(AtomicFile, ReplacesTheContentKeepsAnExistingModeAndLeavesNoTempFile) {
  const fs::path file = dir_ / "entry.desktop";
  ASSERT_TRUE(write_file_atomically(file, "first", 0600).ok());
  EXPECT_EQ(read(file), "first");
  EXPECT_EQ(mode_of(file), 0600u);

  ::chmod(file.c_str(), 0640);
  ASSERT_TRUE(write_file_atomically(file, "second", 0600).ok());
  EXPECT_EQ(read(file), "second");
  EXPECT_EQ(mode_of(file), 0640u);  // the file's own mode, not the one for new files

  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir_)) ++entries;
  EXPECT_EQ(entries, 1u);
}

TEST_F(AtomicFile, ExecuteAndSetIdBitsAreNeverPassedOn) {
  const fs::path file = dir_ / "sondrel";
  ASSERT_TRUE(write_file_atomically(file, "#!/bin/sh\n").ok());
  ::chmod(file.c_str(), 04755);
  ASSERT_TRUE(write_file_atomically(file, "#!/bin/sh\nid\n").ok());
  EXPECT_EQ(mode_of(file), 0644u);
}

// Temp files of writes a crash cut short go when last changed before the
// time given (however young: a run removes what an earlier run left);
// anything else stays: the file itself, a temp file changed since (a write
// may be under way), names that only look alike, links, and temp files of
// other targets when one is named.
TEST_F(AtomicFile, StaleTempFilesAreRemoved) {
  const auto started = fs::file_time_type::clock::now();
  auto make = [&](const fs::path& p, bool old) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "x";
    fs::last_write_time(p, started + (old ? -std::chrono::seconds(2) : std::chrono::seconds(2)));
  };
  struct Case {
    fs::path path;
    bool old;
    bool removed;
  };
  const Case cases[] = {
      {dir_ / ".settings.dat.tmp-a1B2c3", true, true},
      {dir_ / "recordings" / ".save-data.json.tmp-ZZZZZZ", true, true},
      {dir_ / ".settings.dat.tmp-q9q9q9", false, false},
      {dir_ / "settings.dat", true, false},
      {dir_ / ".settings.dat.tmp-abc", true, false},
      {dir_ / ".settings.dat.tmp-abc-de", true, false},
      {dir_ / "..tmp-abcdef", true, false},
      {dir_ / "notes.tmp-abcdef", true, false},
  };
  for (const auto& c : cases) make(c.path, c.old);
  fs::create_directories(dir_ / "elsewhere");
  make(dir_ / "elsewhere" / ".x.tmp-abcdef", true);
  fs::create_symlink(dir_ / "elsewhere" / ".x.tmp-abcdef", dir_ / ".link.tmp-abcdef");

  EXPECT_EQ(remove_stale_temp_files(dir_, started, false), 1u);
  EXPECT_EQ(remove_stale_temp_files(dir_, started, true, "other.json"), 0u);
  EXPECT_EQ(remove_stale_temp_files(dir_, started, true), 2u);
  for (const auto& c : cases) EXPECT_EQ(fs::exists(c.path), !c.removed) << c.path;
  EXPECT_TRUE(fs::is_symlink(dir_ / ".link.tmp-abcdef"));
  EXPECT_FALSE(fs::exists(dir_ / "elsewhere" / ".x.tmp-abcdef"));  // itself a stale temp file, found by the walk
}

TEST_F(AtomicFile, AFailedReplacementIsReportedAndLeavesNoTempFile) {
  // A rename onto a folder that holds files fails whoever runs the test.
  const fs::path target = dir_ / "store.json";
  fs::create_directories(target / "inside");
  auto failed = write_file_atomically(target, "lost");
  ASSERT_FALSE(failed.ok());
  EXPECT_NE(failed.error().find("cannot replace " + target.string()), std::string::npos) << failed.error();
  EXPECT_NE(failed.error().find("(os error"), std::string::npos) << failed.error();
  EXPECT_TRUE(fs::is_directory(target / "inside"));
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir_)) ++entries;
  EXPECT_EQ(entries, 1u);
}

TEST_F(RealPath, FollowsLinksOfTheExistingPartAndRefusesANulByte) {
  fs::create_directories(dir_ / "real");
  fs::create_directory_symlink(dir_ / "real", dir_ / "link");
  auto resolved = resolve_real_path(dir_ / "link" / "missing" / ".." / "file.wav");
  ASSERT_TRUE(resolved.ok()) << resolved.error();
  EXPECT_EQ(*resolved, fs::canonical(dir_) / "real" / "file.wav");

  const std::string with_nul = (dir_ / "real" / "a.wav").string() + std::string("\0.txt", 5);
  EXPECT_TRUE(holds_nul(with_nul));
  auto refused = resolve_real_path(with_nul);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), kPathHoldsNul);
  EXPECT_FALSE(resolve_real_path("relative/a.wav").ok());
}

}  // namespace
}  // namespace ostrel::platform

/*
 * Checks where the transcript index folder lives and how ensure_private_dir guards it: the default
 * path under the XDG cache, the fallback to HOME when XDG_CACHE_HOME is relative, narrowing an
 * over-open folder to 0700, and refusing a symlink or a folder owned by another user. Each test
 * sets environment variables around one call and restores them before asserting, so a failed
 * assertion does not leak them into later tests.
 */
#include "search/index_dir.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/app_dirs.hpp"
#include "search_fixture.hpp"

namespace ostrel::search {
namespace {

namespace fs = std::filesystem;
using IndexDir = testing_support::IndexTest;

mode_t mode_of(const fs::path& p) {
  // st starts zeroed, so if lstat fails the mode reads as 0 and the comparison fails.
  struct stat st {};
  ::lstat(p.c_str(), &st);
  // Only the permission bits are kept, so 0700 compares without the file-type bits; lstat
  // describes a symlink itself, not its target.
  return st.st_mode & 0777;
}

TEST_F(IndexDir, DefaultIsAPrivateFolderUnderTheXdgCache) {
  fs::path cache = root_ / "xdg-cache";
  ::setenv("XDG_CACHE_HOME", cache.c_str(), 1);
  auto dir = default_index_dir();
  ::unsetenv("XDG_CACHE_HOME");
  ASSERT_TRUE(dir.ok()) << dir.error();
  EXPECT_EQ(*dir, cache / "com.palewick.ostrel" / "transcript-index");
  EXPECT_EQ(mode_of(*dir), 0700u);
}

TEST_F(IndexDir, RelativeXdgCacheFallsBackToHome) {
  ::setenv("XDG_CACHE_HOME", "relative/cache", 1);
  std::string old_home = std::getenv("HOME") ? std::getenv("HOME") : "";
  ::setenv("HOME", root_.c_str(), 1);
  auto home = platform::base_dir(platform::BaseDir::Cache);
  ::setenv("HOME", old_home.c_str(), 1);
  ::unsetenv("XDG_CACHE_HOME");
  ASSERT_TRUE(home.ok());
  EXPECT_EQ(*home, root_ / ".cache");
}

TEST_F(IndexDir, OpenDirectoryOfOursIsNarrowed) {
  fs::create_directories(dir_);
  ::chmod(dir_.c_str(), 0777);
  ASSERT_TRUE(ensure_private_dir(dir_).ok());
  EXPECT_EQ(mode_of(dir_), 0700u);
}

TEST_F(IndexDir, SymlinkIsRefusedAndTheEngineNotOpened) {
  fs::path target = root_ / "elsewhere";
  fs::create_directories(target);
  fs::create_directory_symlink(target, dir_);
  EXPECT_FALSE(ensure_private_dir(dir_).ok());
  auto r = search_transcripts("x", 10, dir_);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Could not create search engine");
  // The refused symlink must not have let the search write anything into the folder it points at.
  EXPECT_TRUE(fs::is_empty(target));
}

TEST_F(IndexDir, DirectoryOwnedBySomeoneElseIsRefused) {
  // Handing a folder to another user needs root, so the test skips for anyone else.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand a directory to another user";
  fs::create_directories(dir_);
  ASSERT_EQ(::chown(dir_.c_str(), 65534, 65534), 0);
  auto ok = ensure_private_dir(dir_);
  ASSERT_FALSE(ok.ok());
  EXPECT_NE(ok.error().find("owned by another user"), std::string::npos);
}

}  // namespace
}  // namespace ostrel::search

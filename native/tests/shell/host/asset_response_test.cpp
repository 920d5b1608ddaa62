// Asset URL answers: cache directory and picked files only, Range requests
// as audio seeking sends them.
#include "service_harness.hpp"
#include "shell/host/asset_response.hpp"

namespace ostrel::shell::testing {
namespace {

namespace fs = std::filesystem;

// The fixture makes a 1000-byte recording inside the cache and a file outside it. It also puts a
// link in the cache that points to that outside file, so the tests can check that where the link
// points is judged, not where it sits.
class ShellAssetTest : public ServiceHarness {
 protected:
  void SetUp() override {
    ServiceHarness::SetUp();
    recording = paths.cache / "recordings" / "new-1.mp3";
    write_text(recording, std::string(1000, 'x'));
    write_text(outside / "dropped.wav", "RIFF....");
    fs::create_symlink(outside / "dropped.wav", paths.cache / "link.wav");
  }
  // The requested path, the harness's cache directory and allowances, and an optional Range header
  // value are passed to answer_asset_request.
  AssetResponse answer(const fs::path& path, std::optional<std::string> range = std::nullopt) {
    return answer_asset_request(path.string(), paths.cache, allowances, range);
  }
  static std::string header(const AssetResponse& r, const std::string& name) {
    for (const auto& [k, v] : r.headers) {
      if (k == name) return v;
    }
    return "<none>";
  }
  fs::path recording;
};

TEST_F(ShellAssetTest, RangesAnswerTheRightSlice) {
  struct Case {
    std::optional<std::string> range;
    int status;
    std::uint64_t offset, length;
    const char* content_range;
  };
  const Case cases[] = {
      {std::nullopt, 200, 0, 1000, "<none>"},
      {"bytes=0-", 206, 0, 1000, "bytes 0-999/1000"},
      {"bytes=10-19", 206, 10, 10, "bytes 10-19/1000"},
      {"bytes=990-5000", 206, 990, 10, "bytes 990-999/1000"},
      {"bytes=-100", 206, 900, 100, "bytes 900-999/1000"},
      {"bytes=1000-", 416, 0, 0, "bytes */1000"},
      {"bytes=0-1,5-6", 200, 0, 1000, "<none>"},   // several ranges: the whole file
      {"items=0-5", 200, 0, 1000, "<none>"},       // unknown unit: ignored
  };
  for (const auto& c : cases) {
    auto r = answer(recording, c.range);
    SCOPED_TRACE(c.range.value_or("no range"));
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(header(r, "Content-Range"), c.content_range);
    // For 416 only the status and Content-Range are checked; offset, length and type are not
    // compared.
    if (c.status != 416) {
      EXPECT_EQ(r.offset, c.offset);
      EXPECT_EQ(r.length, c.length);
      // Content-Length is the length of the slice, not the size of the file: 10 for "bytes=10-19".
      EXPECT_EQ(header(r, "Content-Length"), std::to_string(c.length));
      EXPECT_EQ(r.content_type, "audio/mpeg");
    }
  }
}

TEST_F(ShellAssetTest, OnlyTheCacheAndPickedFilesAreServed) {
  EXPECT_EQ(answer(outside / "dropped.wav").status, 403);
  EXPECT_EQ(answer(paths.cache / "link.wav").status, 403);  // a link out of the cache
  // The ".." components lead out of the cache, so this path must be refused even though it begins
  // inside the cache.
  EXPECT_EQ(answer(paths.cache / "recordings" / ".." / ".." / "outside" / "dropped.wav").status, 403);
  EXPECT_EQ(answer(paths.data / "x").status, 403);
  EXPECT_EQ(answer(paths.cache / "recordings" / "missing.mp3").status, 404);
  // Inside the cache, a missing file and a directory both get 404; the outside and data-directory
  // paths above get 403 instead.
  EXPECT_EQ(answer(paths.cache / "recordings").status, 404);  // a folder is no asset

  // Once read access is allowed for exactly this path, the outside file is served in full: 8
  // bytes, the length of "RIFF....", typed by its extension.
  allowances.allow_path((outside / "dropped.wav").string(), false, Access::Read);
  auto dropped = answer(outside / "dropped.wav");
  EXPECT_EQ(dropped.status, 200);
  EXPECT_EQ(dropped.content_type, "audio/wav");
  EXPECT_EQ(dropped.length, 8u);
}

TEST(ShellAssetContentType, ByExtension) {
  // Extensions are matched without regard to case ("MP3"), and a name without an extension gets
  // application/octet-stream.
  EXPECT_EQ(content_type_for("a/b.MP3"), "audio/mpeg");
  EXPECT_EQ(content_type_for("b.m4a"), "audio/mp4");
  EXPECT_EQ(content_type_for("b.mkv"), "video/x-matroska");
  EXPECT_EQ(content_type_for("b.mka"), "audio/x-matroska");
  EXPECT_EQ(content_type_for("b.m4v"), "video/mp4");
  EXPECT_EQ(content_type_for("b.json"), "application/json");
  EXPECT_EQ(content_type_for("b"), "application/octet-stream");
}

}  // namespace
}  // namespace ostrel::shell::testing

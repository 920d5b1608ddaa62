// Large files through the fs service a part at a time: a write in parts
// replaces the file only with its last part, and a read in parts never cuts
// a character.
#include "service_harness.hpp"
#include "shell/page_services/fs_service.hpp"

namespace ostrel::shell::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class ShellFsPartsTest : public ServiceHarness {
 protected:
  void SetUp() override {
    ServiceHarness::SetUp();
    scope.allow.push_back({{"path", "$APPCACHE"}});
    scope.allow.push_back({{"path", "$APPCACHE/**"}});
  }
  // The names in the folder besides the file itself: temp files of writes.
  std::vector<std::string> temp_files(const fs::path& dir, const std::string& keep) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
      if (e.path().filename() != keep) names.push_back(e.path().filename().string());
    return names;
  }
  json part(const fs::path& path, const std::string& data, bool append, bool more) {
    return call_ok(service, "write_text_file",
                   {{"path", path}, {"data", data}, {"options", {{"append", append}, {"more", more}}}});
  }
  FsService service{services()};
};

TEST_F(ShellFsPartsTest, AWriteInPartsReplacesTheFileOnlyWithItsLastPart) {
  const fs::path file = paths.cache / "save-data.json";
  write_text(file, "[\"old\"]");
  fs::permissions(file, fs::perms(0600));

  ASSERT_EQ(part(file, "[1", false, true), nullptr);
  ASSERT_EQ(part(file, ",2", true, true), nullptr);
  EXPECT_EQ(read_text(file), "[\"old\"]");
  const auto temps = temp_files(paths.cache, "save-data.json");
  ASSERT_EQ(temps.size(), 1u);
  EXPECT_EQ(temps[0].rfind(".save-data.json.tmp-", 0), 0u) << temps[0];  // removed at start if a crash leaves it

  ASSERT_EQ(part(file, "]", true, false), nullptr);
  EXPECT_EQ(read_text(file), "[1,2]");
  EXPECT_EQ(fs::status(file).permissions(), fs::perms(0600));
  EXPECT_TRUE(temp_files(paths.cache, "save-data.json").empty());
}

TEST_F(ShellFsPartsTest, AnAbandonedOrUnstartedWriteLeavesTheFileAsItWas) {
  const fs::path file = paths.cache / "save-data.json";
  write_text(file, "kept");
  // Nothing under way: a part that adds is refused.
  EXPECT_EQ(part(file, "x", true, false), "<error: no write in parts of " + file.string() + " is under way>");
  // A whole write drops a write under way, whose later parts then fail.
  ASSERT_EQ(part(file, "[1", false, true), nullptr);
  ASSERT_EQ(call_ok(service, "write_text_file", {{"path", file}, {"data", "whole"}}), nullptr);
  EXPECT_NE(part(file, "]", true, false), nullptr);
  EXPECT_EQ(read_text(file), "whole");
  // Starting again drops the earlier parts.
  ASSERT_EQ(part(file, "[stale", false, true), nullptr);
  ASSERT_EQ(part(file, "[2", false, true), nullptr);
  ASSERT_EQ(part(file, "]", true, false), nullptr);
  EXPECT_EQ(read_text(file), "[2]");
  EXPECT_TRUE(temp_files(paths.cache, "save-data.json").empty());

  // Every part is checked against the scope: none reaches outside it.
  EXPECT_NE(part(outside / "x.json", "[", false, true), nullptr);
  EXPECT_TRUE(temp_files(outside, "").empty());
}

TEST_F(ShellFsPartsTest, PartsOfTextEndBeforeACharacterTheRangeWouldCut) {
  // "é" is two bytes, "€" three, "𝄞" four.
  const std::string text =
      "ab\xC3\xA9"
      "c\xE2\x82\xAC"
      "d\xF0\x9D\x84\x9E";
  const fs::path file = paths.cache / "backup.json";
  write_text(file, text);
  for (std::uint64_t length : {4, 5, 6, 7, 100}) {
    SCOPED_TRACE(length);
    std::string joined;
    json next = 0;
    int parts = 0;
    while (!next.is_null() && parts++ < 20) {
      auto answer =
          call(service, "read_text_file", {{"path", file}, {"options", {{"offset", next}, {"length", length}}}});
      ASSERT_TRUE(answer.ok()) << answer.error();
      joined += (*answer)["text"].get<std::string>();
      next = (*answer)["next"];
    }
    EXPECT_EQ(joined, text);
  }
  // A part that starts inside a character, or a file cut inside one, is not text.
  EXPECT_FALSE(call(service, "read_text_file", {{"path", file}, {"options", {{"offset", 3}, {"length", 4}}}}).ok());
  write_text(file, "ab\xE2\x82");
  EXPECT_FALSE(call(service, "read_text_file", {{"path", file}, {"options", {{"offset", 0}, {"length", 100}}}}).ok());
  // Past the end there is nothing more.
  EXPECT_EQ(call_ok(service, "read_text_file", {{"path", file}, {"options", {{"offset", 10}, {"length", 4}}}}),
            (json{{"text", ""}, {"next", nullptr}}));
}

}  // namespace
}  // namespace ostrel::shell::testing

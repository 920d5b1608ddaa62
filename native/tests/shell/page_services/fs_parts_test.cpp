// Large files through the fs service a part at a time: a write in parts
// replaces the file only with its last part, two writes of one file never
// mix, and a read in parts never cuts a character.
#include <algorithm>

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
  // The first part of a write in parts: answers the write's id.
  json first(const fs::path& path, const std::string& data) {
    return call_ok(service, "write_text_file", {{"path", path}, {"data", data}, {"options", {{"more", true}}}});
  }
  // A later part of the write `id`; the last one (`more` false) replaces the file.
  json next(const json& id, const fs::path& path, const std::string& data, bool more) {
    return call_ok(service, "write_text_file",
                   {{"path", path}, {"data", data}, {"options", {{"write", id}, {"more", more}}}});
  }
  FsService service{services()};
};

TEST_F(ShellFsPartsTest, AWriteInPartsReplacesTheFileOnlyWithItsLastPart) {
  const fs::path file = paths.cache / "save-data.json";
  write_text(file, "[\"old\"]");
  fs::permissions(file, fs::perms(0600));

  const json id = first(file, "[1");
  ASSERT_TRUE(id.is_number_unsigned()) << id;
  ASSERT_EQ(next(id, file, ",2", true), nullptr);
  EXPECT_EQ(read_text(file), "[\"old\"]");
  const auto temps = temp_files(paths.cache, "save-data.json");
  ASSERT_EQ(temps.size(), 1u);
  EXPECT_EQ(temps[0].rfind(".save-data.json.tmp-", 0), 0u) << temps[0];  // removed at start if a crash leaves it

  ASSERT_EQ(next(id, file, "]", false), nullptr);
  EXPECT_EQ(read_text(file), "[1,2]");
  EXPECT_EQ(fs::status(file).permissions(), fs::perms(0600));
  EXPECT_TRUE(temp_files(paths.cache, "save-data.json").empty());
  // A write that ended takes no more parts.
  EXPECT_EQ(next(id, file, "x", false),
            "<error: no save in parts numbered " + id.dump() + " is under way: " + file.string() + ">");
}

// Two saves of one file, their parts interleaved as two actions of the page
// would send them: the file is always one writer's whole text, and only that
// writer is told it was saved.
TEST_F(ShellFsPartsTest, TwoWritesOfOneFileNeverMix) {
  const fs::path file = paths.cache / "backup.json";
  const fs::path other = paths.cache / "other.json";
  const std::string lost = "<error: a later save of this file replaced this one: " + file.string() + ">";
  write_text(file, "[\"old\"]");

  // The later start wins; the earlier writer's next part says why it lost.
  const json a = first(file, "[\"A1\"");
  const json b = first(file, "[\"B1\"");
  ASSERT_NE(a, b);
  EXPECT_EQ(next(a, file, ",\"A2\"", true), lost);
  ASSERT_EQ(next(b, file, ",\"B2\"", true), nullptr);
  EXPECT_EQ(next(a, file, "]", false), lost);
  EXPECT_EQ(read_text(file), "[\"old\"]");
  ASSERT_EQ(next(b, file, "]", false), nullptr);
  EXPECT_EQ(read_text(file), "[\"B1\",\"B2\"]");

  // A whole write drops a write in parts under way, and is itself whole.
  const json c = first(file, "[\"C1\"");
  ASSERT_EQ(call_ok(service, "write_text_file", {{"path", file}, {"data", "whole"}}), nullptr);
  EXPECT_EQ(next(c, file, "]", false), lost);
  EXPECT_EQ(read_text(file), "whole");

  // Writes of different files go on side by side, each with its own parts.
  const json d = first(file, "[\"D\"");
  const json e = first(other, "[\"E\"");
  ASSERT_EQ(next(e, other, "]", false), nullptr);
  ASSERT_EQ(next(d, file, "]", false), nullptr);
  EXPECT_EQ(read_text(file), "[\"D\"]");
  EXPECT_EQ(read_text(other), "[\"E\"]");
  EXPECT_EQ(temp_files(paths.cache, "backup.json"), std::vector<std::string>{"other.json"});  // no temp file left

  // A part names its own file: one write's id never reaches another file.
  const json f = first(file, "[");
  EXPECT_EQ(next(f, other, "]", false),
            "<error: save " + f.dump() + " is not a save of this file: " + other.string() + ">");
  EXPECT_EQ(read_text(other), "[\"E\"]");
}

TEST_F(ShellFsPartsTest, AnAbandonedOrUnstartedWriteLeavesTheFileAsItWas) {
  const fs::path file = paths.cache / "save-data.json";
  write_text(file, "kept");
  // Nothing under way: a later part is refused, and a part that adds must name its write.
  EXPECT_EQ(next(41, file, "x", false), "<error: no save in parts numbered 41 is under way: " + file.string() + ">");
  EXPECT_EQ(call_ok(service, "write_text_file",
                    {{"path", file}, {"data", "x"}, {"options", {{"append", true}, {"more", true}}}}),
            "<error: invalid option `append`: a later part names its write (`write`)>");
  EXPECT_EQ(read_text(file), "kept");
  // More writes left open than are kept: the oldest is dropped, its temp file with it.
  std::vector<json> open;
  for (std::size_t i = 0; i <= PartedWrites::kMaxUnderWay; ++i)
    open.push_back(first(paths.cache / ("f" + std::to_string(i)), "["));
  EXPECT_EQ(
      next(open[0], paths.cache / "f0", "]", false),
      "<error: too many saves were under way at once; this one was dropped: " + (paths.cache / "f0").string() + ">");
  const auto names = temp_files(paths.cache, "save-data.json");
  EXPECT_EQ(std::count_if(names.begin(), names.end(), [](const std::string& n) { return n.find(".tmp-") != n.npos; }),
            static_cast<std::ptrdiff_t>(PartedWrites::kMaxUnderWay));
  EXPECT_EQ(read_text(file), "kept");

  // Every part is checked against the scope: none reaches outside it.
  EXPECT_NE(first(outside / "x.json", "["), nullptr);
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

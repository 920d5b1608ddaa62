// The shell's record of the files the user dropped or picked to open: they
// are readable again after a restart (a new list over the same record), a
// deleted meeting's file is forgotten, the record is bounded, and what a
// later run admits is the real path of the drop, never more.
#include <sys/stat.h>

#include "service_harness.hpp"
#include "shell/page_services/dialog_service.hpp"
#include "shell/page_services/grant_record.hpp"
#include "shell/page_services/runtime_allowance_list.hpp"

namespace ostrel::shell::testing {
namespace {

namespace fs = std::filesystem;

class GrantRecordTest : public ServiceHarness {
 protected:
  void SetUp() override {
    ServiceHarness::SetUp();
    record = paths.config / kGrantRecordFile;
    for (const char* name : {"Team sync.mp3", "Client call.mp3", "other.mp3"}) write_text(outside / name, "audio");
  }
  // The list a start of the app makes.
  std::unique_ptr<RuntimeAllowanceList> start() { return std::make_unique<RuntimeAllowanceList>(record); }
  static bool reads(const RuntimeAllowanceList& list, const fs::path& p) {
    return list.is_allowed(p.string(), Access::Read);
  }
  fs::path record;
};

TEST_F(GrantRecordTest, WhatTheUserGaveIsReadAgainAfterARestartAndForgottenOnDelete) {
  const fs::path dropped = outside / "Team sync.mp3", picked = outside / "Client call.mp3";
  const fs::path saved = outside / "backup.json", folder = outside / "folder";
  fs::create_directories(folder);
  write_text(folder / "inside.mp3", "audio");
  {
    auto run = start();
    run->allow_recorded_file(dropped.string());
    run->allow_recorded_file(picked.string());
    run->allow_recorded_file(folder.string());  // a dropped folder
    run->allow_path(saved.string(), false, Access::ReadWrite);
    for (const auto& p : {dropped, picked, folder / "inside.mp3", saved}) EXPECT_TRUE(reads(*run, p)) << p;
  }
  struct Case {
    const char* name;
    fs::path path;
    bool after_restart;
  };
  const Case cases[] = {
      {"a dropped file", dropped, true},
      {"a file picked to open", picked, true},
      {"a file of a dropped folder: this run only", folder / "inside.mp3", false},
      {"the file named in a save dialog: this run only", saved, false},
      {"a file beside a dropped one", outside / "other.mp3", false},
  };
  auto second = start();
  for (const auto& c : cases) EXPECT_EQ(reads(*second, c.path), c.after_restart) << c.name;
  EXPECT_FALSE(second->is_allowed(dropped.string(), Access::ReadWrite)) << "read, never written";
  struct stat st {};
  ASSERT_EQ(::stat(record.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "the user's paths are the user's to read";

  // Deleting the meeting forgets the file at once and for later runs; only that path.
  second->forget_recorded_file(dropped.string());
  second->forget_recorded_file((outside / "never-dropped.mp3").string());
  EXPECT_FALSE(reads(*second, dropped));
  EXPECT_TRUE(reads(*second, picked));
  auto third = start();
  EXPECT_FALSE(reads(*third, dropped));
  EXPECT_TRUE(reads(*third, picked));
}

// The user's picks in the dialogs: a file opened is kept, a save target and
// a folder last for the run.
TEST_F(GrantRecordTest, AFilePickedToOpenIsKeptASaveTargetAndAFolderAreNot) {
  struct Answering final : DialogProvider {
    std::vector<std::string> paths;
    void show(const DialogRequest&, std::function<void(DialogAnswer)> done) override { done({true, paths}); }
  };
  auto provider = std::make_shared<Answering>();
  const fs::path opened = outside / "Team sync.mp3", saved = outside / "backup.json", folder = outside / "music";
  fs::create_directories(folder);
  write_text(folder / "a.mp3", "audio");
  {
    auto run = start();
    DialogService dialogs(provider, *run);
    for (const auto& [op, path, args] : {std::tuple{"open", opened, nlohmann::json::object()},
                                         std::tuple{"save", saved, nlohmann::json::object()},
                                         std::tuple{"open", folder, nlohmann::json{{"directory", true}}}}) {
      provider->paths = {path.string()};
      EXPECT_EQ(call_ok(dialogs, op, args), nlohmann::json(path.string())) << op;
    }
    EXPECT_TRUE(run->is_allowed(saved.string(), Access::ReadWrite));
    EXPECT_TRUE(reads(*run, folder / "a.mp3"));
  }
  auto later = start();
  EXPECT_TRUE(reads(*later, opened));
  EXPECT_FALSE(reads(*later, saved));
  EXPECT_FALSE(reads(*later, folder / "a.mp3"));
}

TEST_F(GrantRecordTest, ALaterRunAdmitsTheFileTheLinkLedToNotWhereItLeadsNow) {
  const fs::path link = outside / "current.mp3";
  fs::create_symlink(outside / "Team sync.mp3", link);
  start()->allow_recorded_file(link.string());
  fs::remove(link);
  fs::create_symlink(outside / "other.mp3", link);
  auto later = start();
  EXPECT_TRUE(reads(*later, outside / "Team sync.mp3"));
  EXPECT_FALSE(reads(*later, link)) << "now leads to other.mp3";
  EXPECT_FALSE(reads(*later, outside / "other.mp3"));
  // Forgotten by the path the meeting knows it by.
  later->forget_recorded_file(link.string());
  EXPECT_FALSE(reads(*start(), outside / "Team sync.mp3"));
}

TEST_F(GrantRecordTest, AFileMovedAwayAndBackIsReadAgain) {
  const fs::path dropped = outside / "Team sync.mp3", aside = outside / "aside.mp3";
  start()->allow_recorded_file(dropped.string());
  fs::rename(dropped, aside);
  auto run = start();
  EXPECT_TRUE(reads(*run, dropped)) << "still granted while gone, so the page can be told it is gone";
  EXPECT_FALSE(reads(*run, aside));
  fs::rename(aside, dropped);
  EXPECT_TRUE(reads(*run, dropped));
}

TEST_F(GrantRecordTest, TheRecordIsBoundedTheOldestGoingFirst) {
  EXPECT_EQ(GrantRecord::Bounds{}.entries, 4096u);
  EXPECT_EQ(GrantRecord::Bounds{}.bytes, 1024u * 1024u);
  const auto entry = [](const std::string& p) { return GrantRecord::Entry{p, p}; };

  // By count: one past the bound pushes out the oldest; a file dropped again is newest.
  {
    GrantRecord r(record, {.entries = 4, .bytes = 4096});
    for (const char* p : {"/m/0.mp3", "/m/1.mp3", "/m/2.mp3", "/m/3.mp3"}) {
      auto dropped = r.add(entry(p));
      ASSERT_TRUE(dropped && dropped->empty()) << p;
    }
    ASSERT_TRUE(r.add(entry("/m/0.mp3")));
    auto dropped = r.add(entry("/m/new.mp3"));
    ASSERT_TRUE(dropped);
    EXPECT_EQ(*dropped, std::vector<GrantRecord::Entry>{entry("/m/1.mp3")});
  }
  const std::vector<GrantRecord::Entry> newest = {entry("/m/2.mp3"), entry("/m/3.mp3"), entry("/m/0.mp3"),
                                                  entry("/m/new.mp3")};
  EXPECT_EQ(GrantRecord(record, {.entries = 4, .bytes = 4096}).entries(), newest);
  // A record longer than the bound (written by a build with a larger one) keeps its newest.
  EXPECT_EQ(GrantRecord(record, {.entries = 2, .bytes = 4096}).entries(),
            (std::vector<GrantRecord::Entry>{entry("/m/0.mp3"), entry("/m/new.mp3")}));

  // By bytes: long paths fill it before the count does, and the file never passes it.
  fs::remove(record);
  GrantRecord r(record, {.entries = 100, .bytes = 2000});
  const std::string dir = "/" + std::string(300, 'd') + "/";
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(r.add(entry(dir + std::to_string(i))));
  EXPECT_LE(fs::file_size(record), 2000u);
  auto kept = GrantRecord(record, {.entries = 100, .bytes = 2000}).entries();
  EXPECT_GE(kept.size(), 2u);
  EXPECT_LT(kept.size(), 20u);
  EXPECT_EQ(kept.back().path, dir + "19");
  // A file over the bound is not read at all.
  EXPECT_TRUE(GrantRecord(record, {.entries = 100, .bytes = 1000}).entries().empty());
}

TEST_F(GrantRecordTest, OnlyPathsTheRecordCanHoldAreKeptAndADamagedRecordStartsEmpty) {
  // Read from a record written by hand: entries that are not absolute paths are left out.
  write_text(record, R"({"files":[{"path":"/a.mp3","real":"/a.mp3"},{"path":"b.mp3","real":"/b.mp3"},)"
                     R"({"path":"/c.mp3"},"/d.mp3",{"path":"/e.mp3","real":"e.mp3"}]})");
  auto entries = GrantRecord(record).entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].path, "/a.mp3");

  GrantRecord r(record);
  EXPECT_FALSE(r.add({std::string("/x\0y.mp3", 8), "/x"}));
  EXPECT_FALSE(r.add({"/\xff.mp3", "/\xff.mp3"})) << "not UTF-8: the page could never name it";
  EXPECT_FALSE(r.add({"relative.mp3", "/relative.mp3"}));

  const std::string too_long(GrantRecord::Bounds{}.bytes + 1, ' ');
  for (const std::string& damaged : {std::string("not json"), std::string("[]"), std::string(R"({"files":3})"), too_long}) {
    write_text(record, damaged);
    GrantRecord again(record);
    EXPECT_TRUE(again.entries().empty()) << damaged.substr(0, 20);
    ASSERT_TRUE(again.add({"/f.mp3", "/f.mp3"}));
    EXPECT_EQ(GrantRecord(record).entries(), (std::vector<GrantRecord::Entry>{{"/f.mp3", "/f.mp3"}}));
  }
}

}  // namespace
}  // namespace ostrel::shell::testing

// A NUL byte inside a path from the page would cut the path short, so the
// call would reach the file before it: every service that takes a path
// refuses such a path instead.
#include "platform/real_path.hpp"
#include "service_harness.hpp"
#include "shell/page_services/dialog_service.hpp"
#include "shell/page_services/fs_service.hpp"
#include "shell/page_services/path_service.hpp"
#include "shell/page_services/shell_service.hpp"
#include "shell/page_services/sql_service.hpp"
#include "shell/page_services/store_service.hpp"

namespace ostrel::shell::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Built with an explicit length of one, because the literal alone would give an empty string.
const std::string kNul("\0", 1);

class NulPaths : public ServiceHarness {
 protected:
  void SetUp() override {
    ServiceHarness::SetUp();
    // The cache glob lets the services reach the cache and the sondrel entry lets the recorder
    // run, so each refusal below comes from the NUL check and not from the scope.
    scope.allow.push_back({{"path", "$APPCACHE/**"}});
    scope.allow.push_back({{"name", "binaries/sondrel"}, {"sidecar", true}});
    // These are the files that the paths cut at the NUL would name, so a call that got through
    // would read or change them.
    write_text(paths.cache / "recordings" / "a.txt", "the shorter path's file");
    write_text(paths.data / ".settings.dat", "{}");
  }
};

TEST_F(NulPaths, EveryServiceThatTakesAPathRefusesOne) {
  FsService fs_service{services()};
  StoreService store{paths.data};
  SqlService sql{paths.config};
  PathService path{paths};
  ShellService shell{services(), context::build_companion_programs()};
  // Cut at the NUL this is the existing a.txt; whole, it ends in ".mp3".
  const std::string cut = (paths.cache / "recordings" / "a.txt").string() + kNul + ".mp3";
  struct Case {
    const char* name;
    Service& service;
    const char* op;
    json args;
    std::string error;  // what the answer must contain
  } cases[] = {
      {"fs read", fs_service, "read_text_file", {{"path", cut}}, "path contains a NUL byte"},
      {"fs write", fs_service, "write_text_file", {{"path", cut}, {"data", "x"}}, "path contains a NUL byte"},
      {"store file", store, "load", {{"path", ".settings.dat" + kNul + "x"}}, "invalid store file name"},
      {"sql database", sql, "load", {{"db", "sqlite:app.db" + kNul + "x"}}, "invalid database file name"},
      {"path normalize", path, "normalize", {{"path", cut}}, "path contains a NUL byte"},
      {"path join", path, "join", {{"paths", {"/tmp", "a" + kNul + "b"}}}, "path contains a NUL byte"},
      {"path below a directory",
       path,
       "resolve_directory",
       {{"directory", "AppCache"}, {"path", "a" + kNul}},
       "path contains a NUL byte"},
      {"recorder output",
       shell,
       "execute",
       {{"program", "binaries/sondrel"}, {"args", {cut, "Mic"}}},
       "argument contains a NUL byte"},
      {"program name",
       shell,
       "execute",
       {{"program", "binaries/sondrel" + kNul + "x"}, {"args", {"devices"}}},
       "program not allowed"},
  };
  // Each case only needs its text somewhere in the error, so a service may add context around it.
  for (auto& c : cases) {
    auto r = call(c.service, c.op, c.args);
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_NE(r.error().find(c.error), std::string::npos) << c.name << ": " << r.error();
  }
  // The file named by the shorter path keeps its text, and no database was created under the
  // shorter name.
  EXPECT_EQ(read_text(paths.cache / "recordings" / "a.txt"), "the shorter path's file");
  EXPECT_FALSE(fs::exists(paths.config / "app.db"));

  // The dialog's default path is checked when the request is read, and the error names the field.
  auto dialog = read_dialog_request("open", {{"defaultPath", "/tmp" + kNul + "/x"}});
  ASSERT_FALSE(dialog.ok());
  EXPECT_EQ(dialog.error(), "\"defaultPath\" contains a NUL byte");
}

}  // namespace
}  // namespace ostrel::shell::testing

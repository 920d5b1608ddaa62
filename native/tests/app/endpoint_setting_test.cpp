// The `api-endpoint` setting as start-up reads it for the page's policy.
#include "app/endpoint_setting.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace ostrel::app {
namespace {

namespace fs = std::filesystem;

TEST(EndpointSetting, ReadsTheTextAndNothingElse) {
  // The process id in the name keeps concurrent runs of the test binary from sharing one settings
  // file.
  fs::path dir = fs::temp_directory_path() / ("ostrel-endpoint-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  struct Case {
    const char* name;
    const char* file;  // nullptr: no file
    std::string expected;
  };
  const Case cases[] = {
      {"the setting", R"({"api-endpoint":"https://staging.example.com","user-name":"Ada"})",
       "https://staging.example.com"},
      {"no file", nullptr, ""},
      {"no such key", R"({"user-name":"Ada"})", ""},
      {"not a text", R"({"api-endpoint":42})", ""},
      {"not an object", R"(["https://x.example"])", ""},
      {"half a file", R"({"api-endpoint":"https://x.exa)", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts without a settings file, so a file written by the previous case never
    // reaches the next one, notably the no-file case.
    fs::remove(dir / ".settings.dat");
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the read below.
    if (c.file) std::ofstream(dir / ".settings.dat") << c.file;
    EXPECT_EQ(read_api_endpoint_setting(dir), c.expected);
  }
  EXPECT_EQ(read_api_endpoint_setting(""), "");
  fs::remove_all(dir);
}

}  // namespace
}  // namespace ostrel::app

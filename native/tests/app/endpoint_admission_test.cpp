// Which maker's service address a start admits: the built-in origin at once,
// any other only once the user has said yes to it, and the yes is kept.
#include "app/endpoint_admission.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>

namespace ostrel::app {
namespace {

namespace fs = std::filesystem;

class EndpointAdmission : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "ostrel-admission-XXXXXX").string();
    root_ = mkdtemp(pattern.data());
    config_ = root_ / "config";  // made by the first confirmation
  }
  void TearDown() override { fs::remove_all(root_); }
  fs::path root_;
  fs::path config_;
};

TEST_F(EndpointAdmission, AsksForAnyOtherOriginThanTheBuiltInOrTheConfirmedOne) {
  const std::string staging = "https://staging.example.com";
  struct Case {
    const char* name;
    std::string setting;
    std::optional<std::string> record;  // the record's text before the start
    bool answer;
    std::string admitted;
    std::optional<std::string> asked_host;  // nullopt: not asked
    std::optional<std::string> recorded;    // the confirmed origin afterwards
  };
  const std::string record = R"({"confirmed-origin":"https://staging.example.com"})";
  const Case cases[] = {
      {"no setting", "", std::nullopt, true, "", std::nullopt, std::nullopt},
      {"the built-in origin", "https://api.ostrel.app/v2", std::nullopt, false, "https://api.ostrel.app/v2",
       std::nullopt, std::nullopt},
      {"the built-in origin in capitals", "HTTPS://API.OSTREL.APP", std::nullopt, false, "HTTPS://API.OSTREL.APP",
       std::nullopt, std::nullopt},
      {"no address", "javascript:alert(1)", std::nullopt, true, "", std::nullopt, std::nullopt},
      {"another origin, yes", staging + "/api", std::nullopt, true, staging + "/api", "staging.example.com", staging},
      {"another origin, no", staging + "/api", std::nullopt, false, "", "staging.example.com", std::nullopt},
      {"a loopback port, yes", "http://127.0.0.1:9", std::nullopt, true, "http://127.0.0.1:9", "127.0.0.1:9",
       "http://127.0.0.1:9"},
      {"the confirmed origin, another path", staging + "/v3", record, false, staging + "/v3", std::nullopt, staging},
      {"the confirmed host on another port", staging + ":8443", record, false, "", "staging.example.com:8443", staging},
      {"the confirmed host over plain http", "http://staging.example.com", record, false, "", "staging.example.com",
       staging},
      {"a new origin replaces the confirmed one", "https://eu.example.com", record, true, "https://eu.example.com",
       "eu.example.com", "https://eu.example.com"},
      {"a damaged record counts for nothing", staging, R"({"confirmed-origin":)", false, "", "staging.example.com",
       std::nullopt},
      {"a record of another shape", staging, R"(["https://staging.example.com"])", false, "", "staging.example.com",
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(config_);
    if (c.record) {
      fs::create_directories(config_);
      std::ofstream(endpoint_confirmation_path(config_)) << *c.record;
    }
    std::optional<std::string> asked_host;
    std::string asked_endpoint;
    const std::string admitted =
        admit_api_endpoint(c.setting, config_, [&](const std::string& endpoint, const std::string& host) {
          asked_endpoint = endpoint;
          asked_host = host;
          return c.answer;
        });
    EXPECT_EQ(admitted, c.admitted);
    EXPECT_EQ(asked_host, c.asked_host);
    if (asked_host) {
      EXPECT_EQ(asked_endpoint, c.setting);
    }
    EXPECT_EQ(read_confirmed_origin(config_), c.recorded);
  }
}

TEST_F(EndpointAdmission, WithoutAConfigurationDirectoryEveryStartAsks) {
  int asked = 0;
  auto yes = [&](const std::string&, const std::string&) { return ++asked > 0; };
  EXPECT_EQ(admit_api_endpoint("https://staging.example.com", "", yes), "https://staging.example.com");
  EXPECT_EQ(admit_api_endpoint("https://staging.example.com", "", yes), "https://staging.example.com");
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(read_confirmed_origin(""), std::nullopt);
}

TEST(EndpointQuestion, NamesTheHostAndOffersTheBuiltInAddressAsTheOtherAnswer) {
  const shell::DialogRequest q = endpoint_question("http://127.0.0.1:4100/api", "127.0.0.1:4100");
  EXPECT_EQ(q.kind, "confirm");
  EXPECT_EQ(q.ok_label, "Use 127.0.0.1:4100");
  EXPECT_EQ(q.cancel_label, "Keep the built-in address");
  EXPECT_NE(q.message.find("Use the service at 127.0.0.1:4100?"), std::string::npos) << q.message;
  EXPECT_NE(q.message.find("http://127.0.0.1:4100/api"), std::string::npos) << q.message;
}

}  // namespace
}  // namespace ostrel::app

// Which maker's service address a start admits: the built-in origin at once,
// any other only once the user has said yes to it, and the yes is kept.
#include "app/endpoint_admission.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>

namespace ostrel::app {
namespace {

namespace fs = std::filesystem;

// Gives each test a fresh temporary root. config_ is only a path inside it and is not created
// here, so every test starts with no configuration directory.
class EndpointAdmission : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "ostrel-admission-XXXXXX").string();
    // mkdtemp fills in the XXXXXX in place, which is why it is given the writable buffer of a
    // local string.
    root_ = mkdtemp(pattern.data());
    config_ = root_ / "config";  // made by the first confirmation
  }
  // Also removes any record that admit_api_endpoint wrote under config_.
  void TearDown() override { fs::remove_all(root_); }
  fs::path root_;
  fs::path config_;
};

TEST_F(EndpointAdmission, AsksForAnyOtherOriginThanTheBuiltInOrTheConfirmedOne) {
  const std::string staging = "https://staging.example.com";
  // setting is the configured address and answer is what the user replies if asked. admitted is
  // the address the start ends up using, where "" means the built-in address.
  struct Case {
    const char* name;
    std::string setting;
    std::optional<std::string> record;  // the record's text before the start
    bool answer;
    std::string admitted;
    std::optional<std::string> asked_host;  // nullopt: not asked
    std::optional<std::string> recorded;    // the confirmed origin afterwards
    std::string in_use;                     // the address a declined start keeps afterwards
    std::string kept_host = "";             // what the question offers to keep ("": the built-in address)
  };
  // A confirmation of the staging origin with no address in use.
  const std::string record = R"({"confirmed-origin":"https://staging.example.com"})";
  // The staging origin confirmed and staging + "/api" recorded as the address in use.
  const std::string in_use = R"({"confirmed-origin":"https://staging.example.com","endpoint-in-use":")" + staging +
                             R"(/api"})";
  // For example, staging + "/v3" with record shares the confirmed origin, so no question is asked,
  // it is admitted and it becomes the address in use. staging + ":8443" changes the port, so it is
  // a new origin: the user is asked, a "no" answer admits "" and the confirmation stays staging.
  const Case cases[] = {
      {"no setting", "", std::nullopt, true, "", std::nullopt, std::nullopt, ""},
      {"the built-in origin", "https://api.ostrel.app/v2", std::nullopt, false, "https://api.ostrel.app/v2",
       std::nullopt, std::nullopt, "https://api.ostrel.app/v2"},
      {"the built-in origin in capitals", "HTTPS://API.OSTREL.APP", std::nullopt, false, "HTTPS://API.OSTREL.APP",
       std::nullopt, std::nullopt, "HTTPS://API.OSTREL.APP"},
      {"no address", "javascript:alert(1)", std::nullopt, true, "", std::nullopt, std::nullopt, ""},
      {"another origin, yes", staging + "/api", std::nullopt, true, staging + "/api", "staging.example.com", staging,
       staging + "/api"},
      {"another origin, no", staging + "/api", std::nullopt, false, "", "staging.example.com", std::nullopt, ""},
      {"a loopback port, yes", "http://127.0.0.1:9", std::nullopt, true, "http://127.0.0.1:9", "127.0.0.1:9",
       "http://127.0.0.1:9", "http://127.0.0.1:9"},
      {"the confirmed origin, another path", staging + "/v3", record, false, staging + "/v3", std::nullopt, staging,
       staging + "/v3"},
      {"the confirmed host on another port", staging + ":8443", record, false, "", "staging.example.com:8443", staging,
       ""},
      {"the confirmed host over plain http", "http://staging.example.com", record, false, "", "staging.example.com",
       staging, ""},
      {"a new origin replaces the confirmed one", "https://eu.example.com", record, true, "https://eu.example.com",
       "eu.example.com", "https://eu.example.com", "https://eu.example.com"},
      {"a damaged record counts for nothing", staging, R"({"confirmed-origin":)", false, "", "staging.example.com",
       std::nullopt, ""},
      {"a record of another shape", staging, R"(["https://staging.example.com"])", false, "", "staging.example.com",
       std::nullopt, ""},
      // A page wrote another address over the user's own service.
      {"declined: the user's own service stays in use", "https://planted.example", in_use, false, staging + "/api",
       "planted.example", staging, staging + "/api", "staging.example.com"},
      {"said yes: the new one is in use", "https://planted.example", in_use, true, "https://planted.example",
       "planted.example", "https://planted.example", "https://planted.example", "staging.example.com"},
      {"no http(s) address: the user's own service stays in use", "file:///etc/passwd", in_use, true, staging + "/api",
       std::nullopt, staging, staging + "/api"},
      {"the user went back to the built-in address", "", in_use, true, "", std::nullopt, staging, ""},
      {"declined after going back to the built-in address", "https://planted.example", record, false, "",
       "planted.example", staging, ""},
      {"an address in use on neither origin counts for nothing", "https://planted.example",
       R"({"confirmed-origin":"https://staging.example.com","endpoint-in-use":"https://planted.example"})", false, "",
       "planted.example", staging, ""},
      {"an address in use without a confirmation, on the built-in origin", "https://planted.example",
       R"({"endpoint-in-use":"https://api.ostrel.app/v2"})", false, "https://api.ostrel.app/v2", "planted.example",
       std::nullopt, "https://api.ostrel.app/v2"},
  };
  // Each case starts from an empty state, and a record file is written only when the case supplies
  // its text.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(config_);
    if (c.record) {
      fs::create_directories(config_);
      std::ofstream(endpoint_confirmation_path(config_)) << *c.record;
    }
    std::optional<std::string> asked_host;
    std::string asked_endpoint;
    std::string offered_to_keep;
    // The callback stores what the question showed and returns the case's answer, so each case
    // sees whether it was asked and with what.
    const std::string admitted = admit_api_endpoint(
        c.setting, config_, [&](const std::string& endpoint, const std::string& host, const std::string& kept_host) {
          asked_endpoint = endpoint;
          asked_host = host;
          offered_to_keep = kept_host;
          return c.answer;
        });
    EXPECT_EQ(admitted, c.admitted);
    EXPECT_EQ(asked_host, c.asked_host);
    // The endpoint and kept host are compared only for cases where the question was asked.
    if (asked_host) {
      EXPECT_EQ(asked_endpoint, c.setting);
      EXPECT_EQ(offered_to_keep, c.kept_host);
    }
    // Both parts of the record are checked after every case, the confirmed origin and the address
    // in use.
    EXPECT_EQ(read_confirmed_origin(config_), c.recorded);
    EXPECT_EQ(read_endpoint_record(config_).in_use, c.in_use);
  }
}

// A "yes" once makes own.example the user's service, and three later declined starts must each
// keep it and leave the file untouched.
TEST_F(EndpointAdmission, ADeclinedStartKeepsTheUsersServiceAtEveryStartAndWritesNothing) {
  auto no = [](const std::string&, const std::string&, const std::string&) { return false; };
  auto yes = [](const std::string&, const std::string&, const std::string&) { return true; };
  EXPECT_EQ(admit_api_endpoint("https://own.example/api", config_, yes), "https://own.example/api");
  // Taken right after the accepted start, so any write by a declined start would change it.
  const auto written = fs::last_write_time(endpoint_confirmation_path(config_));
  for (int start = 0; start < 3; ++start) {
    EXPECT_EQ(admit_api_endpoint("https://planted.example", config_, no), "https://own.example/api");
  }
  EXPECT_EQ(fs::last_write_time(endpoint_confirmation_path(config_)), written);
  // A start with no record at all writes none for the built-in address.
  fs::remove_all(config_);
  // With no record and the built-in address, admission needs no question and must not create the
  // directory.
  EXPECT_EQ(admit_api_endpoint("", config_, no), "");
  EXPECT_FALSE(fs::exists(config_));
}

// With an empty configuration path nothing can be kept, so a "yes" does not carry over to the next
// start.
TEST_F(EndpointAdmission, WithoutAConfigurationDirectoryEveryStartAsks) {
  int asked = 0;
  // ++asked > 0 is always true, so this accepts every time and counts the questions.
  auto yes = [&](const std::string&, const std::string&, const std::string&) { return ++asked > 0; };
  EXPECT_EQ(admit_api_endpoint("https://staging.example.com", "", yes), "https://staging.example.com");
  EXPECT_EQ(admit_api_endpoint("https://staging.example.com", "", yes), "https://staging.example.com");
  EXPECT_EQ(asked, 2);
  // An empty path reads as no confirmation.
  EXPECT_EQ(read_confirmed_origin(""), std::nullopt);
}

// With two arguments the cancel answer keeps the built-in address; a third argument puts that host
// in the cancel label and in the message instead.
TEST(EndpointQuestion, NamesTheHostAndOffersTheAddressInUseAsTheOtherAnswer) {
  const shell::DialogRequest q = endpoint_question("http://127.0.0.1:4100/api", "127.0.0.1:4100");
  EXPECT_EQ(q.kind, "confirm");
  EXPECT_EQ(q.ok_label, "Use 127.0.0.1:4100");
  EXPECT_EQ(q.cancel_label, "Keep the built-in address");
  EXPECT_NE(q.message.find("Use the service at 127.0.0.1:4100?"), std::string::npos) << q.message;
  EXPECT_NE(q.message.find("http://127.0.0.1:4100/api"), std::string::npos) << q.message;
  const shell::DialogRequest own = endpoint_question("https://planted.example", "planted.example", "own.example");
  EXPECT_EQ(own.cancel_label, "Keep own.example");
  EXPECT_NE(own.message.find("keep own.example;"), std::string::npos) << own.message;
}

}  // namespace
}  // namespace ostrel::app

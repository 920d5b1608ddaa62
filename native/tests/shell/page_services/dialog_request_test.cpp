/*
 * Checks that read_dialog_request turns an open request's JSON arguments into typed fields, and
 * that it refuses fields of the wrong type, a filter without extensions, an unknown kind and an
 * unknown operation.
 */
#include <gtest/gtest.h>

#include "shell/page_services/dialog_service.hpp"

using namespace ostrel::shell;
using nlohmann::json;

TEST(DialogRequest, ReadsThePagesArgumentsAndRefusesBadOnes) {
  auto open = read_dialog_request("open", json::parse(R"({"title":"Import","multiple":true,
      "filters":[{"name":"Audio","extensions":["mp3","wav"]}],"defaultPath":"/tmp"})"));
  ASSERT_TRUE(open.ok());
  EXPECT_TRUE(open->multiple);
  ASSERT_EQ(open->filters.size(), 1u);
  EXPECT_EQ(open->filters[0].extensions, (std::vector<std::string>{"mp3", "wav"}));
  EXPECT_EQ(open->default_path, "/tmp");

  // Each pair is an operation and its arguments; every one must be refused.
  const std::pair<const char*, const char*> bad[] = {
      {"open", R"({"filters":[{"name":"x"}]})"},
      {"open", R"({"filters":"mp3"})"},
      {"confirm", R"({"kind":"loud"})"},
      {"message", R"({"title":3})"},
      {"ask", R"({"okLabel":true})"},
      {"open", R"({"multiple":"yes"})"},
      {"rename", R"({})"},
  };
  for (const auto& [op, args] : bad) EXPECT_FALSE(read_dialog_request(op, json::parse(args)).ok()) << op << args;
}

/*
 * Tests three helpers that need no running shell: turning dropped URIs into local paths, picking
 * scheme URLs from command-line arguments, and reading and validating dialog arguments from a
 * page.
 */
#include <gtest/gtest.h>

#include "shell/deep_link.hpp"
#include "shell/dialog_service.hpp"
#include "shell/file_drop.hpp"

using namespace ostrel::shell;
using nlohmann::json;

TEST(FileDrop, KeepsOnlyLocalFilesAndUndoesEscapes) {
  // Only file URIs with an empty host survive, and percent escapes are decoded, including the
  // two-byte UTF-8 sequence %C3%A9.
  EXPECT_EQ(paths_from_uris({"file:///home/me/Meeting%20notes.mp3", "https://example.org/a.mp3",
                             "file:///tmp/caf%C3%A9.wav", "not a uri", "file://otherhost/x.mp3"}),
            (std::vector<std::string>{"/home/me/Meeting notes.mp3", "/tmp/café.wav"}));
}

TEST(DeepLink, PicksTheSchemesUrlsFromTheCommandLine) {
  // The scheme must match exactly in lower case, followed by a colon. Both "//" and opaque forms
  // pass, while "ostrelx", a bare "ostrel" and upper case are dropped.
  EXPECT_EQ(scheme_urls({"--automation", "ostrel://signin?idToken=x", "ostrelx://no", "ostrel", "OSTREL://case",
                         "ostrel:opaque"},
                        "ostrel"),
            (std::vector<std::string>{"ostrel://signin?idToken=x", "ostrel:opaque"}));
}

TEST(DialogRequest, ReadsThePagesArgumentsAndRefusesBadOnes) {
  auto open = read_dialog_request("open", json::parse(R"({"title":"Import","multiple":true,
      "filters":[{"name":"Audio","extensions":["mp3","wav"]}],"defaultPath":"/tmp"})"));
  ASSERT_TRUE(open.ok());
  EXPECT_TRUE(open->multiple);
  ASSERT_EQ(open->filters.size(), 1u);
  EXPECT_EQ(open->filters[0].extensions, (std::vector<std::string>{"mp3", "wav"}));
  EXPECT_EQ(open->default_path, "/tmp");

  // These cover a filter without extensions, filters that are not an array, an unknown kind,
  // wrongly typed fields and an unknown operation.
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

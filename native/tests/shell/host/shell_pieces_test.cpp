#include <gtest/gtest.h>

#include "shell/host/deep_link.hpp"
#include "shell/host/file_drop.hpp"

using namespace ostrel::shell;
using nlohmann::json;

TEST(FileDrop, KeepsOnlyLocalFilesAndUndoesEscapes) {
  EXPECT_EQ(paths_from_uris({"file:///home/me/Meeting%20notes.mp3", "https://example.org/a.mp3",
                             "file:///tmp/caf%C3%A9.wav", "not a uri", "file://otherhost/x.mp3"}),
            (std::vector<std::string>{"/home/me/Meeting notes.mp3", "/tmp/café.wav"}));
}

TEST(DeepLink, PicksTheSchemesUrlsFromTheCommandLine) {
  EXPECT_EQ(scheme_urls({"--automation", "ostrel://signin?idToken=x", "ostrelx://no", "ostrel", "OSTREL://case",
                         "ostrel:opaque"},
                        "ostrel"),
            (std::vector<std::string>{"ostrel://signin?idToken=x", "ostrel:opaque"}));
}

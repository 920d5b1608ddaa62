// The answer writer writes exactly what nlohmann's dump writes (compact,
// invalid UTF-8 replaced), for every kind of value and every awkward byte.
#include <gtest/gtest.h>

#include "shell/bridge/json_text.hpp"

namespace ostrel::shell {
namespace {

using nlohmann::json;

// Every control byte from 0x00 to 0x1F plus 0x7F, so the writer is compared with dump's escaping
// of each one.
std::string all_controls() {
  std::string s;
  for (int c = 0; c < 0x20; ++c) s += static_cast<char>(c);
  return s + "\x7F";
}

TEST(JsonText, WritesWhatDumpWrites) {
  const std::vector<json> values = {
      json("plain text, some of it long enough to be a run"),
      json("quotes \" and backslashes \\ and a slash /"),
      json(all_controls()),
      json("é € 😀 日本"),
      json(std::string("lone continuation \x80 here")),
      json(std::string("overlong \xC0\x80 pair")),
      json(std::string("cut \xE2\x82" "A short")),
      json(std::string("cut at the end \xE2\x82")),
      json(std::string("surrogate \xED\xA0\x80 and \xF4\x90\x80\x80 and \xF5 and \xFF")),
      json(std::string("\xF0\x9F\x98")),
      json(nullptr),
      json(true),
      json(false),
      json(0),
      json(-42),
      json(9007199254740993LL),
      json(18446744073709551615ULL),
      json(62.5),
      json(0.1),
      json(-1e-300),
      json::object(),
      json::array(),
      json{{"b", 1}, {"a", {1, "two", nullptr}}, {"key \"quoted\"\n", {{"nested", json::array()}}}},
      json::array({json::object(), json::array({json::array()}), "x"}),
  };
  for (const auto& v : values) {
    // ensure_ascii false and the replace handler are the form the writer must match. The failure
    // message dumps again with ensure_ascii true so that odd bytes print readably.
    EXPECT_EQ(to_json_text(v), v.dump(-1, ' ', false, json::error_handler_t::replace)) << v.dump(-1, ' ', true, json::error_handler_t::replace);
  }
}

TEST(JsonText, AnswersAreAlwaysValidJson) {
  std::string bytes;
  // All 256 byte values in one string, including bytes that can neither start nor continue UTF-8.
  // parse would throw if any of them reached the output unreplaced.
  for (int c = 0; c < 256; ++c) bytes += static_cast<char>(c);
  const json value{{"all bytes", bytes}, {"twice", bytes + bytes}};
  EXPECT_NO_THROW(json::parse(to_json_text(value)));
}

}  // namespace
}  // namespace ostrel::shell

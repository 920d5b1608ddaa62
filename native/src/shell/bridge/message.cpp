#include "shell/bridge/message.hpp"

#include <cstring>
#include <set>
#include <vector>

#include "platform/utf8.hpp"

namespace ostrel::shell {
namespace {

using nlohmann::json;

// Follows the parse to know where each key is. The parsed value keeps only
// the last of two equal keys in an object; a reader that must refuse such
// an object (a document read like a record) finds them here.
class KeyWatch {
 public:
  void on(json::parse_event_t event, const json& parsed) {
    switch (event) {
      case json::parse_event_t::object_start:
      case json::parse_event_t::array_start: {
        Frame frame;
        frame.array = event == json::parse_event_t::array_start;
        frames_.push_back(std::move(frame));
        break;
      }
      case json::parse_event_t::key: {
        Frame& f = frames_.back();
        f.key = parsed.get<std::string>();
        if (!f.keys.insert(f.key).second) duplicates_.push_back({pointer(frames_.size() - 1), f.key});
        break;
      }
      case json::parse_event_t::object_end:
      case json::parse_event_t::array_end:
        frames_.pop_back();
        value_done();
        break;
      case json::parse_event_t::value: value_done(); break;
    }
  }
  args::DuplicateKeys take() { return std::move(duplicates_); }

 private:
  struct Frame {
    bool array = false;
    std::size_t index = 0;
    std::string key;
    std::set<std::string> keys;
  };

  void value_done() {
    if (!frames_.empty() && frames_.back().array) ++frames_.back().index;
  }

  // The JSON pointer of the container at `depth`.
  std::string pointer(std::size_t depth) const {
    std::string out;
    for (std::size_t i = 0; i < depth; ++i) {
      out += '/';
      if (frames_[i].array) {
        out += std::to_string(frames_[i].index);
        continue;
      }
      for (char c : frames_[i].key) out += c == '~' ? "~0" : c == '/' ? "~1" : std::string(1, c);
    }
    return out;
  }

  std::vector<Frame> frames_;
  args::DuplicateKeys duplicates_;
};

// The bytes of the next `units` UTF-16 code units of `tail` (the page counts
// a text's length so); none when the tail is shorter or the count ends inside
// a character.
std::optional<std::size_t> bytes_of_units(std::string_view tail, std::size_t units) {
  std::size_t i = 0;
  while (units > 0) {
    if (i >= tail.size()) return std::nullopt;
    const auto c = static_cast<unsigned char>(tail[i]);
    if (c < 0x80) {
      ++i, --units;
      continue;
    }
    const std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
    const std::size_t weight = length == 4 ? 2 : 1;
    if (weight > units || i + length > tail.size()) return std::nullopt;
    i += length, units -= weight;
  }
  return i;
}

// Puts each text of the tail where the message's "tail" says: a list of
// [JSON pointer into args, length in UTF-16 code units], in the tail's order,
// each pointer naming a null that holds the text's place.
Result<void> place_tail(const json& places, std::string_view tail, json& args) {
  const std::string bad = "malformed message: the texts after it do not match its \"tail\"";
  if (!places.is_array()) return make_error(bad);
  for (const json& place : places) {
    if (!place.is_array() || place.size() != 2 || !place[0].is_string() || !place[1].is_number_unsigned())
      return make_error(bad);
    json* slot = nullptr;
    try {
      // A pointer that is not one, or names no place, throws.
      const json::json_pointer pointer(place[0].get<std::string>());
      if (!pointer.empty()) slot = &args.at(pointer);
    } catch (const json::exception&) {
    }
    if (!slot || !slot->is_null()) return make_error(bad);
    const auto bytes = bytes_of_units(tail, place[1].get<std::size_t>());
    if (!bytes) return make_error(bad);
    *slot = std::string(tail.substr(0, *bytes));
    tail.remove_prefix(*bytes);
  }
  if (!tail.empty()) return make_error(bad);
  return {};
}

}  // namespace

Result<PageMessage> parse_page_message(std::string_view whole) {
  // Long texts may follow the JSON after a record separator, which JSON text
  // never holds outside a string and JSON.stringify never leaves inside one.
  std::string_view text = whole;
  std::optional<std::string_view> tail;
  if (const void* mark = std::memchr(whole.data(), kTailSeparator, whole.size())) {
    const auto at = static_cast<std::size_t>(static_cast<const char*>(mark) - whole.data());
    text = whole.substr(0, at);
    tail = whole.substr(at + 1);
  }
  // Anything nested deeper than the limit is cut off while parsing, so such a
  // message is refused whole rather than answered with parts missing.
  bool too_deep = false;
  KeyWatch keys;
  auto watch = [&](int depth, json::parse_event_t event, json& parsed) {
    if (depth > kMaxMessageDepth) {
      too_deep = true;
      return false;
    }
    keys.on(event, parsed);
    return true;
  };
  json message = json::parse(text, watch, false);
  if (too_deep) return make_error("malformed message: nested deeper than " + std::to_string(kMaxMessageDepth));
  if (message.is_discarded() || !message.is_object() || !message.contains("cmd") || !message["cmd"].is_string()) {
    return make_error("malformed message: expected a JSON object with \"cmd\" and \"args\"");
  }
  PageMessage out;
  out.cmd = message["cmd"].get<std::string>();
  // Moved out, not copied: the arguments may carry whole transcripts.
  if (auto args = message.find("args"); args != message.end()) out.args = std::move(*args);
  if (out.args.is_null()) out.args = json::object();
  if (!out.args.is_object()) return make_error("malformed message: \"args\" must be an object");
  out.duplicates = args::duplicates_below(keys.take(), "/args");
  const auto places = message.find("tail");
  if (tail || places != message.end()) {
    if (!tail || places == message.end())
      return make_error("malformed message: expected a JSON object with \"cmd\" and \"args\"");
    // Inside a string the parse would refuse bytes that are not UTF-8; so here.
    if (!platform::is_valid_utf8(*tail)) return make_error("malformed message: the texts after it are not UTF-8");
    OSTREL_TRY(place_tail(*places, *tail, out.args));
  }
  return out;
}

}  // namespace ostrel::shell

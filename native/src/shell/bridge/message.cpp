#include "shell/bridge/message.hpp"

#include <set>
#include <vector>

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

}  // namespace

Result<PageMessage> parse_page_message(std::string_view text) {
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
  return out;
}

}  // namespace ostrel::shell

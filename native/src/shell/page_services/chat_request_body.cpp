/*
 * Checks a page's chat body with a SAX pass that builds nothing. Only when the top object has a
 * store or metadata key does it parse the body fully, erase metadata and set store to false.
 * Nested keys with those names are ignored, because StoringAsked looks only at depth 1.
 */
#include "shell/page_services/chat_request_body.hpp"

#include <nlohmann/json.hpp>

namespace ostrel::shell {
namespace {

using nlohmann::json;

// Reads the request without building it, noting only whether the object at
// its top asks for storing.
class StoringAsked final : public nlohmann::json_sax<json> {
 public:
  bool object = false;  // the top is an object
  bool asks = false;

  // Every value callback returns top_is_object, so a bare top-level scalar stops the pass, and
  // sax_parse then returns false.
  bool null() override { return top_is_object(); }
  bool boolean(bool) override { return top_is_object(); }
  bool number_integer(number_integer_t) override { return top_is_object(); }
  bool number_unsigned(number_unsigned_t) override { return top_is_object(); }
  bool number_float(number_float_t, const string_t&) override { return top_is_object(); }
  bool string(string_t&) override { return top_is_object(); }
  bool binary(binary_t&) override { return top_is_object(); }
  bool start_object(std::size_t) override {
    if (depth_++ == 0) object = true;
    return true;
  }
  bool end_object() override {
    --depth_;
    return true;
  }
  // A top-level array stops the pass the same way, because no object has been seen yet.
  bool start_array(std::size_t) override {
    ++depth_;
    return top_is_object();
  }
  bool end_array() override {
    --depth_;
    return true;
  }
  bool key(string_t& name) override {
    // Depth 1 holds only the top object's keys: {"store":true} asks, while
    // {"messages":[{"store":1}]} does not.
    if (depth_ == 1 && (name == "store" || name == "metadata")) asks = true;
    return true;
  }
  // Returning false makes sax_parse return false instead of throwing.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  bool top_is_object() const { return object; }
  int depth_ = 0;
};

}  // namespace

Result<std::string> unstored_chat_request(std::string body) {
  StoringAsked reader;
  const bool read = json::sax_parse(body, &reader);
  if (!read || !reader.object) return make_error("a chat request is one JSON object");
  // Returned unchanged, so the body goes out byte for byte.
  if (!reader.asks) return body;
  // Parsed without exceptions; a failed parse yields a discarded value, which is not an object.
  json request = json::parse(body, nullptr, false);
  if (!request.is_object()) return make_error("a chat request is one JSON object");
  request.erase("metadata");
  request["store"] = false;
  // Any json::exception from dump is reported as the same error as a malformed body.
  try {
    return request.dump();
  } catch (const json::exception&) {
    return make_error("a chat request is one JSON object");
  }
}

}  // namespace ostrel::shell

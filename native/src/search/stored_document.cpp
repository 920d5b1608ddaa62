#include "search/stored_document.hpp"

#include "platform/utf8.hpp"
#include "search/schema.hpp"
#include "search/varint.hpp"

namespace ostrel::search {
namespace {

constexpr char kFormat = '\x01';

void put_text(std::string& out, const std::string& text) {
  if (platform::is_valid_utf8(text)) {
    put_varint(out, text.size());
    out += text;
    return;
  }
  const std::string repaired =
      nlohmann::json::parse(nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace))
          .get<std::string>();
  put_varint(out, repaired.size());
  out += repaired;
}

bool get_text(std::string_view data, std::size_t& at, std::string_view& text) {
  std::uint64_t size = 0;
  if (!get_varint(data, at, size) || size > data.size() - at) return false;
  text = data.substr(at, size);
  at += size;
  return true;
}

}  // namespace

std::string encode_stored(const TranscriptDocument& doc) {
  std::string out(1, kFormat);
  std::size_t total = 0;
  for (const auto* v : doc.values()) total += v->size() + 3;
  out.reserve(total + 1);
  for (const auto* v : doc.values()) put_text(out, *v);
  return out;
}

Result<nlohmann::json> stored_search_result(std::string_view data) {
  if (data.empty() || data[0] != kFormat) return make_error("unreadable stored document");
  nlohmann::json out = nlohmann::json::object();  // keys sort alphabetically
  std::size_t at = 1;
  for (const auto& field : kFields) {
    std::string_view text;
    if (!get_text(data, at, text)) return make_error("unreadable stored document");
    nlohmann::json list = nlohmann::json::array();
    list.push_back(std::string(text));
    out[std::string(field.name)] = std::move(list);
  }
  return out;
}

std::optional<std::string_view> stored_id(std::string_view data) {
  if (data.empty() || data[0] != kFormat) return std::nullopt;
  std::size_t at = 1;
  std::string_view id;
  if (!get_text(data, at, id)) return std::nullopt;
  return id;
}

}  // namespace ostrel::search

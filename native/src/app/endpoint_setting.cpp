/*
 * Reads one text member from a JSON file, and through it the api-endpoint setting in the data
 * directory's settings file.
 */
#include "app/endpoint_setting.hpp"

#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

namespace ostrel::app {

std::optional<std::string> read_text_member(const std::filesystem::path& file, const std::string& key) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  // Parsing without exceptions turns malformed text into a discarded value, which is not an
  // object, so such a file gives nullopt.
  auto object = nlohmann::json::parse(text.str(), nullptr, false);
  if (!object.is_object()) return std::nullopt;
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::string read_api_endpoint_setting(const std::filesystem::path& data_dir) {
  // An empty data directory gives an empty setting rather than a path relative to the working
  // directory.
  if (data_dir.empty()) return "";
  return read_text_member(data_dir / ".settings.dat", "api-endpoint").value_or("");
}

}  // namespace ostrel::app

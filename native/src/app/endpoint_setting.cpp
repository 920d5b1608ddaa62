#include "app/endpoint_setting.hpp"

#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

namespace ostrel::app {

std::string read_api_endpoint_setting(const std::filesystem::path& data_dir) {
  if (data_dir.empty()) return "";
  std::ifstream in(data_dir / ".settings.dat", std::ios::binary);
  if (!in) return "";
  std::ostringstream text;
  text << in.rdbuf();
  auto settings = nlohmann::json::parse(text.str(), nullptr, false);
  if (!settings.is_object()) return "";
  auto it = settings.find("api-endpoint");
  return it != settings.end() && it->is_string() ? it->get<std::string>() : "";
}

}  // namespace ostrel::app

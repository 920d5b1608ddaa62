#pragma once
// The `api-endpoint` setting as the settings file holds it at start; the page
// may have written it, so start-up admits it (endpoint_admission.hpp) before
// the policy or the page use it.
#include <filesystem>
#include <optional>
#include <string>

namespace ostrel::app {

// The text of "api-endpoint" in `<data_dir>/.settings.dat`; empty when the
// file, the key or a text value is missing, or the file is not a JSON object.
std::string read_api_endpoint_setting(const std::filesystem::path& data_dir);

// The text under `key` in the JSON object `file` holds; nullopt when the
// file, the key or a text value is missing, or the file is not a JSON object.
std::optional<std::string> read_text_member(const std::filesystem::path& file, const std::string& key);

}  // namespace ostrel::app

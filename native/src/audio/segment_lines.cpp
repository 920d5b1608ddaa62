#include "audio/segment_lines.hpp"

namespace ostrel::audio {

std::string segment_line(std::int64_t start, std::int64_t end, std::string_view text) {
  std::string line = "[" + std::to_string(start) + " - " + std::to_string(end) + "]: ";
  line.append(text);
  return line;
}

nlohmann::json custom_response(const std::vector<std::string>& lines) {
  // nlohmann::json keeps keys sorted, which is already the answer's order.
  return nlohmann::json{{"message", "Done"}, {"transcriptions", lines}};
}

}  // namespace ostrel::audio

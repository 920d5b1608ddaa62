#pragma once
// `SegmentLine` texts and the `CustomResponse` answer of `transcribe`.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace ostrel::audio {

// "[" start " - " end "]: " text; times in units of 10 ms.
std::string segment_line(std::int64_t start, std::int64_t end, std::string_view text);

// {"message":"Done","transcriptions":[...]}, keys in that order.
nlohmann::json custom_response(const std::vector<std::string>& lines);

}  // namespace ostrel::audio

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

// The text with every byte sequence that is not valid UTF-8 replaced by
// U+FFFD: the engine can cut a segment inside a character, and the answer
// must stay valid JSON.
std::string valid_utf8(std::string_view text);

// {"message":"Done","transcriptions":[...]}, keys in that order.
nlohmann::json custom_response(const std::vector<std::string>& lines);

}  // namespace ostrel::audio

#pragma once
// An answer that reaches the page as the given text itself instead of JSON
// text: the caller on the page reads it in a format agreed with the service
// (the SQL service's packed rows). The text must be valid UTF-8.
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace ostrel::shell {

constexpr std::uint8_t kRawTextSubtype = 0x72;

inline nlohmann::json raw_text_answer(nlohmann::json::binary_t::container_type bytes) {
  return nlohmann::json::binary(std::move(bytes), kRawTextSubtype);
}

// The text of a raw answer, or null for an ordinary JSON answer.
inline const nlohmann::json::binary_t* raw_text_of(const nlohmann::json& answer) {
  if (!answer.is_binary()) return nullptr;
  const auto& bytes = answer.get_binary();
  return bytes.has_subtype() && bytes.subtype() == kRawTextSubtype ? &bytes : nullptr;
}

}  // namespace ostrel::shell

/*
 * Helpers that read typed values from a call's JSON arguments. The required readers return an
 * error that names the key and the expected type. The optional readers return false or nullopt for
 * anything absent or mistyped and never an error. Arguments that are not an object count as
 * missing everywhere.
 */
#pragma once
// Reading a service call's JSON arguments with clear errors for bad input.
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.hpp"

namespace ostrel::shell {

inline ostrel::Result<std::string> string_arg(const nlohmann::json& args, const char* key) {
  if (!args.is_object() || !args.contains(key) || !args[key].is_string())
    return make_error(std::string("missing or invalid argument `") + key + "`: expected a string");
  return args[key].get<std::string>();
}

inline ostrel::Result<const nlohmann::json*> array_arg(const nlohmann::json& args, const char* key) {
  if (!args.is_object() || !args.contains(key) || !args[key].is_array())
    return make_error(std::string("missing or invalid argument `") + key + "`: expected an array");
  // The pointer points into args, so it stays valid only while args lives and is not changed.
  return &args[key];
}

inline ostrel::Result<std::vector<std::string>> string_list_arg(const nlohmann::json& args, const char* key) {
  const nlohmann::json* list = OSTREL_TRY(array_arg(args, key));
  std::vector<std::string> out;
  out.reserve(list->size());
  for (const auto& item : *list) {
    // One entry of another type fails the whole list; for example ["a", 1] gives an error.
    if (!item.is_string()) return make_error(std::string("every entry of `") + key + "` must be a string");
    out.push_back(item.get<std::string>());
  }
  return out;
}

// An optional flag; anything but true reads as false.
inline bool flag_arg(const nlohmann::json& args, const char* key) {
  // The string "true" or the number 1 reads as false.
  return args.is_object() && args.contains(key) && args[key].is_boolean() && args[key].get<bool>();
}

// An optional flag inside args.options (for example options.recursive).
inline bool option_flag(const nlohmann::json& args, const char* key) {
  if (!args.is_object() || !args.contains("options") || !args["options"].is_object()) return false;
  const auto& options = args["options"];
  // An options value that is not an object, or an options.recursive of "yes", reads false.
  return options.contains(key) && options[key].is_boolean() && options[key].get<bool>();
}

inline std::optional<std::string> optional_string(const nlohmann::json& args, const char* key) {
  // A present empty string is returned as a value, distinct from nullopt.
  if (!args.is_object() || !args.contains(key) || !args[key].is_string()) return std::nullopt;
  return args[key].get<std::string>();
}

}  // namespace ostrel::shell

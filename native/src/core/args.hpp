#pragma once
// Readers of command arguments. Each answers the value or the reason it
// cannot be read, worded like a JSON reader's own messages.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.hpp"

namespace ostrel::args {

// A key that the page's JSON text gave twice in one object; the parsed value
// keeps only the last. `object` is the JSON pointer of that object.
struct DuplicateKey {
  std::string object;
  std::string key;
  bool operator==(const DuplicateKey&) const = default;
};
using DuplicateKeys = std::vector<DuplicateKey>;

// A call's arguments once the page's text is read, and the reader that
// reads them: a large call's text is read on the worker that runs it, not
// on the thread that delivers the page's messages.
struct CallArgs {
  nlohmann::json values;  // always an object
  DuplicateKeys duplicates;
};
using CallArgsReader = std::function<Result<CallArgs>()>;

// The duplicates inside the value at `pointer`, with pointers relative to it.
DuplicateKeys duplicates_below(const DuplicateKeys& all, const std::string& pointer);

// "invalid args `key` for command `cmd`: reason"
std::string arg_error(const std::string& command, const std::string& key, const std::string& reason);
std::string missing_key_reason(const std::string& command, const std::string& key);
// "string \"x\"", "integer `3`", "floating point `2.5`", "boolean `true`", "null", "map", "sequence"
std::string describe(const nlohmann::json& v);

Result<std::string> read_string(const nlohmann::json& v);
Result<float> read_f32(const nlohmann::json& v);
Result<std::uint64_t> read_u64(const nlohmann::json& v);
Result<std::uint32_t> read_u32(const nlohmann::json& v);
Result<std::uint16_t> read_u16(const nlohmann::json& v);
Result<std::vector<std::string>> read_string_list(const nlohmann::json& v);
Result<std::map<std::string, std::string>> read_string_map(const nlohmann::json& v);

// Looks a key up in the argument object: null pointer when absent.
const nlohmann::json* find(const nlohmann::json& object, const std::string& key);

// The arguments of one call. Every failure is the whole argument error text
// ("invalid args `key` for command `cmd`: reason").
class ArgReader {
 public:
  ArgReader(std::string command, const nlohmann::json& args) : command_(std::move(command)), args_(args) {}

  // A key that must be present, read by `read` (a json -> Result<T> function).
  template <class Read>
  auto required(const std::string& key, Read read) const -> decltype(read(std::declval<const nlohmann::json&>())) {
    const nlohmann::json* v = find(args_, key);
    if (!v) return make_error(arg_error(command_, key, missing_key_reason(command_, key)));
    auto r = read(*v);
    if (!r) return make_error(arg_error(command_, key, r.error()));
    return r;
  }

  // A key that may be missing or null (absent); a present value of the
  // wrong type still fails.
  template <class Read>
  auto optional(const std::string& key, Read read) const
      -> Result<std::optional<std::decay_t<decltype(*read(std::declval<const nlohmann::json&>()))>>> {
    using T = std::decay_t<decltype(*read(std::declval<const nlohmann::json&>()))>;
    const nlohmann::json* v = find(args_, key);
    if (!v || v->is_null()) return std::optional<T>();
    auto r = read(*v);
    if (!r) return make_error(arg_error(command_, key, r.error()));
    return std::optional<T>(std::move(r).value());
  }

  const std::string& command() const { return command_; }

 private:
  std::string command_;
  const nlohmann::json& args_;
};

}  // namespace ostrel::args

/*
 * Turns the server's source list into the microphone list and back. input_devices drops output
 * monitors and gives each remaining source a display name no other entry has. devices_json sends
 * those names to the application. find_device maps a chosen name back to its entry, whose source
 * name is what gets opened.
 */
#include "recorder/device_names.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <set>

namespace ostrel::recorder {

std::vector<InputDevice> input_devices(const std::vector<SourceEntry>& sources) {
  std::vector<InputDevice> devices;
  std::set<std::string> taken;
  for (const auto& s : sources) {
    if (s.monitor) continue;
    const std::string base = s.description.empty() ? s.name : s.description;
    std::string name = base;
    // If two sources are both described "USB Mic", the second becomes "USB Mic (2)"; if some
    // source is already literally named "USB Mic (2)", the suffix moves on to " (3)".
    for (int n = 2; taken.count(name); ++n) name = base + " (" + std::to_string(n) + ")";
    taken.insert(name);
    devices.push_back({name, s.name});
  }
  return devices;
}

std::string devices_json(const std::vector<InputDevice>& devices) {
  auto list = nlohmann::json::array();
  for (const auto& d : devices) list.push_back({{"localizedName", d.display_name}});
  // Names come from drivers: a broken byte must not cost the whole list.
  return list.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

const InputDevice* find_device(const std::vector<InputDevice>& devices, std::string_view display_name) {
  auto it = std::find_if(devices.begin(), devices.end(), [&](const InputDevice& d) { return d.display_name == display_name; });
  return it == devices.end() ? nullptr : &*it;
}

}  // namespace ostrel::recorder

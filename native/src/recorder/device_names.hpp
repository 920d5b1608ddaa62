#pragma once
// The microphones a user can pick: every capture source of the sound server
// except the monitors of outputs, each under a display name of its own.
#include <string>
#include <string_view>
#include <vector>

namespace ostrel::recorder {

struct SourceEntry {
  std::string name;         // the server's name, used to open it
  std::string description;  // what the user sees
  bool monitor = false;     // the monitor of an output: system audio, not a microphone
};

struct InputDevice {
  std::string display_name;
  std::string source_name;
};

// In the server's order; a repeated description gets " (2)", " (3)", ...
std::vector<InputDevice> input_devices(const std::vector<SourceEntry>& sources);

// One JSON line: [{"localizedName": ...}, ...]
std::string devices_json(const std::vector<InputDevice>& devices);

const InputDevice* find_device(const std::vector<InputDevice>& devices, std::string_view display_name);

}  // namespace ostrel::recorder

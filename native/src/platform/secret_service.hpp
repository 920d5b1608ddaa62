#pragma once
// The one client of the desktop's Secret Service (libsecret). Entries are
// items with the attributes service = the application identifier and
// account = the entry's name, stored under a schema; each caller names its
// schema, and only items of that schema are found, replaced or removed (so
// the page's entries can never stand in for the log service's token).
// secret-tool reaches an entry by giving the schema as the attribute
// xdg:schema.
//
// Rules: the session bus is the one DBUS_SESSION_BUS_ADDRESS names; without
// it nothing is called, since libsecret would otherwise guess by launching a
// bus of its own (and a keyring prompt with it). A locked keyring is never
// unlocked (that needs a prompt): it is reported. Every error text is the
// reason the store could not be used.
#include <optional>
#include <string>

#include "base/result.hpp"

namespace ostrel::platform {

// True when the environment names a session bus.
bool session_bus_named();

// The entry's bytes, or none when there is no such entry.
Result<std::optional<std::string>> read_secret(const std::string& schema, const std::string& account);
// Creates or replaces the entry in the default keyring; where there is none,
// the Secret Service is asked to make it (through its own prompt).
Result<void> store_secret(const std::string& schema, const std::string& account, const std::string& value);
// Removes every item of the entry; an absent entry is no error.
Result<void> delete_secret(const std::string& schema, const std::string& account);

}  // namespace ostrel::platform

#pragma once
// Which address of the maker's service a run uses. The page can write the
// `api-endpoint` setting, and the app sends the user's sign-in to that
// address at every start; so a setting on another origin than the built-in
// one is used only once the user has said yes to it, in a question the shell
// asks at start, before any page is loaded. The yes is kept in the
// configuration directory, where no page service writes.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "base/result.hpp"
#include "shell/page_services/dialog_service.hpp"

namespace ostrel::app {

// `<config_dir>/service-address.json`, holding {"confirmed-origin": origin,
// "endpoint-in-use": address}: the origin the user said yes to last, and the
// address the last start used by the user's own choice (none: the built-in).
std::filesystem::path endpoint_confirmation_path(const std::filesystem::path& config_dir);
struct EndpointRecord {
  std::optional<std::string> confirmed_origin;
  std::string in_use;  // empty: the built-in address
};
// What the record holds; a missing or unreadable record holds nothing. An
// address in use that is on neither the built-in nor the confirmed origin
// counts as none.
EndpointRecord read_endpoint_record(const std::filesystem::path& config_dir);
Result<void> write_endpoint_record(const std::filesystem::path& config_dir, const EndpointRecord& record);
// The origin the user confirmed last; nullopt without a readable record.
std::optional<std::string> read_confirmed_origin(const std::filesystem::path& config_dir);

// Asks the user whether to use `endpoint`, whose host is `host`, or keep the
// address in use, whose host is `kept_host` (empty: the built-in one); true
// for yes.
using AskEndpoint =
    std::function<bool(const std::string& endpoint, const std::string& host, const std::string& kept_host)>;

// The address this run uses, empty for the built-in one. An empty setting
// gives the built-in one; a setting on the built-in origin or on the
// confirmed one is used as it is; for any other the user is asked. Yes
// records its origin and uses it; no keeps the address in use before (the
// one the user confirmed, else the built-in one) for this run and leaves the
// setting alone, so the next start asks again. A setting that is no http(s)
// address keeps the address in use too. `config_dir` empty (no home): asked
// every time, nothing recorded.
std::string admit_api_endpoint(const std::string& setting, const std::filesystem::path& config_dir,
                               const AskEndpoint& ask);

// The question: it names the host, and saying no, which keeps `kept_host`
// (empty: the built-in address), is the safe answer.
shell::DialogRequest endpoint_question(const std::string& endpoint, const std::string& host,
                                       const std::string& kept_host = "");

// `ask` through a dialog provider, before the event loop runs.
AskEndpoint ask_with(shell::DialogProvider& provider);
// `ask` for a run an automation session drives with no answers to give: its
// session exists only once the window does, so a question before it is one
// nobody can see or answer, and the start would wait on it for ever. It gets
// the safe answer, no, and the log says so.
AskEndpoint decline_unasked();

}  // namespace ostrel::app

#pragma once
// What a link the page asks the desktop to open must not be: a link to one of
// the app's own loopback servers (a file served there would run in a browser
// outside the app's policy), or a link carrying one of the stored keys.
#include <string>
#include <vector>

#include "shell/contract/service.hpp"

namespace ostrel::shell {

// True when the http(s) `url`, on any host spelling, names a port of the
// app's own loopback servers.
bool names_local_server(const std::string& url, const LocalServers& servers);

// True when `url`, as sent or percent-decoded (a few times over), holds one
// of `secrets`. Values too short to tell apart from ordinary text are skipped.
bool carries_secret(const std::string& url, const std::vector<std::string>& secrets);

}  // namespace ostrel::shell

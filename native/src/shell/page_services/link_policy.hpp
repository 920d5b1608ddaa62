#pragma once
// What a link the page asks the desktop to open must not be: a link to one of
// the app's own loopback servers (a file served there would run in a browser
// outside the app's policy), a link carrying one of the stored keys, or one
// that browsers and curl could read differently (a backslash, which browsers
// take for a slash; a web link curl cannot parse). The checks look at the
// link as sent and at every step of undoing its percent-encoding.
#include <optional>
#include <string>
#include <vector>

#include "shell/contract/service.hpp"
#include "shell/page_services/dialog_service.hpp"

namespace ostrel::shell {

// Rounds of percent-decoding after which a link must have settled.
inline constexpr int kMaxDecodingRounds = 8;

// The link as sent, then decoded once, twice, ... up to the first form that
// decoding no longer changes; none when it has not settled within
// kMaxDecodingRounds rounds.
std::optional<std::vector<std::string>> decoded_forms(const std::string& url);

// Why the desktop must not open the link whose `forms` these are (the first
// is the link as sent), leaving the stored keys aside; none when it may.
std::optional<std::string> refuse_link(const std::vector<std::string>& forms, const LocalServers& servers);

// True when the http(s) `url`, on any host spelling, names a port of the
// app's own loopback servers.
bool names_local_server(const std::string& url, const LocalServers& servers);

// True when one of `forms` holds one of `secrets`. Values too short to tell
// apart from ordinary text are skipped.
bool carries_secret(const std::vector<std::string>& forms, const std::vector<std::string>& secrets);

// Where a link leads, lower-cased: a web link's host, a mail link's first
// address's domain. Empty when none can be read.
std::string link_host(const std::string& url);

// The question before a link nobody clicked opens: it names the host (the
// end of a long one, where its owner's name is), and Cancel is the default.
DialogRequest link_question(const std::string& url, const std::string& host);

}  // namespace ostrel::shell

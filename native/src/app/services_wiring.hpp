#pragma once
// The shell services, registered in start-up order.
#include <map>
#include <memory>
#include <string>

#include "shell/host/app.hpp"
#include "shell/page_services/deep_link_service.hpp"
#include "shell/page_services/dialog_service.hpp"

namespace ostrel::app {

// What start-up decided before the services are made.
struct ServiceChoices {
  // The page's dialogs and the shell's own questions.
  std::shared_ptr<shell::DialogProvider> dialogs;
  // The admitted maker's service address; empty: the built-in one.
  std::string api_endpoint;
  // Loopback stand-ins an automation run names, by service.
  std::map<std::string, std::string> stand_ins;
};

// GTK's dialogs, or in an automation run with OSTREL_DIALOG_ANSWERS answers
// read from that file.
std::shared_ptr<shell::DialogProvider> make_dialog_provider(bool automation);
// True when dialogs are answered from that file.
bool dialogs_scripted(bool automation);

// Deep links, process, OS information, notifications, HTTP, dialogs, shell and
// companion programs, file system.
void add_services_before_commands(shell::AppBuilder& builder, std::unique_ptr<shell::DeepLinkService> deep_link,
                                  const ServiceChoices& choices);
void add_store_service(shell::AppBuilder& builder);
// An automation run may shorten the time one SQL call may run
// (OSTREL_SQL_TIME_LIMIT_MS), so a test of the limit need not wait it out.
void add_sql_service(shell::AppBuilder& builder, bool automation);

}  // namespace ostrel::app

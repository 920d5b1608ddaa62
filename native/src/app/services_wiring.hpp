#pragma once
// The shell services, registered in start-up order.
#include <memory>

#include "shell/host/app.hpp"
#include "shell/page_services/deep_link_service.hpp"

namespace ostrel::app {

// Deep links, process, OS information, notifications, HTTP, dialogs, shell and
// companion programs, file system.
void add_services_before_commands(shell::AppBuilder& builder, std::unique_ptr<shell::DeepLinkService> deep_link,
                                  bool automation);
void add_store_service(shell::AppBuilder& builder);
// An automation run may shorten the time one SQL call may run
// (OSTREL_SQL_TIME_LIMIT_MS), so a test of the limit need not wait it out.
void add_sql_service(shell::AppBuilder& builder, bool automation);

}  // namespace ostrel::app

#pragma once
// The shell services, registered in start-up order.
#include <memory>

#include "shell/app.hpp"
#include "shell/deep_link.hpp"
#include "shell/paths.hpp"

namespace ostrel::app {

// Deep links, process, OS information, notifications, HTTP, dialogs, shell and
// companion programs, file system.
void add_services_before_state(shell::AppBuilder& builder, std::unique_ptr<shell::DeepLinkService> deep_link,
                               bool automation);
void add_store_service(shell::AppBuilder& builder, const shell::AppPaths& paths);
void add_sql_service(shell::AppBuilder& builder, const shell::AppPaths& paths);

}  // namespace ostrel::app

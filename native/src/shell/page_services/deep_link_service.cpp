#include "shell/page_services/deep_link_service.hpp"

namespace ostrel::shell {

void DeepLinkService::set_current(std::vector<std::string> urls) {
  std::lock_guard lock(m_);
  current_ = std::move(urls);
}

void DeepLinkService::call(const std::string& operation, const nlohmann::json&, const CallContext&, Reply reply) {
  if (operation != "get_current") return reply(make_error("unknown deep-link operation: " + operation));
  std::lock_guard lock(m_);
  reply(current_ ? nlohmann::json(*current_) : nlohmann::json(nullptr));
}

}  // namespace ostrel::shell

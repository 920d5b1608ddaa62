/*
 * Holds launch URLs until the page asks for them, then passes later ones straight on. Until the
 * page's first take_waiting, or while no deliver callback is attached, arrived stores URLs,
 * keeping only the newest kMaxWaiting. After that it hands them to deliver. raise is called on
 * every arrival, if one is attached.
 */
#include "shell/page_services/deep_link_service.hpp"

#include <iterator>
#include <utility>

namespace ostrel::shell {

void LaunchLinks::arrived(std::vector<std::string> urls) {
  // The callbacks are copied under the lock and called after it is released, so they may call back
  // into LaunchLinks.
  std::function<void()> raise;
  Deliver deliver;
  {
    std::lock_guard lock(m_);
    raise = raise_;
    if (page_listens_ && deliver_) {
      deliver = deliver_;
    } else {
      waiting_.insert(waiting_.end(), std::make_move_iterator(urls.begin()), std::make_move_iterator(urls.end()));
      // Drops the oldest entries: with kMaxWaiting at 3 and five waiting, the last three remain.
      if (waiting_.size() > kMaxWaiting) waiting_.erase(waiting_.begin(), waiting_.end() - kMaxWaiting);
    }
  }
  if (raise) raise();
  // An empty list still raises, but nothing is delivered.
  if (deliver && !urls.empty()) deliver(urls);
}

void LaunchLinks::attach(std::function<void()> raise, Deliver deliver) {
  std::lock_guard lock(m_);
  raise_ = std::move(raise);
  deliver_ = std::move(deliver);
}

std::optional<std::vector<std::string>> LaunchLinks::take_waiting() {
  std::lock_guard lock(m_);
  // From here on, arrived delivers directly once a deliver callback is attached.
  page_listens_ = true;
  if (waiting_.empty()) return std::nullopt;
  return std::exchange(waiting_, {});
}

void DeepLinkService::call(const std::string& operation, const nlohmann::json&, const CallContext&, Reply reply) {
  if (operation != "get_current") return reply(make_error("unknown deep-link operation: " + operation));
  auto waiting = links_->take_waiting();
  // nullopt, meaning nothing waiting, becomes a JSON null reply; otherwise the reply is an array
  // of the URLs.
  reply(waiting ? nlohmann::json(*waiting) : nlohmann::json(nullptr));
}

}  // namespace ostrel::shell

#pragma once
// Tells the page where the media player streams a file from (see
// media_server.hpp): "stream_url {path}" answers the loopback URL of a file
// the asset scope serves.
#include <filesystem>

#include "shell/contract/service.hpp"
#include "shell/host/media_server.hpp"

namespace ostrel::shell {

class MediaService final : public Service {
 public:
  // `server` may be null when it could not start; every call then fails.
  MediaService(const MediaServer* server, std::filesystem::path cache_dir, const RuntimeAllowances& allowances)
      : server_(server), cache_(std::move(cache_dir)), allowances_(allowances) {}
  std::string name() const override { return "media"; }
  void call(const std::string& operation, const nlohmann::json& args, const CallContext& ctx, Reply reply) override;

 private:
  const MediaServer* server_;
  std::filesystem::path cache_;
  const RuntimeAllowances& allowances_;
};

}  // namespace ostrel::shell

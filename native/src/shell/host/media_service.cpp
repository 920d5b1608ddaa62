#include "shell/host/media_service.hpp"

#include "shell/page_services/call_args.hpp"

namespace ostrel::shell {

void MediaService::call(const std::string& op, const nlohmann::json& args, const CallContext&, Reply reply) {
  if (op != "stream_url") return reply(make_error("unknown media operation: " + op));
  auto path = string_arg(args, "path");
  if (!path) return reply(make_error(path.error()));
  if (!server_) return reply(make_error("streaming media is not available in this run"));
  // The same answer the server would give, without reading the file.
  AssetResponse answer = answer_asset_request(*path, cache_, allowances_, std::nullopt);
  if (answer.status == 200 && !is_playable_type(answer.content_type)) answer.status = 403;
  switch (answer.status) {
    case 200: return reply(nlohmann::json(server_->url_for(*path)));
    case 403: return reply(make_error("not allowed: " + *path));
    default: return reply(make_error("no such file: " + *path));
  }
}

}  // namespace ostrel::shell

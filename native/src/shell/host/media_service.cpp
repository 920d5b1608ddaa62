/*
 * Answers the page's media calls by checking a path against the asset scope, looking at the file
 * on disk, and reporting its state or a streaming URL from the media server. look_at_media_file
 * resolves the real path first and touches the file only when the scope allows that real path, so
 * NotAllowed is reported without any stat or open. call checks the operation, reads "path", and
 * handles "forget" before any look at the file.
 */
#include "shell/host/media_service.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "base/unique_fd.hpp"
#include "platform/real_path.hpp"
#include "shell/host/asset_response.hpp"
#include "shell/page_services/call_args.hpp"

namespace ostrel::shell {

const char* media_file_state_name(MediaFileState state) {
  switch (state) {
    case MediaFileState::Readable: return "readable";
    case MediaFileState::Missing: return "missing";
    case MediaFileState::Unreadable: return "unreadable";
    // NotAllowed, and any value outside the enum, fall through to "not allowed".
    case MediaFileState::NotAllowed: break;
  }
  return "not allowed";
}

MediaFileLook look_at_media_file(const std::string& path, const std::filesystem::path& cache_dir,
                                 const RuntimeAllowances& allowances) {
  MediaFileLook look;
  auto real = platform::resolve_real_path(path);
  // A path that does not resolve, or whose real path lies outside the scope, stays NotAllowed with
  // an empty real path.
  if (!real || !asset_scope_allows(*real, cache_dir, allowances)) return look;
  look.real = std::move(*real);
  struct stat st {};
  if (::stat(look.real.c_str(), &st) != 0) {
    // A folder on the way that may not be entered hides the file; it is not gone.
    look.state = errno == ENOENT || errno == ENOTDIR ? MediaFileState::Missing : MediaFileState::Unreadable;
    return look;
  }
  // A folder, device or other non-regular file is reported as missing.
  if (!S_ISREG(st.st_mode)) {
    look.state = MediaFileState::Missing;
    return look;
  }
  // Opened as the player and the converter would; a regular file never blocks.
  UniqueFd fd(::open(look.real.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
  look.state = fd.get() >= 0 ? MediaFileState::Readable : MediaFileState::Unreadable;
  return look;
}

void MediaService::call(const std::string& op, const nlohmann::json& args, const CallContext&, Reply reply) {
  if (op != "stream_url" && op != "file_state" && op != "forget")
    return reply(make_error("unknown media operation: " + op));
  auto path = string_arg(args, "path");
  if (!path) return reply(make_error(path.error()));
  if (op == "forget") {
    allowances_.forget_recorded_file(*path);
    return reply(nlohmann::json(nullptr));
  }
  MediaFileLook look = look_at_media_file(*path, cache_, allowances_);
  if (op == "file_state") return reply(nlohmann::json(media_file_state_name(look.state)));
  // "file_state" works without a server; only "stream_url" needs one.
  if (!server_) return reply(make_error("streaming media is not available in this run"));
  switch (look.state) {
    case MediaFileState::NotAllowed: return reply(make_error("not allowed: " + *path));
    case MediaFileState::Missing: return reply(make_error("no such file: " + *path));
    case MediaFileState::Unreadable: return reply(make_error("cannot read: " + *path));
    case MediaFileState::Readable: break;
  }
  // Only sound and video: the server answers nothing else.
  if (!is_playable_type(content_type_for(look.real))) return reply(make_error("not allowed: " + *path));
  reply(nlohmann::json(server_->url_for(*path)));
}

}  // namespace ostrel::shell

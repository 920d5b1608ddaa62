#pragma once
// The page's questions about the user's media files (see media_server.hpp):
// "stream_url {path}" answers the loopback URL the media player streams a
// file from; "file_state {path}" whether a file the page may read is there
// and readable ("readable", "missing", "unreadable"), or "not allowed" for
// any other path, which is never looked at; "forget {path}" takes back the
// lasting read grant of a dropped or picked file (its meeting was deleted).
// Nothing here adds a path.
#include <filesystem>

#include "shell/contract/service.hpp"
#include "shell/host/media_server.hpp"

namespace ostrel::shell {

enum class MediaFileState { Readable, Missing, Unreadable, NotAllowed };

// "readable", "missing", "unreadable", "not allowed"
const char* media_file_state_name(MediaFileState state);

struct MediaFileLook {
  MediaFileState state = MediaFileState::NotAllowed;
  std::filesystem::path real;  // for the states other than NotAllowed
};

// Looks at `path` only when the asset scope takes it.
MediaFileLook look_at_media_file(const std::string& path, const std::filesystem::path& cache_dir,
                                 const RuntimeAllowances& allowances);

class MediaService final : public Service {
 public:
  // `server` may be null when it could not start; streaming then fails.
  MediaService(const MediaServer* server, std::filesystem::path cache_dir, RuntimeAllowances& allowances)
      : server_(server), cache_(std::move(cache_dir)), allowances_(allowances) {}
  std::string name() const override { return "media"; }
  void call(const std::string& operation, const nlohmann::json& args, const CallContext& ctx, Reply reply) override;

 private:
  const MediaServer* server_;
  std::filesystem::path cache_;
  RuntimeAllowances& allowances_;
};

}  // namespace ostrel::shell

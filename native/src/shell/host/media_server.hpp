#pragma once
// The web view's media player cannot read the asset scheme: WebKitGTK hands
// media URLs to GStreamer, which plays http(s), blob, data and file URLs
// only. So the files the asset scheme serves are also served over loopback
// HTTP for the player: the same scope, the same Range answers (seeking), on
// 127.0.0.1 only, and every URL carries a secret of this run so no other
// program on the machine reads through it. It runs on a thread of its own.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "base/result.hpp"
#include "shell/host/asset_response.hpp"

namespace ostrel::shell {

// What one request to the media server gets, before any byte is sent.
struct MediaAnswer {
  int status = 404;
  AssetResponse asset;  // for 200 and 206
};

// Answers "GET|HEAD /media/<secret><absolute path>" (the path decoded) with
// the asset scope's rules; a wrong secret, method or path is refused, and a
// file that is not audio or video (by its type as the asset scheme tells it)
// is 403.
MediaAnswer answer_media_request(const std::string& method, const std::string& request_path,
                                 const std::string& secret, const std::filesystem::path& cache_dir,
                                 const RuntimeAllowances& allowances, const std::optional<std::string>& range);

// Audio and video types: the only ones the server answers.
bool is_playable_type(const std::string& content_type);

// The URL path of a file: every segment percent-escaped.
std::string media_path_for(const std::string& secret, const std::string& absolute_path);

// The page's policy with the media server's origin admitted as a media source.
std::string admit_media_origin(const std::string& csp, const std::string& origin);

class MediaServer {
 public:
  // Listens on 127.0.0.1, on a port the system picks.
  static Result<std::unique_ptr<MediaServer>> start(std::filesystem::path cache_dir,
                                                    const RuntimeAllowances& allowances);
  ~MediaServer();
  MediaServer(const MediaServer&) = delete;
  MediaServer& operator=(const MediaServer&) = delete;

  // "http://127.0.0.1:<port>"
  const std::string& origin() const;
  int port() const;
  // The URL the media player streams `absolute_path` from.
  std::string url_for(const std::string& absolute_path) const;

  struct Running;

 private:
  explicit MediaServer(std::unique_ptr<Running> running);
  std::unique_ptr<Running> running_;
};

}  // namespace ostrel::shell

/*
 * Builds the answer to one asset request without sending any bytes. The requested path is resolved
 * to its real location, checked against the cache directory and the runtime allowances, and must
 * be a regular file. Its size then turns an optional Range header, through parse_range, into a
 * 200, 206 or 416 with matching headers. The result names the file, offset and length for the
 * caller to stream.
 */
#include "shell/host/asset_response.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <map>

#include "platform/real_path.hpp"

namespace ostrel::shell {
namespace fs = std::filesystem;

std::string content_type_for(const fs::path& path) {
  // Every container the importer's ffmpeg reads (WAV, MP3, the MP4 family,
  // Ogg, FLAC, Matroska/WebM, AAC) has a sound or video type, so whatever is
  // imported also plays: the media server serves only those types.
  static const std::map<std::string, std::string> kTypes = {
      {"wav", "audio/wav"},        {"wave", "audio/wav"},        {"mp3", "audio/mpeg"},
      {"mp4", "video/mp4"},        {"m4v", "video/mp4"},         {"m4a", "audio/mp4"},
      {"m4b", "audio/mp4"},        {"mov", "video/quicktime"},   {"3gp", "video/3gpp"},
      {"3g2", "video/3gpp2"},      {"ogg", "audio/ogg"},         {"oga", "audio/ogg"},
      {"opus", "audio/ogg"},       {"spx", "audio/ogg"},         {"ogv", "video/ogg"},
      {"flac", "audio/flac"},      {"mkv", "video/x-matroska"},  {"mk3d", "video/x-matroska"},
      {"mka", "audio/x-matroska"}, {"webm", "video/webm"},       {"weba", "audio/webm"},
      {"aac", "audio/aac"},        {"json", "application/json"}, {"txt", "text/plain"},
      {"html", "text/html"},       {"css", "text/css"},          {"js", "text/javascript"},
      {"png", "image/png"},        {"jpg", "image/jpeg"},        {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},        {"svg", "image/svg+xml"},     {"webp", "image/webp"},
      {"pdf", "application/pdf"},
  };
  std::string ext = path.extension().string();
  // Drops the leading dot. A name with no extension finds no entry, so it gets
  // application/octet-stream.
  if (!ext.empty()) ext.erase(0, 1);
  // Lowercased, so "Song.MP3" maps to audio/mpeg.
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  auto it = kTypes.find(ext);
  return it == kTypes.end() ? "application/octet-stream" : it->second;
}

namespace {

// Succeeds only when every character is a digit of one value that fits in 64 bits; a sign, a
// trailing character or an overflow fails.
bool parse_number(std::string_view text, std::uint64_t& out) {
  if (text.empty()) return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

// valid means one range of a form we read; satisfiable means it overlaps the file. first and last
// are inclusive offsets, set only when satisfiable.
struct ByteRange {
  bool valid = false;          // a single range we understand
  bool satisfiable = false;
  std::uint64_t first = 0, last = 0;
};

ByteRange parse_range(std::string header, std::uint64_t size) {
  ByteRange range;
  // Whitespace anywhere is dropped, so "bytes = 0 - 9" reads as "bytes=0-9".
  header.erase(std::remove_if(header.begin(), header.end(), [](unsigned char c) { return std::isspace(c); }),
               header.end());
  if (header.rfind("bytes=", 0) != 0) return range;
  std::string_view spec = std::string_view(header).substr(6);
  if (spec.find(',') != std::string_view::npos) return range;  // several ranges: answer the whole file
  std::size_t dash = spec.find('-');
  if (dash == std::string_view::npos) return range;
  std::string_view a = spec.substr(0, dash), b = spec.substr(dash + 1);
  std::uint64_t first = 0, last = 0;
  // Suffix form: "bytes=-500" on a 1000-byte file gives 500..999; n at or above the size gives the
  // whole file.
  if (a.empty()) {  // the last n bytes
    std::uint64_t n = 0;
    if (!parse_number(b, n)) return range;
    range.valid = true;
    if (n == 0 || size == 0) return range;
    range.satisfiable = true;
    range.first = n >= size ? 0 : size - n;
    range.last = size - 1;
    return range;
  }
  if (!parse_number(a, first)) return range;
  if (b.empty()) {
    // An open end runs to the last byte.
    last = size == 0 ? 0 : size - 1;
  } else if (!parse_number(b, last) || last < first) {
    return range;
  }
  range.valid = true;
  // A start past the end stays valid but unsatisfiable, which becomes a 416. On an empty file
  // every range lands here.
  if (first >= size) return range;
  range.satisfiable = true;
  range.first = first;
  // An end past the file is clipped: "bytes=100-199" on 150 bytes gives 100..149.
  range.last = std::min(last, size - 1);
  return range;
}

}  // namespace

bool asset_scope_allows(const fs::path& real_path, const fs::path& cache_dir, const RuntimeAllowances& allowances) {
  // The cache directory is resolved on each call. If it cannot be resolved, only the allowances
  // can admit the path.
  auto real_cache = platform::resolve_real_path(cache_dir);
  return (real_cache && platform::is_within(real_path, *real_cache)) ||
         allowances.is_allowed(real_path.string(), Access::Read);
}

AssetResponse answer_asset_request(const std::string& absolute_path, const fs::path& cache_dir,
                                   const RuntimeAllowances& allowances, const std::optional<std::string>& range_header) {
  AssetResponse response;
  // The scope check runs on the resolved path, so links and ".." cannot reach outside it. A path
  // that cannot be resolved is refused rather than reported missing.
  auto real = platform::resolve_real_path(absolute_path);
  if (!real) {
    response.status = 403;
    return response;
  }
  if (!asset_scope_allows(*real, cache_dir, allowances)) {
    response.status = 403;
    return response;
  }
  struct stat st {};
  // A directory or other non-regular file is answered as not found.
  if (::stat(real->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    response.status = 404;
    return response;
  }
  auto size = static_cast<std::uint64_t>(st.st_size);
  response.file = *real;
  response.content_type = content_type_for(*real);
  response.headers.emplace_back("Accept-Ranges", "bytes");

  // No header, or one that is not valid, leaves range.valid false and falls to a plain 200 of the
  // whole file.
  ByteRange range = range_header ? parse_range(*range_header, size) : ByteRange{};
  if (range.valid && !range.satisfiable) {
    response.status = 416;
    response.headers.emplace_back("Content-Range", "bytes */" + std::to_string(size));
    return response;
  }
  if (range.valid) {
    response.status = 206;
    response.offset = range.first;
    // Inclusive bounds: 100..149 is 50 bytes, sent with "bytes 100-149/150".
    response.length = range.last - range.first + 1;
    response.headers.emplace_back("Content-Range", "bytes " + std::to_string(range.first) + "-" +
                                                       std::to_string(range.last) + "/" + std::to_string(size));
  } else {
    response.status = 200;
    response.offset = 0;
    response.length = size;
  }
  response.headers.emplace_back("Content-Length", std::to_string(response.length));
  return response;
}

const char* reason_for(int status) {
  switch (status) {
    case 200: return "OK";
    case 206: return "Partial Content";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 416: return "Range Not Satisfiable";
    default: return "Error";
  }
}

}  // namespace ostrel::shell

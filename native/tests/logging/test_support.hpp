#pragma once
// Helpers shared by the logging tests: a captured console, settings sources
// from a map, and a temporary directory.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <string>

#include "logging/filter.hpp"
#include "logging/log_settings.hpp"
#include "logging/log_stream.hpp"

namespace ostrel::logging::testing {

class CapturedOutput {
 public:
  CapturedOutput() : file_(std::tmpfile()) {}
  ~CapturedOutput() {
    if (file_) std::fclose(file_);
  }
  CapturedOutput(const CapturedOutput&) = delete;
  CapturedOutput& operator=(const CapturedOutput&) = delete;
  std::FILE* file() const { return file_; }
  std::string text() const {
    std::fflush(file_);
    std::string out;
    std::rewind(file_);
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, file_)) > 0) out.append(buf, n);
    std::fseek(file_, 0, SEEK_END);
    return out;
  }

 private:
  std::FILE* file_;
};

class TempDir {
 public:
  TempDir() {
    std::random_device rd;
    path_ = std::filesystem::temp_directory_path() / ("ostrel-logging-" + std::to_string(rd()));
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path write(const std::string& name, const std::string& text) const {
    auto p = path_ / name;
    std::ofstream(p, std::ios::binary) << text;
    return p;
  }

 private:
  std::filesystem::path path_;
};

// Puts a standard-output stream back in place. Declare it after the
// CapturedOutput a test's stream writes to, so the process-wide stream never
// points at a closed file (the exporter thread may still write a warning).
struct RestoreStdoutStream {
  ~RestoreStdoutStream() {
    set_subscriber(std::make_shared<LogStream>(LevelFilter::parse_or_info("info"), std::nullopt, ConsoleLayer(stdout)));
  }
};

inline constexpr const char* kGoodToken = "xaat-0123abcd-4567-89ef-0123-456789abcdef";

// Settings from a fixed environment; the credential store answers `stored`
// and counts how often it was asked.
struct FakeSources {
  std::map<std::string, std::string> env;
  std::filesystem::path file;
  std::optional<std::string> stored;
  int store_asked = 0;

  SettingsSources sources() {
    return SettingsSources{
        [this](const char* name) -> std::optional<std::string> {
          auto it = env.find(name);
          if (it == env.end()) return std::nullopt;
          return it->second;
        },
        file,
        [this] {
          ++store_asked;
          return StoredTokenLookup{stored, ""};
        }};
  }
};

}  // namespace ostrel::logging::testing

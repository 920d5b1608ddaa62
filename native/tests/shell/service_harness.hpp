/*
 * Gives each test a fresh temporary directory tree filled into AppPaths, plus a scope, a window
 * name, an event recorder and the other members a ServiceContext bundles. `call` turns a service's
 * callback-style call into a blocking result, and `call_ok` folds errors into comparable JSON.
 * SetUp must run before any service is built from `paths`, and TearDown deletes the whole tree.
 */
#pragma once
// A headless stand-in for the shell around one service: temp app
// directories, a scope, recorded events and a blocking call helper.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "shell/contract/service.hpp"
#include "shell/page_services/runtime_allowance_list.hpp"

namespace ostrel::shell::testing {

// Events are appended under one mutex, and each emit wakes any waiter so it can re-check its
// predicate.
class RecordingEventSink final : public EventSink {
 public:
  void emit(const std::string& event, const nlohmann::json& payload) override {
    std::lock_guard lock(mutex_);
    events_.push_back({event, payload});
    cv_.notify_all();
  }
  // Waits until `done` holds for the recorded events.
  template <class Pred>
  bool wait_for(Pred done, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    std::unique_lock lock(mutex_);
    // The predicate sees the full recorded list under the lock. The result is false if it still
    // fails when the timeout expires.
    return cv_.wait_for(lock, timeout, [&] { return done(events_); });
  }
  std::vector<std::pair<std::string, nlohmann::json>> events() {
    std::lock_guard lock(mutex_);
    // This returns a copy, so callers can inspect it while later emits go on.
    return events_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::pair<std::string, nlohmann::json>> events_;
};

inline std::filesystem::path make_temp_dir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "ostrel-services-XXXXXX").string();
  // mkdtemp rewrites the trailing XXXXXX in place and creates the directory, which is why it gets
  // the string's own writable buffer.
  char* made = mkdtemp(pattern.data());
  if (!made) throw std::runtime_error("mkdtemp failed");
  return std::filesystem::path(made);
}

class ServiceHarness : public ::testing::Test {
 protected:
  void SetUp() override {
    root = make_temp_dir();
    paths.resource = root / "resource";
    paths.data = root / "data";
    // The local data path and the data path are the same directory, and logs sit under it. The
    // loop below does not create logs.
    paths.local_data = paths.data;
    paths.config = root / "config";
    paths.cache = root / "cache";
    paths.log = paths.data / "logs";
    outside = root / "outside";
    for (const auto& dir : {paths.resource, paths.data, paths.config, paths.cache, outside})
      std::filesystem::create_directories(dir);
  }
  void TearDown() override {
    std::error_code ec;
    // The error_code overload keeps a failed cleanup from throwing out of TearDown.
    std::filesystem::remove_all(root, ec);
  }

  ostrel::Result<nlohmann::json> call(Service& service, const std::string& op, const nlohmann::json& args) {
    std::promise<ostrel::Result<nlohmann::json>> promise;
    auto future = promise.get_future();
    CallContext ctx{scope, window};
    service.call(op, args, ctx, [&promise](ostrel::Result<nlohmann::json> r) { promise.set_value(std::move(r)); });
    // If the service never answers within 20 s, an error result comes back instead of the test
    // hanging.
    if (future.wait_for(std::chrono::seconds(20)) != std::future_status::ready)
      return make_error("test: no answer within 20 s");
    return future.get();
  }

  // The answer, or the error as a marked text so a comparison shows it.
  nlohmann::json call_ok(Service& service, const std::string& op, const nlohmann::json& args) {
    auto result = call(service, op, args);
    // A failure with message m becomes the JSON string "<error: m>", so an EXPECT_EQ against an
    // expected value prints the message.
    return result.ok() ? result.value() : nlohmann::json("<error: " + result.error() + ">");
  }

  // What the application gives its services once, built from this harness.
  ServiceContext services() { return {paths, events, allowances, local_servers, user_input}; }

  std::filesystem::path root;
  std::filesystem::path outside;
  AppPaths paths;
  Scope scope;
  RecordingEventSink events;
  RuntimeAllowanceList allowances;
  LocalServers local_servers;
  UserInput user_input;
  // Every CallContext pairs this window name with the harness scope.
  std::string window = "main";
};

inline void write_text(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  FILE* f = std::fopen(path.c_str(), "wb");
  // A gtest ASSERT here only returns from this helper; the test itself goes on.
  ASSERT_NE(f, nullptr) << path;
  // Binary mode writes the exact bytes, and an empty text leaves an empty file.
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
}

inline std::string read_text(const std::filesystem::path& path) {
  std::string out;
  FILE* f = std::fopen(path.c_str(), "rb");
  // A missing file reads as an empty string, the same as an empty file.
  if (!f) return out;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  std::fclose(f);
  return out;
}

}  // namespace ostrel::shell::testing

#pragma once
// Message, ask, confirm, open and save dialogs for the page. The dialogs come
// from a provider chosen at start-up: GTK's own, or a scripted one that
// answers from a file (for runs where nobody can click).
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/contract/service.hpp"

namespace ostrel::shell {

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;
};

struct DialogRequest {
  std::string kind;  // "message", "ask", "confirm", "open", "save"
  std::string title;
  std::string message;
  std::string level = "info";  // info, warning, error
  std::optional<std::string> ok_label;
  std::optional<std::string> cancel_label;
  std::vector<FileFilter> filters;
  bool multiple = false;
  bool directory = false;
  std::optional<std::string> default_path;
};

// The answer: true/false for message, ask and confirm; picked paths (empty
// when cancelled) for open and save.
struct DialogAnswer {
  bool accepted = false;
  std::vector<std::string> paths;
};

class DialogProvider {
 public:
  virtual ~DialogProvider() = default;
  // Called on the main thread; answers once, later, on the main thread.
  virtual void show(const DialogRequest& request, std::function<void(DialogAnswer)> done) = 0;
};

class DialogService final : public Service {
 public:
  // The provider may be shared: the shell asks its own questions through it too.
  DialogService(std::shared_ptr<DialogProvider> provider, RuntimeAllowances& allowances)
      : provider_(std::move(provider)), allowances_(allowances) {}
  std::string name() const override { return "dialog"; }
  void call(const std::string& operation, const nlohmann::json& args, const CallContext& ctx, Reply reply) override;

 private:
  std::shared_ptr<DialogProvider> provider_;
  RuntimeAllowances& allowances_;
};

// Reads a request from the page's arguments; the error text for bad ones.
Result<DialogRequest> read_dialog_request(const std::string& operation, const nlohmann::json& args);

}  // namespace ostrel::shell

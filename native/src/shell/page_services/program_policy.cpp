/*
 * Matches a requested command line against the companion-program table and checks scope entries
 * for sidecars. shape_arguments takes the first shape of the program whose slot count and literal
 * slots fit the arguments. It rejects NUL bytes, passes other slots as given, and replaces each
 * path slot with the real path the caller's check answers.
 */
#include "shell/page_services/program_policy.hpp"

#include <algorithm>

#include "platform/real_path.hpp"

namespace ostrel::shell {
namespace {

using context::ArgumentKind;

bool literals_match(const context::ProgramShape& shape, const std::vector<std::string>& args) {
  // The counts must be equal, so a shape never matches a prefix or an extension of the arguments.
  if (shape.slots.size() != args.size()) return false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (shape.slots[i].kind == ArgumentKind::Literal && args[i] != shape.slots[i].literal) return false;
  }
  return true;
}

}  // namespace

ostrel::Result<std::vector<std::string>> shape_arguments(const context::CompanionPrograms& programs,
                                                         const std::string& program,
                                                         const std::vector<std::string>& args,
                                                         const PathArgumentCheck& check_path) {
  const auto& readers = programs.url_readers;
  const bool url_reader = std::find(readers.begin(), readers.end(), program) != readers.end();
  for (const auto& shape : programs.shapes) {
    // The first fitting shape decides: if one of its arguments then fails, no later shape is
    // tried.
    if (program != shape.program || !literals_match(shape, args)) continue;
    std::vector<std::string> out;
    for (std::size_t i = 0; i < args.size(); ++i) {
      const std::string& arg = args[i];
      if (platform::holds_nul(arg)) return make_error("argument contains a NUL byte");
      const ArgumentKind kind = shape.slots[i].kind;
      if (kind != ArgumentKind::InputPath && kind != ArgumentKind::OutputPath) {
        out.push_back(arg);
        continue;
      }
      auto real = OSTREL_TRY(check_path(arg, kind));
      // For example, a checked input "/home/u/a.mp4" reaches a URL reader as "file:/home/u/a.mp4".
      out.push_back(url_reader ? "file:" + real.string() : real.string());
    }
    return out;
  }
  return make_error("command line not allowed for " + program);
}

bool scope_allows_program(const std::vector<nlohmann::json>& allow, const std::vector<nlohmann::json>& deny,
                          const std::string& program) {
  auto names = [&](const nlohmann::json& entry) {
    return entry.is_object() && entry.value("name", std::string()) == program;
  };
  // Deny entries are checked first, so a program named in both lists is refused; an allow entry
  // counts only when "sidecar" is true.
  for (const auto& entry : deny) {
    if (names(entry)) return false;
  }
  for (const auto& entry : allow) {
    if (names(entry) && entry.value("sidecar", false)) return true;
  }
  return false;
}

}  // namespace ostrel::shell

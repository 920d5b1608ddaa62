#include "search/index_layout.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <system_error>

#include "base/number_text.hpp"
#include "base/unique_fd.hpp"
#include "platform/atomic_file.hpp"

namespace ostrel::search {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kBackend = "glass ";
constexpr std::string_view kPrefix = "gen-";

// Generations are numbered from 1.
std::optional<std::uint64_t> parse_number(std::string_view text) {
  auto n = parse_unsigned<std::uint64_t>(text);
  if (!n || *n == 0) return std::nullopt;
  return n;
}

}  // namespace

fs::path generation_path(const fs::path& dir, std::uint64_t number) {
  return dir / (std::string(kPrefix) + std::to_string(number));
}

std::optional<Generation> current_generation(const fs::path& dir) {
  // Read on every search: plain system calls, no stream.
  UniqueFd fd(::open((dir / kStubFile).c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return std::nullopt;
  char buf[128];
  ssize_t got = ::read(fd.get(), buf, sizeof buf);
  if (got <= 0) return std::nullopt;
  std::string_view text(buf, static_cast<std::size_t>(got));
  text = text.substr(0, text.find('\n'));
  if (text.substr(0, kBackend.size()) != kBackend) return std::nullopt;
  text.remove_prefix(kBackend.size());
  if (text.substr(0, kPrefix.size()) != kPrefix) return std::nullopt;
  auto number = parse_number(text.substr(kPrefix.size()));
  if (!number) return std::nullopt;
  return Generation{*number, generation_path(dir, *number)};
}

std::uint64_t unused_generation(const fs::path& dir) {
  std::uint64_t highest = 0;
  if (auto current = current_generation(dir)) highest = current->number;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.compare(0, kPrefix.size(), kPrefix) != 0) continue;
    if (auto n = parse_number(std::string_view(name).substr(kPrefix.size()))) highest = std::max(highest, *n);
  }
  return highest + 1;
}

Result<void> switch_generation(const fs::path& dir, std::uint64_t number) {
  std::string stub = std::string(kBackend) + std::string(kPrefix) + std::to_string(number) + "\n";
  return platform::write_file_atomically(dir / kStubFile, stub, 0600);
}

void remove_all_but(const fs::path& dir, std::optional<std::uint64_t> keep) {
  std::error_code ec;
  const std::string kept = keep ? generation_path(dir, *keep).filename().string() : std::string();
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    const std::string name = entry.path().filename().string();
    if (keep && (name == kStubFile || name == kept)) continue;
    std::error_code ignored;
    fs::remove_all(entry.path(), ignored);  // a symlink itself, never its target
  }
}

}  // namespace ostrel::search

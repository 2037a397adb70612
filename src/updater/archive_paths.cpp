#include "updater/archive_paths.hpp"

#include <vector>

#include <fmt/format.h>

namespace qv::updater {
namespace {

std::unexpected<std::string> refused(std::string_view path, std::string_view why) {
  return std::unexpected(fmt::format("the update archive is unsafe: `{}` {}", path, why));
}

std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> parts;
  while (!path.empty()) {
    const auto slash = path.find('/');
    parts.push_back(path.substr(0, slash));
    path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
  }
  return parts;
}

}  // namespace

std::optional<std::string> normalize_relative(std::string_view path) {
  std::vector<std::string_view> stack;
  for (auto part : components(path)) {
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (stack.empty()) return std::nullopt;
      stack.pop_back();
      continue;
    }
    stack.push_back(part);
  }
  std::string out;
  for (auto part : stack) {
    if (!out.empty()) out += '/';
    out += part;
  }
  return out;
}

std::expected<std::string, std::string> safe_entry_path(const ArchiveEntry& e, std::string& top) {
  if (e.path.empty()) return refused(e.path, "has no name");
  if (e.path.front() == '/') return refused(e.path, "is an absolute path");
  for (auto part : components(e.path))
    if (part == "..") return refused(e.path, "climbs out of the archive");
  if (e.kind == EntryKind::Other) return refused(e.path, "is a special file");

  auto norm = normalize_relative(e.path);
  if (!norm || norm->empty()) return refused(e.path, "has no name");
  const auto slash = norm->find('/');
  const std::string first = norm->substr(0, slash);
  if (top.empty()) top = first;
  if (first != top) return refused(e.path, "lies outside the archive's single top-level folder");
  std::string inner = slash == std::string::npos ? std::string() : norm->substr(slash + 1);
  if (inner.empty() && e.kind != EntryKind::Directory) return refused(e.path, "must be a folder");

  if (e.kind == EntryKind::Symlink) {
    if (e.link_target.empty() || e.link_target.front() == '/') return refused(e.path, "links to an absolute path");
    const auto dir = inner.rfind('/');
    const std::string base = dir == std::string::npos ? std::string() : inner.substr(0, dir + 1);
    if (!normalize_relative(base + e.link_target)) return refused(e.path, "links outside the install folder");
  }
  if (e.kind == EntryKind::Hardlink) {
    auto target = e.link_target.empty() || e.link_target.front() == '/' ? std::nullopt
                                                                        : normalize_relative(e.link_target);
    if (!target || !target->starts_with(top + "/"))
      return refused(e.path, "is a hard link outside the install folder");
  }
  return inner;
}

}  // namespace qv::updater

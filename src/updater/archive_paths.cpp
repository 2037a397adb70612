#include "updater/archive_paths.hpp"

#include <fmt/format.h>

namespace qv::updater {
namespace {

// The kernel gives up (ELOOP) after as many links in one lookup.
constexpr int kMaxFollows = 40;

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

template <class Parts>
std::string join(const Parts& parts, std::size_t from = 0) {
  std::string out;
  for (std::size_t i = from; i < parts.size(); ++i) {
    if (!out.empty()) out += '/';
    out += parts[i];
  }
  return out;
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
  return join(stack);
}

std::expected<std::string, std::string> ArchiveChecker::check(const ArchiveEntry& e) {
  if (e.path.empty()) return refused(e.path, "has no name");
  if (e.path.front() == '/') return refused(e.path, "is an absolute path");
  for (auto part : components(e.path))
    if (part == "..") return refused(e.path, "climbs out of the archive");
  if (e.kind == EntryKind::Other) return refused(e.path, "is a special file");

  auto norm = normalize_relative(e.path);
  if (!norm || norm->empty()) return refused(e.path, "has no name");
  const auto slash = norm->find('/');
  const std::string first = norm->substr(0, slash);
  if (top_.empty()) top_ = first;
  if (first != top_) return refused(e.path, "lies outside the archive's single top-level folder");
  std::string inner = slash == std::string::npos ? std::string() : norm->substr(slash + 1);
  if (inner.empty() && e.kind != EntryKind::Directory) return refused(e.path, "must be a folder");
  // What the checks below know of a link holds only while nothing replaces it
  // or is unpacked through it.
  if (links_.contains(inner)) return refused(e.path, "replaces a link");
  if (lies_below_link(inner)) return refused(e.path, "lies below a link");

  if (e.kind == EntryKind::Symlink)
    if (auto why = check_symlink(inner, e)) return refused(e.path, *why);
  if (e.kind == EntryKind::Hardlink)
    if (auto why = check_hardlink(e)) return refused(e.path, *why);
  return inner;
}

bool ArchiveChecker::lies_below_link(std::string_view inner) const {
  for (auto slash = inner.find('/'); slash != std::string_view::npos; slash = inner.find('/', slash + 1))
    if (links_.contains(inner.substr(0, slash))) return true;
  return false;
}

// A new link can change where an earlier one leads (one that passes its path
// as a plain folder), so those are followed again with it in place.
std::optional<std::string> ArchiveChecker::check_symlink(const std::string& inner, const ArchiveEntry& e) {
  if (e.link_target.empty() || e.link_target.front() == '/') return "links to an absolute path";
  links_.insert_or_assign(inner, Link{e.link_target, e.path});
  std::vector<std::string> to_follow{inner};
  if (auto it = passed_by_.find(inner); it != passed_by_.end())
    to_follow.insert(to_follow.end(), it->second.begin(), it->second.end());
  std::vector<std::set<std::string>> ways(to_follow.size());
  for (std::size_t i = 0; i < to_follow.size(); ++i) {
    const Walk w = follow(to_follow[i], ways[i]);
    if (w == Walk::Inside) continue;
    std::optional<std::string> why;
    if (i > 0)
      why = fmt::format("would make `{}` {}", links_.at(to_follow[i]).archive_path,
                        w == Walk::Loop ? "links in a loop" : "link outside the install folder");
    else
      why = w == Walk::Loop ? "links in a loop" : "links outside the install folder";
    links_.erase(inner);
    return why;
  }
  for (std::size_t i = 0; i < to_follow.size(); ++i)
    for (const auto& path : ways[i]) passed_by_[path].insert(to_follow[i]);
  return std::nullopt;
}

// link(2) does not follow a symlink it is given: the new name would be the
// same symlink in another folder, its relative target read from there.
std::optional<std::string> ArchiveChecker::check_hardlink(const ArchiveEntry& e) const {
  auto target = e.link_target.empty() || e.link_target.front() == '/' ? std::nullopt
                                                                      : normalize_relative(e.link_target);
  if (!target || !target->starts_with(top_ + "/")) return "is a hard link outside the install folder";
  std::vector<std::string_view> at;
  for (auto part : components(e.link_target)) {
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!at.empty()) at.pop_back();
      continue;
    }
    at.push_back(part);
    if (at.size() < 2 || at.front() != top_) continue;
    const std::string inner = join(at, 1);
    if (!links_.contains(inner)) continue;
    return inner == target->substr(top_.size() + 1) ? "is a hard link to a link" : "is a hard link through a link";
  }
  return std::nullopt;
}

// A path below the top folder that grows and shrinks by one name.
struct ArchiveChecker::Place {
  std::string path;
  std::vector<std::size_t> lengths;  // of the path before each name
  void down(std::string_view name) {
    lengths.push_back(path.size());
    if (!path.empty()) path += '/';
    path += name;
  }
  void up() {
    path.resize(lengths.back());
    lengths.pop_back();
  }
};

// Where the link at `inner` leads, from the folder it lies in.
ArchiveChecker::Walk ArchiveChecker::follow(const std::string& inner, std::set<std::string>& passed) const {
  const auto slash = inner.rfind('/');
  const std::string way =
      (slash == std::string::npos ? std::string() : inner.substr(0, slash)) + "/" + links_.at(inner).target;
  Place at;
  int follows = 0;
  return walk(at, way, follows, passed);
}

// Each folder on the way is looked up in turn, and a link found there is
// followed before the rest of the way, as the kernel resolves a path.
ArchiveChecker::Walk ArchiveChecker::walk(Place& at, std::string_view path, int& follows,
                                          std::set<std::string>& passed) const {
  for (auto part : components(path)) {
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (at.lengths.empty()) return Walk::Outside;
      at.up();
      continue;
    }
    at.down(part);
    passed.insert(at.path);
    const auto link = links_.find(at.path);
    if (link == links_.end()) continue;
    if (++follows > kMaxFollows) return Walk::Loop;
    at.up();
    if (const Walk w = walk(at, link->second.target, follows, passed); w != Walk::Inside) return w;
  }
  return Walk::Inside;
}

}  // namespace qv::updater

// Update archive entries against a model of the tree they would write. Input:
// one entry per line, a kind letter (f d s h o), a blank, the path, and for
// links a tab and the target. Property: after every entry the checker
// accepts, no symlink of the modelled tree leads out of the install folder
// when followed as the kernel follows it, and no hard link names a path
// outside it or goes to or through a symlink.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_property.hpp"
#include "updater/archive_paths.hpp"

namespace {

using qv::updater::EntryKind;

enum class Walk { Inside, Outside, Loop };
constexpr int kMaxFollows = 40;

struct Tree {
  std::map<std::string, std::string> symlinks;  // inner path → target

  static std::string join(const std::vector<std::string>& parts) {
    std::string out;
    for (const auto& p : parts) out += (out.empty() ? "" : "/") + p;
    return out;
  }

  // Walks `path` from the folder `at` (inner components), following symlinks.
  Walk walk(std::vector<std::string>& at, std::string_view path, int& follows) const {
    if (path.starts_with('/')) return Walk::Outside;
    std::size_t start = 0;
    while (start <= path.size()) {
      const std::size_t end = std::min(path.find('/', start), path.size());
      const std::string part(path.substr(start, end - start));
      start = end + 1;
      if (part.empty() || part == ".") continue;
      if (part == "..") {
        if (at.empty()) return Walk::Outside;
        at.pop_back();
        continue;
      }
      at.push_back(part);
      const auto link = symlinks.find(join(at));
      if (link == symlinks.end()) continue;
      if (++follows > kMaxFollows) return Walk::Loop;
      at.pop_back();
      if (const Walk w = walk(at, link->second, follows); w != Walk::Inside) return w;
    }
    return Walk::Inside;
  }

  void check_every_symlink() const {
    for (const auto& [path, target] : symlinks) {
      // The link's own folder, reached as the kernel reaches it.
      std::vector<std::string> dir;
      int follows = 0;
      if (const auto slash = path.rfind('/'); slash != std::string::npos) {
        const Walk w = walk(dir, std::string_view(path).substr(0, slash), follows);
        FUZZ_CHECK(w != Walk::Outside);
        if (w == Walk::Loop) continue;
      }
      follows = 0;
      FUZZ_CHECK(walk(dir, target, follows) != Walk::Outside);
    }
  }

  // No part of a hard link's target is a symlink, and it stays inside.
  void check_hardlink(std::string_view inner_target) const {
    std::vector<std::string> at;
    int follows = 0;
    FUZZ_CHECK(walk(at, inner_target, follows) == Walk::Inside);
    FUZZ_CHECK(follows == 0);
  }
};

std::optional<qv::updater::ArchiveEntry> entry_of(std::string_view line) {
  if (line.size() < 2 || line[1] != ' ') return std::nullopt;
  qv::updater::ArchiveEntry e;
  switch (line[0]) {
    case 'f': e.kind = EntryKind::File; break;
    case 'd': e.kind = EntryKind::Directory; break;
    case 's': e.kind = EntryKind::Symlink; break;
    case 'h': e.kind = EntryKind::Hardlink; break;
    default: e.kind = EntryKind::Other; break;
  }
  line.remove_prefix(2);
  const auto tab = line.find('\t');
  e.path = std::string(line.substr(0, tab));
  if (tab != std::string_view::npos) e.link_target = std::string(line.substr(tab + 1));
  return e;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  qv::updater::ArchiveChecker checker;
  Tree tree;
  while (!input.empty()) {
    const auto nl = input.find('\n');
    const auto e = entry_of(input.substr(0, nl));
    input.remove_prefix(nl == std::string_view::npos ? input.size() : nl + 1);
    if (!e) continue;
    const auto inner = checker.check(*e);
    if (!inner) continue;
    FUZZ_CHECK(!inner->starts_with('/'));
    if (e->kind == EntryKind::Symlink) tree.symlinks[*inner] = e->link_target;
    if (e->kind == EntryKind::Hardlink) {
      const auto target = qv::updater::normalize_relative(e->link_target);
      const std::string& top = checker.top_folder();
      FUZZ_CHECK(target && (*target == top || target->starts_with(top + "/")));
      const std::string_view below = std::string_view(*target).substr(checker.top_folder().size());
      tree.check_hardlink(below.empty() ? below : below.substr(1));
    }
    tree.check_every_symlink();
  }
  return 0;
}

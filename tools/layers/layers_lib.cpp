#include "layers_lib.hpp"

#include <algorithm>
#include <regex>
#include <set>

namespace qv::layers {
namespace {

std::vector<std::string> words(std::string_view line) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
    std::size_t j = i;
    while (j < line.size() && line[j] != ' ' && line[j] != '\t' && line[j] != '\r') ++j;
    if (j > i) out.emplace_back(line.substr(i, j - i));
    i = j;
  }
  return out;
}

bool holds(std::string_view folder, std::string_view path) {
  return path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/';
}

// Level index of a listed folder (0 is the highest).
std::size_t level_of(const Layers& layers, std::string_view folder) {
  for (std::size_t i = 0; i < layers.levels.size(); ++i) {
    if (std::ranges::find(layers.levels[i], folder) != layers.levels[i].end()) return i;
  }
  return layers.levels.size();
}

}  // namespace

std::expected<Layers, std::string> parse_layers(std::string_view text) {
  Layers layers;
  std::set<std::string, std::less<>> seen;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (auto hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
    auto level = words(line);
    for (const auto& folder : level) {
      if (!seen.insert(folder).second) return std::unexpected("folder listed twice: " + folder);
    }
    if (!level.empty()) layers.levels.push_back(std::move(level));
    start = end + 1;
  }
  if (layers.levels.empty()) return std::unexpected(std::string("no folder listed"));
  return layers;
}

std::optional<std::string> owner(const Layers& layers, std::string_view path) {
  std::optional<std::string> best;
  for (const auto& level : layers.levels) {
    for (const auto& folder : level) {
      if (holds(folder, path) && (!best || folder.size() > best->size())) best = folder;
    }
  }
  return best;
}

std::optional<std::string> include_problem(const Layers& layers, std::string_view file, std::string_view included) {
  const auto from = owner(layers, file);
  const auto to = owner(layers, included);
  if (!to) return std::nullopt;
  if (!from) return std::string(file) + " lies in no listed folder";
  if (*from == *to) return std::nullopt;
  const auto a = level_of(layers, *from);
  const auto b = level_of(layers, *to);
  if (b > a) return std::nullopt;
  return *from + " includes " + std::string(included) + ": " + *to + (b == a ? " is its peer" : " lies above it");
}

std::vector<Include> quoted_includes(std::string_view source) {
  static const std::regex kInclude(R"re(^\s*#\s*include\s*"([^"]+)")re");
  std::vector<Include> out;
  std::size_t start = 0;
  std::size_t number = 1;
  while (start < source.size()) {
    std::size_t end = source.find('\n', start);
    if (end == std::string_view::npos) end = source.size();
    const std::string line(source.substr(start, end - start));
    if (std::smatch m; std::regex_search(line, m, kInclude)) out.push_back({number, m[1].str()});
    start = end + 1;
    ++number;
  }
  return out;
}

std::vector<std::string> readme_layout_problems(std::string_view readme, const std::vector<std::string>& folders) {
  const auto begin = readme.find("\n## Layout");
  if (begin == std::string_view::npos) return {"the README has no \"## Layout\" section"};
  auto end = readme.find("\n## ", begin + 1);
  const std::string section(readme.substr(begin, end == std::string_view::npos ? std::string_view::npos : end - begin));
  std::set<std::string> named;
  static const std::regex kFolder(R"(\bsrc/([A-Za-z0-9_]+)/)");
  for (auto it = std::sregex_iterator(section.begin(), section.end(), kFolder); it != std::sregex_iterator(); ++it) {
    named.insert((*it)[1].str());
  }
  std::vector<std::string> problems;
  for (const auto& name : named) {
    if (std::ranges::find(folders, name) == folders.end()) {
      problems.push_back("the README's layout names src/" + name + "/, which does not exist");
    }
  }
  for (const auto& folder : folders) {
    if (!named.contains(folder)) problems.push_back("the README's layout does not name src/" + folder + "/");
  }
  return problems;
}

}  // namespace qv::layers

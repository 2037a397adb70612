// qv_layers --src DIR --layers FILE [--readme FILE]
// Names every include under DIR that runs up the folder order of FILE, every
// folder the order leaves out, and, with --readme, every difference between
// the README's layout section and the folders. Exits 1 when it names any.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "layers_lib.hpp"

namespace fs = std::filesystem;

namespace {

std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool is_source(const fs::path& p) {
  const auto ext = p.extension();
  return ext == ".hpp" || ext == ".cpp" || ext == ".h" || ext == ".c";
}

}  // namespace

int main(int argc, char** argv) {
  fs::path src, layers_file, readme;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string k = argv[i];
    if (k == "--src") src = argv[i + 1];
    else if (k == "--layers") layers_file = argv[i + 1];
    else if (k == "--readme") readme = argv[i + 1];
    else {
      std::fprintf(stderr, "qv_layers: unknown option %s\n", k.c_str());
      return 2;
    }
  }
  if (src.empty() || layers_file.empty()) {
    std::fprintf(stderr, "usage: qv_layers --src DIR --layers FILE [--readme FILE]\n");
    return 2;
  }
  const auto layers = qv::layers::parse_layers(read(layers_file));
  if (!layers) {
    std::fprintf(stderr, "qv_layers: %s: %s\n", layers_file.c_str(), layers.error().c_str());
    return 2;
  }

  std::vector<std::string> problems;
  std::vector<std::string> top_folders;
  for (const auto& e : fs::directory_iterator(src)) {
    if (!e.is_directory()) continue;
    const auto name = e.path().filename().string();
    top_folders.push_back(name);
    if (!qv::layers::owner(*layers, name + "/")) {
      problems.push_back("src/" + name + "/ is not in " + layers_file.filename().string());
    }
  }
  for (const auto& level : layers->levels) {
    for (const auto& folder : level) {
      if (!fs::is_directory(src / folder)) {
        problems.push_back(layers_file.filename().string() + " lists " + folder + ", which is not a folder of src/");
      }
    }
  }
  std::vector<fs::path> files;
  for (const auto& e : fs::recursive_directory_iterator(src)) {
    if (e.is_regular_file() && is_source(e.path())) files.push_back(e.path());
  }
  std::ranges::sort(files);
  for (const auto& file : files) {
    const auto rel = fs::relative(file, src).generic_string();
    for (const auto& inc : qv::layers::quoted_includes(read(file))) {
      if (auto p = qv::layers::include_problem(*layers, rel, inc.path)) {
        problems.push_back("src/" + rel + ":" + std::to_string(inc.line) + ": " + *p);
      }
    }
  }
  if (!readme.empty()) {
    std::ranges::sort(top_folders);
    for (auto& p : qv::layers::readme_layout_problems(read(readme), top_folders)) problems.push_back(std::move(p));
  }

  for (const auto& p : problems) std::printf("%s\n", p.c_str());
  if (!problems.empty()) {
    std::printf("%zu problem(s); the order is %s\n", problems.size(), layers_file.c_str());
    return 1;
  }
  std::printf("every include under %s runs down the order of %s\n", src.c_str(), layers_file.c_str());
  return 0;
}

// The source folders' order and the check that keeps every include running
// down it. Folders are named relative to src/ ("session", "platform/linux");
// the list names the highest first, and folders on one line are peers that
// may not include each other. A file belongs to the longest listed folder that
// holds it. Pure functions; any thread.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::layers {

struct Layers {
  std::vector<std::vector<std::string>> levels;  // highest first
};

// One folder per word, one level per line; '#' starts a comment. Errors: a
// folder listed twice, or no folder at all.
std::expected<Layers, std::string> parse_layers(std::string_view text);

// The listed folder `path` (relative to src/) belongs to; none when unlisted.
std::optional<std::string> owner(const Layers& layers, std::string_view path);

// Why `file` may not include `included` (both relative to src/), or nothing
// when it may: the same folder and every folder below it are allowed.
// `included` outside every listed folder is allowed (system and generated headers).
std::optional<std::string> include_problem(const Layers& layers, std::string_view file, std::string_view included);

struct Include {
  std::size_t line = 0;  // 1-based
  std::string path;      // as written between the quotes
};
// The quoted includes of a source text.
std::vector<Include> quoted_includes(std::string_view source);

// The top-level folders that the README's "## Layout" section names as
// `src/<name>/` but that do not exist, and those that exist but it does not
// name; one message each. The section must exist.
std::vector<std::string> readme_layout_problems(std::string_view readme, const std::vector<std::string>& folders);

}  // namespace qv::layers

#include "layers_lib.hpp"

#include <gtest/gtest.h>

namespace qv::layers {
namespace {

constexpr std::string_view kOrder = R"(# highest first
app
session connection   # peers
platform/linux platform/sim
platform
core
)";

Layers order() {
  auto l = parse_layers(kOrder);
  EXPECT_TRUE(l.has_value());
  return l.value_or(Layers{});
}

TEST(LayerList, ReadsLevelsAndRefusesDoublesAndEmptiness) {
  const auto l = order();
  ASSERT_EQ(l.levels.size(), 5u);
  EXPECT_EQ(l.levels[1], (std::vector<std::string>{"session", "connection"}));
  EXPECT_EQ(parse_layers("core\napp core\n").error(), "folder listed twice: core");
  EXPECT_EQ(parse_layers("# nothing\n\n").error(), "no folder listed");
}

TEST(LayerList, AFileBelongsToTheLongestListedFolderThatHoldsIt) {
  const auto l = order();
  EXPECT_EQ(owner(l, "platform/linux/x11.cpp"), "platform/linux");
  EXPECT_EQ(owner(l, "platform/shell.hpp"), "platform");
  EXPECT_EQ(owner(l, "platformer/x.hpp"), std::nullopt);
  EXPECT_EQ(owner(l, "build_config.hpp"), std::nullopt);
}

TEST(LayerCheck, IncludesMayRunDownButNeverUpOrAcross) {
  const auto l = order();
  struct Case {
    std::string_view file, included;
    std::optional<std::string> problem;
  };
  const Case cases[] = {
      {"app/run.cpp", "session/start.hpp", std::nullopt},
      {"app/run.cpp", "core/log/log.hpp", std::nullopt},
      {"session/a.cpp", "session/b.hpp", std::nullopt},
      {"platform/linux/x.cpp", "platform/shell.hpp", std::nullopt},
      {"core/log/log.cpp", "build_config.hpp", std::nullopt},  // generated, in no folder
      // A planted upward include is named with both folders.
      {"core/log/startup.hpp", "platform/paths.hpp", "core includes platform/paths.hpp: platform lies above it"},
      {"platform/shell.cpp", "platform/linux/gtk.hpp",
       "platform includes platform/linux/gtk.hpp: platform/linux lies above it"},
      {"session/a.cpp", "connection/m.hpp", "session includes connection/m.hpp: connection is its peer"},
      {"platform/sim/s.cpp", "platform/linux/l.hpp", "platform/sim includes platform/linux/l.hpp: platform/linux is its peer"},
      {"stray/x.cpp", "core/log/log.hpp", "stray/x.cpp lies in no listed folder"},
  };
  for (const auto& c : cases) EXPECT_EQ(include_problem(l, c.file, c.included), c.problem) << c.file << " → " << c.included;
}

TEST(LayerCheck, FindsQuotedIncludesWithTheirLines) {
  const auto found = quoted_includes("#include <vector>\n\n#include \"core/a.hpp\"\n  #  include \"app/b.hpp\" // why\n"
                                     "// #include \"session/c.hpp\"\n");
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].line, 3u);
  EXPECT_EQ(found[0].path, "core/a.hpp");
  EXPECT_EQ(found[1].line, 4u);
  EXPECT_EQ(found[1].path, "app/b.hpp");
}

TEST(LayerCheck, TheReadmesLayoutNamesExactlyTheFolders) {
  const std::string readme =
      "# X\n## Layout\n`src/app/` the application; `src/core/` logging\nsrc/gone/ old\n## Next\nsrc/later/ elsewhere\n";
  EXPECT_EQ(readme_layout_problems(readme, {"app", "core", "session"}),
            (std::vector<std::string>{"the README's layout names src/gone/, which does not exist",
                                      "the README's layout does not name src/session/"}));
  EXPECT_TRUE(readme_layout_problems(readme, {"app", "core", "gone"}).empty());
  EXPECT_EQ(readme_layout_problems("# X\n", {"app"}),
            (std::vector<std::string>{"the README has no \"## Layout\" section"}));
}

}  // namespace
}  // namespace qv::layers

#include <gtest/gtest.h>

#include <set>

#include "core/log/sinks.hpp"
#include "support/temp_dir.hpp"

namespace qv::log {
namespace {

namespace fs = std::filesystem;

std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
  return out;
}

Record rec(std::string_view message) { return Record{Level::Info, "murmelin", message, std::chrono::system_clock::now()}; }

TEST(RotationNames, FormatAndParse) {
  RotationConfig c;
  EXPECT_EQ(current_file_name(c), "quillvox_rCURRENT.log");
  EXPECT_EQ(rotated_file_name(c, 0), "quillvox_r00000.log");
  EXPECT_EQ(rotated_file_name(c, 123456), "quillvox_r123456.log");
  EXPECT_EQ(parse_rotated_index(c, "quillvox_r00042.log"), 42u);
  EXPECT_EQ(parse_rotated_index(c, "quillvox_r123456.log"), 123456u);
  for (auto bad : {"quillvox_r0042.log", "quillvox_rCURRENT.log", "quillvox_r00042.log.gz", "murmelin_r00001.log",
                   "quillvox_r0004x.log"})
    EXPECT_EQ(parse_rotated_index(c, bad), std::nullopt) << bad;
  EXPECT_EQ(rotated_indices_to_remove({7, 2, 5, 3, 9, 4, 8}, 5), (std::vector<std::uint64_t>{2, 3}));
  EXPECT_TRUE(rotated_indices_to_remove({1, 2}, 5).empty());
}

TEST(RotatingFileSink, RotatesAtTheLimitAndKeepsTheFiveMostRecent) {
  test::TempDir dir;
  RotationConfig config;
  config.dir = dir.path();
  config.limit_bytes = 200;
  auto sink = RotatingFileSink::open(config);
  ASSERT_TRUE(sink.has_value()) << sink.error();
  const std::string msg(100, 'x');  // every line is longer than 100 bytes: rotation after two lines
  (*sink)->write(rec(msg));
  EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"quillvox_rCURRENT.log"}));
  (*sink)->write(rec(msg));
  EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"quillvox_rCURRENT.log", "quillvox_r00000.log"}));
  EXPECT_EQ(fs::file_size(dir / "quillvox_rCURRENT.log"), 0u);
  const auto rotated_size = fs::file_size(dir / "quillvox_r00000.log");
  EXPECT_GE(rotated_size, 200u);

  for (int i = 0; i < 10; ++i) (*sink)->write(rec(msg));  // five more rotations: r00001..r00005
  EXPECT_EQ(names_in(dir.path()),
            (std::set<std::string>{"quillvox_rCURRENT.log", "quillvox_r00001.log", "quillvox_r00002.log",
                                   "quillvox_r00003.log", "quillvox_r00004.log", "quillvox_r00005.log"}));
  (*sink)->write(rec("last"));
  auto text = test::read_file(dir / "quillvox_rCURRENT.log");
  EXPECT_NE(text.find("murmelin \xE2\x80\x94 last\n"), std::string::npos);
}

TEST(RotatingFileSink, LeftoverCurrentFileIsAppendedSoASecondProcessRenamesNothing) {
  test::TempDir dir;
  test::write_file(dir / "quillvox_r00003.log", "older\n");
  test::write_file(dir / "quillvox_rCURRENT.log", "previous run\n");
  RotationConfig config;
  config.dir = dir.path();
  auto first = RotatingFileSink::open(config);
  ASSERT_TRUE(first.has_value());
  auto second = RotatingFileSink::open(config);
  ASSERT_TRUE(second.has_value());
  (*first)->write(Record{Level::Info, "a", "from the first", std::chrono::system_clock::now()});
  (*second)->write(Record{Level::Info, "b", "from the second", std::chrono::system_clock::now()});
  const std::string text = test::read_file(dir / "quillvox_rCURRENT.log");
  EXPECT_EQ(text.find("previous run\n"), 0u);
  EXPECT_NE(text.find("from the first"), std::string::npos);
  EXPECT_NE(text.find("from the second"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir / "quillvox_r00004.log"));
  EXPECT_EQ(test::read_file(dir / "quillvox_r00003.log"), "older\n");
}

TEST(RotatingFileSink, FullLeftoverIsRotatedAtOpenAndPrunedToFive) {
  test::TempDir dir;
  for (int i = 0; i < 5; ++i) test::write_file(dir / fmt::format("quillvox_r{:05}.log", i), "x\n");
  test::write_file(dir / "quillvox_rCURRENT.log", "previous\n");
  RotationConfig config;
  config.dir = dir.path();
  config.limit_bytes = 4;
  ASSERT_TRUE(RotatingFileSink::open(config).has_value());
  EXPECT_FALSE(fs::exists(dir / "quillvox_r00000.log"));
  EXPECT_TRUE(fs::exists(dir / "quillvox_r00001.log"));
  EXPECT_EQ(test::read_file(dir / "quillvox_r00005.log"), "previous\n");
  EXPECT_EQ(fs::file_size(dir / "quillvox_rCURRENT.log"), 0u);
}

TEST(RotatingFileSink, OpenFailsWithAReasonWhenTheFolderIsAFile) {
  test::TempDir dir;
  test::write_file(dir / "file", "");
  RotationConfig config;
  config.dir = dir / "file";
  auto sink = RotatingFileSink::open(config);
  ASSERT_FALSE(sink.has_value());
  EXPECT_NE(sink.error().find("quillvox_rCURRENT.log"), std::string::npos) << sink.error();
  EXPECT_NE(sink.error().find("Not a directory"), std::string::npos) << sink.error();
}

TEST(RotatingFileSink, DefaultLimitIsTenMebibytes) {
  test::TempDir dir;
  RotationConfig config;
  config.dir = dir.path();
  auto sink = RotatingFileSink::open(config);
  ASSERT_TRUE(sink.has_value());
  const std::string msg(1000, 'y');
  std::uint64_t written = 0;
  while (!fs::exists(dir / "quillvox_r00000.log")) {
    ASSERT_LT(written, 11u * 1024 * 1024) << "no rotation after 11 MiB";
    (*sink)->write(rec(msg));
    written += 1000;
  }
  const auto size = fs::file_size(dir / "quillvox_r00000.log");
  EXPECT_GE(size, 10485760u);
  EXPECT_LT(size, 10485760u + 1100);
}

}  // namespace
}  // namespace qv::log

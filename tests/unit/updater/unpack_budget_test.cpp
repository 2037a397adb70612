// The unpack budget counts every byte an archive writes, whichever entry
// carries it: pax lets a hard link carry data, which then goes into the file
// it links to.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "support/temp_dir.hpp"
#include "updater/installer.hpp"

namespace qv::updater {
namespace {

struct RawTarEntry {
  std::string path;
  char type = '0';  // '0' file, '1' hard link, '5' folder, 'x' pax header
  std::string link;
  std::string data;
};

void put_field(std::string& header, std::size_t at, std::size_t width, std::string_view value) {
  header.replace(at, std::min(width, value.size()), value.substr(0, width));
}

void put_octal(std::string& header, std::size_t at, std::size_t width, std::uint64_t value) {
  put_field(header, at, width, fmt::format("{:0{}o}", value, width - 1));
}

// A ustar header; the checksum counts its own field as eight blanks.
std::string ustar_header(const RawTarEntry& e) {
  std::string h(512, '\0');
  put_field(h, 0, 100, e.path);
  put_octal(h, 100, 8, 0755);
  put_octal(h, 108, 8, 0);
  put_octal(h, 116, 8, 0);
  put_octal(h, 124, 12, e.data.size());
  put_octal(h, 136, 12, 0);
  put_field(h, 148, 8, "        ");
  h[156] = e.type;
  put_field(h, 157, 100, e.link);
  put_field(h, 257, 6, std::string_view("ustar\0", 6));
  put_field(h, 263, 2, "00");
  unsigned sum = 0;
  for (unsigned char c : h) sum += c;
  put_field(h, 148, 8, fmt::format("{:06o}", sum) + std::string("\0 ", 2));
  return h;
}

// One pax record: its length counts its own digits.
std::string pax_record(std::string_view key, std::string_view value) {
  const std::size_t body = key.size() + value.size() + 3;  // blank, "=", line feed
  std::size_t n = body + 1;
  while (std::to_string(n).size() + body != n) ++n;
  return fmt::format("{} {}={}\n", n, key, value);
}

std::string raw_tar(const std::vector<RawTarEntry>& entries) {
  std::string out;
  for (const auto& e : entries) {
    out += ustar_header(e);
    out += e.data;
    out.append((512 - e.data.size() % 512) % 512, '\0');
  }
  out.append(1024, '\0');
  return out;
}

// The program and a hard link to it that carries `link_data` bytes of its own.
std::vector<RawTarEntry> tree_with_linked_data(std::size_t program_bytes, std::vector<std::size_t> link_data) {
  std::vector<RawTarEntry> t = {{"pkg", '5', "", ""},
                                {"pkg/bin", '5', "", ""},
                                {"pkg/bin/quillvox", '0', "", std::string(program_bytes, 'p')}};
  for (std::size_t i = 0; i < link_data.size(); ++i) {
    const std::string name = fmt::format("pkg/h{}", i);
    // The extended header marks the archive as pax, whose hard links may carry data.
    t.push_back({"pkg/PaxHeaders/h", 'x', "", pax_record("path", name)});
    t.push_back({name, '1', "pkg/bin/quillvox", std::string(link_data[i], 'l')});
  }
  return t;
}

TEST(UnpackBudget, HardLinkDataCountsAgainstTheBudget) {
  constexpr std::uint64_t kBudget = 100'000;
  struct Case {
    const char* name;
    std::vector<RawTarEntry> tree;
    bool fits;
  } cases[] = {
      {"files alone within the budget", tree_with_linked_data(90'000, {}), true},
      {"links without data add nothing", tree_with_linked_data(90'000, {0, 0, 0}), true},
      {"one link's data past the budget", tree_with_linked_data(60'000, {60'000}), false},
      {"many small links past the budget", tree_with_linked_data(10'000, {30'000, 30'000, 30'000, 30'000}), false},
      {"files past the budget", tree_with_linked_data(100'001, {}), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const auto archive = dir / "update.tar";
    test::write_file(archive, raw_tar(c.tree));
    const auto r = extract_archive(archive, dir / "staging", kBudget);
    if (c.fits) {
      EXPECT_TRUE(r) << r.error();
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), "the update archive unpacks too large");
    }
  }
}

// The data really reaches the linked file: what the budget has to count.
TEST(UnpackBudget, HardLinkDataIsWrittenIntoTheLinkedFile) {
  test::TempDir dir;
  const auto archive = dir / "update.tar";
  test::write_file(archive, raw_tar(tree_with_linked_data(10, {25})));
  ASSERT_TRUE(extract_archive(archive, dir / "staging", 1000));
  EXPECT_EQ(test::read_file(dir / "staging" / "bin" / "quillvox"), std::string(25, 'l'));
}

}  // namespace
}  // namespace qv::updater

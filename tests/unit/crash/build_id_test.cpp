#include "core/crash/build_id.hpp"

#include <elf.h>

#include <gtest/gtest.h>

#include <cstring>

namespace qv::crash {
namespace {

std::string note(std::uint32_t type, std::string name, std::string desc, std::uint32_t claimed_desc = 0) {
  Elf64_Nhdr h{static_cast<Elf64_Word>(name.size()), claimed_desc ? claimed_desc : static_cast<Elf64_Word>(desc.size()),
               type};
  std::string out(reinterpret_cast<const char*>(&h), sizeof h);
  auto pad = [](std::string s) { return s.append((4 - s.size() % 4) % 4, '\0'); };
  return out + pad(name) + pad(desc);
}

TEST(BuildId, FoundAmongTheNotes) {
  const std::string gnu("GNU\0", 4);
  const std::string id("\xde\xad\xbe\xef\x01", 5);
  struct Case {
    const char* what;
    std::string notes;
    std::string expected;
  };
  const Case cases[] = {
      {"after another note", note(NT_GNU_ABI_TAG, gnu, std::string(16, '\1')) + note(NT_GNU_BUILD_ID, gnu, id),
       "deadbeef01"},
      {"other owner", note(NT_GNU_BUILD_ID, std::string("Go\0", 3), id), ""},
      {"cut short", note(NT_GNU_BUILD_ID, gnu, id, 64), ""},
      {"no notes", "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(gnu_build_id_in_notes(c.notes), c.expected) << c.what;
}

TEST(BuildId, TheRunningProgramHasOne) { EXPECT_GE(own_build_id().size(), 16u); }

}  // namespace
}  // namespace qv::crash

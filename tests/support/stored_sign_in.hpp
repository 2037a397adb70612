// A sign-in as the main page stores it, for desktop tests that start the
// program: auth.json in the program's data folder holding a token the page
// accepts as live (JWT-shaped, expiring in 2100). A page that restores no
// token, or one it cannot read, signs the program out.
#pragma once

#include <filesystem>
#include <fstream>

namespace qv::test {

inline constexpr const char* kSignedInToken =
    "eyJhbGciOiJub25lIiwidHlwIjoiSldUIn0.eyJzdWIiOiJndWktdGVzdCIsImV4cCI6NDEwMjQ0NDgwMH0.c2ln";

// Writes `data_home`/com.murmelin.app/auth.json (owner-only, as the program keeps it).
inline void store_sign_in(const std::filesystem::path& data_home) {
  namespace fs = std::filesystem;
  const auto folder = data_home / "com.murmelin.app";
  fs::create_directories(folder);
  std::ofstream(folder / "auth.json") << "{\"token\": \"" << kSignedInToken << "\"}";
  fs::permissions(folder / "auth.json", fs::perms::owner_read | fs::perms::owner_write);
}

}  // namespace qv::test

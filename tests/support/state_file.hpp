// The state files that the fixture programs (tests/programs) write for a test
// to poll: written whole under a temporary name and renamed over, so a reader
// never sees half of one. Not flushed to disk: they change at every keystroke
// and are read at once on the same machine.
#pragma once

#include <cstdio>
#include <string>

namespace qv::test {

inline void write_state_file(const std::string& dir, const std::string& name, const std::string& text) {
  const std::string path = dir + "/" + name;
  const std::string tmp = path + ".tmp";
  if (FILE* f = std::fopen(tmp.c_str(), "wb")) {
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    std::rename(tmp.c_str(), path.c_str());
  }
}

}  // namespace qv::test

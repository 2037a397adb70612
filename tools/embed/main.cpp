// qv_embed --out-dir DIR --config FILE --tray-icon PNG --window-icon PNG --output CPP [--manifest JSON]
#include <cstdio>
#include <cstring>
#include <string>

#include "embed_lib.hpp"

int main(int argc, char** argv) {
  qv::embed::Options o;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string k = argv[i];
    const char* v = argv[i + 1];
    if (k == "--out-dir") o.out_dir = v;
    else if (k == "--config") o.config = v;
    else if (k == "--tray-icon") o.tray_icon = v;
    else if (k == "--window-icon") o.window_icon = v;
    else if (k == "--output") o.output_cpp = v;
    else if (k == "--manifest") o.manifest = v;
    else {
      std::fprintf(stderr, "qv_embed: unknown option %s\n", k.c_str());
      return 2;
    }
  }
  if (o.out_dir.empty() || o.config.empty() || o.output_cpp.empty() || o.tray_icon.empty() || o.window_icon.empty()) {
    std::fprintf(stderr, "usage: qv_embed --out-dir DIR --config FILE --tray-icon PNG --window-icon PNG --output CPP [--manifest JSON]\n");
    return 2;
  }
  if (auto r = qv::embed::generate(o); !r) {
    std::fprintf(stderr, "qv_embed: %s\n", r.error().c_str());
    return 1;
  }
  return 0;
}

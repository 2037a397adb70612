// The layout of the data that tools/embed generates from the built web UI,
// the icons and config/app_context.json. Immutable; safe from any thread.
#pragma once

#include <cstddef>

namespace qv::context::generated {

struct EmbeddedAsset {
  const char* path;             // "/index.html"
  const char* mime;
  const unsigned char* data;    // brotli-compressed
  std::size_t size;             // compressed bytes
  std::size_t raw_size;         // decompressed bytes
  const char* csp;              // policy for this path, with its inline-script hashes
};

extern const EmbeddedAsset kAssets[];  // sorted by path (byte order)
extern const std::size_t kAssetCount;
extern const unsigned char kTrayIconPng[];
extern const std::size_t kTrayIconPngSize;
extern const unsigned char kWindowIconPng[];
extern const std::size_t kWindowIconPngSize;
extern const char kContextJson[];  // config/app_context.json as built

}  // namespace qv::context::generated

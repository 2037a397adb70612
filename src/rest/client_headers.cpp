#include "rest/client_headers.hpp"

#include "build_config.hpp"
#include "config/build_target.hpp"

namespace qv::rest {

std::vector<std::pair<std::string, std::string>> client_identity_headers() {
  return {{"X-QV-Client", std::string(kClientKind)},
          {"X-QV-Version", std::string(build::kVersion)},
          {"X-QV-Platform", std::string(config::kBuildPlatform)},
          {"X-QV-Arch", std::string(config::kBuildArch)}};
}

}  // namespace qv::rest

#include "app/run.hpp"

namespace qv::app {
int run() { return 0; }
}  // namespace qv::app

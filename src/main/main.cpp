#include <cstdlib>

#include "main/app_main.hpp"

int main() {
  // Set before any thread starts; the web process inherits it. The pages are
  // flat and small: painted without compositing layers they look the same
  // and the web process keeps about 70 MB less at idle (bench/resident_size).
  // (The settings' "never accelerate" policy instead leaves WebKitGTK 2.50
  // without a web process.) A value the user set wins.
  setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 0);
  return qv::app_main();
}

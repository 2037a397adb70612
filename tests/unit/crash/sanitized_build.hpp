// Skipping a deliberate crash in a sanitizer build: the sanitizers install
// handlers of their own for the fatal signals (and the crash handlers find
// those, not the defaults), so such a test checks the sanitizer, not us. The
// default build runs every one of them.
#pragma once

#include <gtest/gtest.h>

#if defined(QV_SANITIZERS)
#define QV_SKIP_UNDER_SANITIZERS(why) GTEST_SKIP() << "built with -fsanitize=" QV_SANITIZERS ": " << (why)
#else
#define QV_SKIP_UNDER_SANITIZERS(why) static_cast<void>(why)
#endif

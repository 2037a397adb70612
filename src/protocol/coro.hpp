// Included by every header that declares coroutines on Asio.
#pragma once

// g++ 12 wrongly pairs Asio's coroutine-frame operator delete with the global
// operator new and warns at the end of every coroutine (a known false
// positive); the frames are allocated and freed by Asio's own pair.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

#include <boost/asio/awaitable.hpp>

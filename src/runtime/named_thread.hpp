// Threads that carry a name in the operating system (visible in debuggers,
// `top -H` and crash reports). Linux keeps at most 15 bytes of a name.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <thread>

#include "core/errors/app_error.hpp"

namespace qv::runtime {

inline constexpr std::size_t kMaxThreadNameBytes = 15;

// The name the operating system will hold: `name` itself when it fits,
// otherwise its longest prefix of at most 15 bytes that ends on a UTF-8
// character boundary.
std::string os_thread_name(std::string_view name);

// Starts `fn` on a new thread whose OS name is os_thread_name(name), set
// before `fn` runs. The caller owns the returned thread (join or detach).
// Fails with a System error naming the thread when the thread cannot start.
Result<std::thread> start_named_thread(std::string name, std::move_only_function<void()> fn);

// The calling thread's OS name (empty if unavailable); for logs and tests.
std::string current_thread_name();

}  // namespace qv::runtime

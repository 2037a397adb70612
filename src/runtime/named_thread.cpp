#include "runtime/named_thread.hpp"

#include <pthread.h>

#include <system_error>

#include <fmt/format.h>

#include "core/text/utf8.hpp"

namespace qv::runtime {

std::string os_thread_name(std::string_view name) {
  return std::string(text::utf8_prefix(name, kMaxThreadNameBytes));
}

Result<std::thread> start_named_thread(std::string name, std::move_only_function<void()> fn) {
  try {
    std::thread thread([os_name = os_thread_name(name), fn = std::move(fn)]() mutable {
      pthread_setname_np(pthread_self(), os_name.c_str());
      fn();
    });
    return thread;
  } catch (const std::system_error& e) {
    return fail(AppError::system(fmt::format("failed to start thread {}: {}", name, e.what())));
  }
}

std::string current_thread_name() {
  char buf[kMaxThreadNameBytes + 1] = {};
  if (pthread_getname_np(pthread_self(), buf, sizeof buf) != 0) return {};
  return buf;
}

}  // namespace qv::runtime

// Coverage for libFuzzer from code g++ compiles. g++ offers only
// -fsanitize-coverage=trace-pc (plus trace-cmp), which this libFuzzer no longer
// reads itself; each call site's return address is hashed into a table of
// 8-bit counters that libFuzzer reads as if the compiler had made it. The
// build weakens libFuzzer's own __sanitizer_cov_trace_pc so that this one wins.
// Compiled without coverage, so the hook does not call itself.
#include <cstddef>
#include <cstdint>

extern "C" void __sanitizer_cov_8bit_counters_init(std::uint8_t* start, std::uint8_t* stop);

namespace {

alignas(64) std::uint8_t counters[1 << 16];

struct Register {
  Register() { __sanitizer_cov_8bit_counters_init(counters, counters + sizeof counters); }
} register_counters;

}  // namespace

extern "C" __attribute__((no_sanitize("address", "undefined"))) void __sanitizer_cov_trace_pc() {
  const auto pc = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0));
  counters[(pc ^ (pc >> 16)) & (sizeof counters - 1)]++;
}

// g++'s trace-cmp also reports floating-point comparisons, which libFuzzer
// has no use for.
extern "C" void __sanitizer_cov_trace_cmpf(float, float) {}
extern "C" void __sanitizer_cov_trace_cmpd(double, double) {}

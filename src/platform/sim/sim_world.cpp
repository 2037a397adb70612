// Placeholder translation unit until the simulated facilities land.
namespace qv::platform::sim {}

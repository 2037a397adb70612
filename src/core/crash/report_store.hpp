// Crash reports on disk: the handler's text format, its JSON form for the
// service, and the folder of pending reports.
//
// File format (one item per line, written by fatal_handlers.cpp):
//   QVCRASH 1 / release R / environment E / [build_id HEX] / time_ms T /
//   signal N NAME / [code C] / [address 0xA] / [reason TEXT] /
//   [exception_type MANGLED] / backtrace /
//   <frame lines "file(symbol+0xOFF) [0xADDR]", file name without folder> / end-backtrace /
//   crumb T LEVEL TARGET<TAB>MESSAGE ... / end
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/crash/breadcrumbs.hpp"

namespace qv::crash {

struct CrashFrame {
  std::string package;           // file name of the module, no folder (folders may hold the user name)
  std::string symbol;            // as recorded, may be empty
  std::string function;          // demangled symbol
  std::string instruction_addr;  // "0x..."
};

struct CrashReport {
  std::string release;
  std::string environment;
  std::string build_id;  // GNU build id of the program, hex; empty when unknown
  std::int64_t time_ms = 0;
  int signal = 0;
  std::string signal_name;
  std::optional<int> code;
  std::optional<std::string> address;
  std::optional<std::string> reason;
  std::optional<std::string> exception_type;  // demangled
  std::vector<CrashFrame> frames;             // innermost first
  std::vector<Breadcrumb> breadcrumbs;        // oldest first
  bool complete = false;                      // the "end" line was written
};

// Fails when the text is not a crash report (wrong first line).
std::expected<CrashReport, std::string> parse_crash_report(std::string_view text);
// One frame line: "module(symbol+0x1a) [0x55d0c0de]" (older reports: "/path/module(...)").
CrashFrame parse_frame_line(std::string_view line);

// 32 lower-case hex digits of a random (version 4) UUID.
std::string new_event_id();
// The event sent to the service. Holds only what the report holds: no user,
// host or environment-variable data.
nlohmann::json crash_event_json(const CrashReport& report, std::string_view event_id);

// "*.crash" files in `dir`, oldest name first.
std::vector<std::filesystem::path> pending_reports(const std::filesystem::path& dir);
// Reports of processes that died while writing (their "*.partial" file, pid no
// longer alive) become pending reports; empty ones are removed.
void recover_interrupted_reports(const std::filesystem::path& dir);

}  // namespace qv::crash

// The GNU build id of the running program, so that a crash report can be
// symbolised against the build that wrote it.
//
// Threading: any thread. Reads only the program's own mapped headers; call it
// before a crash (the fatal handlers keep the result), not from a handler.
// Failure: an empty text when the program carries no build id.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qv::crash {

// Lower-case hex of the build id in a block of ELF notes (the contents of a
// PT_NOTE segment, native byte order); empty when it holds none or is cut short.
std::string gnu_build_id_in_notes(std::string_view notes);

// The build id of the main program of this process.
std::string own_build_id();

}  // namespace qv::crash

#pragma once
// The pages of files mapped into the process that only its start read: the dynamic linker's symbol tables and
// relocations of every library (Qt's are bound at load), the code and tables run once. They stay mapped, and
// counted as the process's memory, until it ends.

#include <cstddef>

namespace StartUpPages {

// Lets go of the pages of the read-only segments of the program and of every library loaded, but not of a
// mapping holding a page the process wrote (relocated before the segment became read-only, or patched by a
// debugger). The files stay in the system's cache; a page read again is mapped again at its use. Bytes let
// go; any thread.
std::size_t release();

} // namespace StartUpPages

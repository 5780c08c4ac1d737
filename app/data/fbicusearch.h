#pragma once

// The engine's search for the ICU library, answered without the dynamic linker for the files
// that no library folder holds (see fbicusearch.cpp): linked into every program that opens a
// database.

namespace kv::fb {

// Whether library loads go through the program's definition.
bool IcuSearchShortened();

// Whether a load of the bare file name `file` by the library at `requester` goes to the dynamic
// linker (true for every name but an ICU file's that the linker could not find for it).
bool LoadGoesToLinker(const char* requester, const char* file);

// How many loads of an ICU library file this process answered at once, the file being in no
// folder the dynamic linker would search.
int IcuLoadsAnsweredAtOnce();

} // namespace kv::fb

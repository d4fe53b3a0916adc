// Where the process loads system libraries from. The setup is usually started
// from a downloads folder, which may hold anything a web page left there; a
// DLL of a system name planted beside the executable must never be loaded.
#pragma once

namespace lzelvo_setup {

// Called first in main, before anything can load a library.
// Windows: SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32) (looked up
// at run time; Windows 7 has it only with its loader update) and
// SetDllDirectoryW(L"") to take the working folder out of the search. Returns
// false when SetDefaultDllDirectories is missing or refused; the working
// folder is still taken out of the search then.
// POSIX: nothing to do (shared objects are found by the dynamic linker's own
// paths); returns true.
bool RestrictLibrarySearch();

// Loads the system library `name` (for example "dbghelp.dll") from the system
// folder by its full path, never through the search order, and returns its
// module handle, or nullptr when it cannot be loaded. The library stays loaded
// for the life of the process. Windows only; POSIX returns nullptr.
void* LoadSystemLibrary(const char* name);

}  // namespace lzelvo_setup

/*
 * On POSIX, no library search needs restricting and no library is loaded by path.
 */
#include "platform/library_loading.h"

namespace lzelvo_setup {

bool RestrictLibrarySearch() { return true; }

void* LoadSystemLibrary(const char*) { return nullptr; }

}  // namespace lzelvo_setup

// POSIX BrowseForFolder: FLTK's native chooser in directory mode. Kept apart
// in lz_platform_gui so that only the GUI links the toolkit.
#include <FL/Fl_Native_File_Chooser.H>
#include <sys/stat.h>

#include "base/build_constants.h"
#include "platform/system.h"

namespace lzelvo_setup {

std::string BrowseForFolder(const std::string& initial) {
  Fl_Native_File_Chooser chooser(Fl_Native_File_Chooser::BROWSE_DIRECTORY);
  chooser.title(kProductName);
  if (!initial.empty()) chooser.directory(initial.c_str());
  if (chooser.show() != 0) return "";  // 1: cancelled, -1: failed
  const char* chosen = chooser.filename();
  if (!chosen || !*chosen) return "";
  struct stat st;
  if (stat(chosen, &st) != 0 || !S_ISDIR(st.st_mode)) return "";
  return chosen;
}

}  // namespace lzelvo_setup

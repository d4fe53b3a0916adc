#include "platform/window.h"

#include <FL/Fl.H>
#include <FL/Fl_Image.H>
#include <FL/Fl_Window.H>
#include <FL/x.H>
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>
#include <fcntl.h>
#include <fontconfig/fontconfig.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "embedded/embedded_data.h"
#include "platform/folders.h"
#include "platform/process.h"

namespace lzelvo_setup {

namespace {

// Private copies of the embedded fonts. Fontconfig and Xft open font files by
// path, possibly long after registration, so the copies stay for the life of
// the process and are removed when it ends (RunAtProcessEnd: the flows end
// the process without running destructors).
class PrivateFontFolder {
 public:
  void Remove() {
    for (const std::string& file : files_) unlink(file.c_str());
    files_.clear();
    if (!folder_.empty()) rmdir(folder_.c_str());
    folder_.clear();
  }

  // Writes `size` bytes into a new file of the private folder (mode 0600,
  // folder mode 0700). Returns its path, or "" on failure.
  std::string Write(const char* name, const unsigned char* data, std::size_t size) {
    if (folder_.empty()) {
      const char* base = getenv("XDG_RUNTIME_DIR");
      if (!base || !*base) base = getenv("TMPDIR");
      if (!base || !*base) base = "/tmp";
      std::string pattern = std::string(base) + "/lzelvo_fonts_XXXXXX";
      std::vector<char> buffer(pattern.begin(), pattern.end());
      buffer.push_back('\0');
      if (!mkdtemp(buffer.data())) return "";
      folder_ = buffer.data();
      RunAtProcessEnd([this] { Remove(); });
    }
    const std::string path = folder_ + "/" + name;
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return "";
    std::size_t done = 0;
    while (done < size) {
      const ssize_t n = write(fd, data + done, size - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    close(fd);
    if (done != size) {
      unlink(path.c_str());
      return "";
    }
    files_.push_back(path);
    return path;
  }

 private:
  std::string folder_;
  std::vector<std::string> files_;
};

// Never destroyed: the removal hook may run after static objects are gone.
PrivateFontFolder& FontFolder() {
  static PrivateFontFolder* const folder = new PrivateFontFolder;
  return *folder;
}

}  // namespace

void PrepareBorderlessWindow(Fl_Window& window) { window.border(0); }

void ApplyRoundedShape(Fl_Window& window, int width, int height, int corner) {
  // The shape each window has, in pixels.
  static std::map<Window, std::array<int, 3>> shaped;
  const Window xid = fl_xid(&window);
  if (!xid || !fl_display) return;
  const float scale = Fl::screen_scale(window.screen_num());
  // Whole pixels as the toolkit sizes the window: the fraction dropped.
  const auto pixels = [scale](int units) { return static_cast<int>(units * scale); };
  const std::array<int, 3> shape = {pixels(width), pixels(height), pixels(corner)};
  auto found = shaped.find(xid);
  if (found != shaped.end() && found->second == shape) return;
  int event_base = 0, error_base = 0;
  if (!XShapeQueryExtension(fl_display, &event_base, &error_base)) return;
  width = shape[0];
  height = shape[1];
  corner = shape[2];
  std::vector<XRectangle> rows;
  int y = 0;
  while (y < height) {
    const int inset = internal::RoundedRowInset(y, height, corner);
    int run = 1;
    while (y + run < height && internal::RoundedRowInset(y + run, height, corner) == inset) ++run;
    XRectangle r;
    r.x = static_cast<short>(inset);
    r.y = static_cast<short>(y);
    r.width = static_cast<unsigned short>(std::max(0, width - 2 * inset));
    r.height = static_cast<unsigned short>(run);
    rows.push_back(r);
    y += run;
  }
  XShapeCombineRectangles(fl_display, xid, ShapeBounding, 0, 0, rows.data(),
                          static_cast<int>(rows.size()), ShapeSet, YXBanded);
  XFlush(fl_display);
  shaped[xid] = shape;
}

void SetWindowIcon(Fl_Window& window, int /*resource*/, const Fl_RGB_Image* picture) {
  if (picture && picture->w() > 0) window.icon(picture);
}

bool RegisterFontResource(int resource) {
  const embedded::EmbeddedFile* file = nullptr;
  if (resource == kFontRegularResource) file = &embedded::kRobotoRegular;
  if (resource == kFontMediumResource) file = &embedded::kRobotoMedium;
  if (!file || file->size == 0) return false;
  if (!FcInit()) return false;
  const std::string path = FontFolder().Write(file->name, file->data, file->size);
  if (path.empty()) return false;
  return FcConfigAppFontAddFile(FcConfigGetCurrent(),
                                reinterpret_cast<const FcChar8*>(path.c_str())) == FcTrue;
}

namespace internal {

std::vector<std::string> ToolkitPreferencesPaths() {
  const char* home = getenv("HOME");
  if (!home || !*home) return {};
  // FLTK 1.4 writes under the XDG configuration folder, unless only the
  // folder of FLTK 1.3 is there: both chains, each outermost first.
  const char* config = getenv("XDG_CONFIG_HOME");
  std::vector<std::string> paths;
  for (const std::string& top :
       {config && *config ? std::string(config) : JoinPath(home, ".config"),
        JoinPath(home, ".fltk")}) {
    const std::string vendor = JoinPath(top, "fltk.org");
    for (const std::string& path :
         {top, vendor, JoinPath(vendor, "fltk.prefs"), JoinPath(vendor, "filechooser.prefs")}) {
      paths.push_back(path);
    }
  }
  return paths;
}

}  // namespace internal

}  // namespace lzelvo_setup

// Windows backend of window.h: window style and region, the icon resource,
// private in-memory fonts from the executable's "BINARY" resources.
#include <windows.h>
// winbase.h defines GetFreeSpace(w) as a Win16 constant; ours is a function.
#undef GetFreeSpace

#include "platform/window.h"

#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <FL/x.H>

#include <array>
#include <map>

#include "platform/folders.h"

namespace lzelvo_setup {

void PrepareBorderlessWindow(Fl_Window& /*window*/) {
  // Windows keeps the toolkit's framed window until its first show; the caption
  // goes in ApplyRoundedShape, whose one-time test is the caption itself.
}

void ApplyRoundedShape(Fl_Window& window, int width, int height, int corner) {
  const HWND hwnd = fl_xid(&window);
  if (hwnd == nullptr) return;
  const float scale = Fl::screen_scale(window.screen_num());
  // Whole pixels as the toolkit sizes the window: the fraction dropped.
  const auto pixels = [scale](int units) { return static_cast<int>(units * scale); };
  const LONG style = GetWindowLongW(hwnd, GWL_STYLE);
  if ((style & WS_CAPTION) != 0) {
    // The first show: the caption goes, the window keeps its place and
    // client size.
    RECT client;
    GetClientRect(hwnd, &client);
    POINT origin = {0, 0};
    ClientToScreen(hwnd, &origin);
    SetWindowLongW(hwnd, GWL_STYLE, style & ~WS_CAPTION);
    SetWindowPos(hwnd, nullptr, origin.x, origin.y, client.right, client.bottom,
                 SWP_SHOWWINDOW | SWP_FRAMECHANGED);
  }
  // The region each window has, in pixels.
  static std::map<HWND, std::array<int, 3>> shaped;
  const std::array<int, 3> shape = {pixels(width), pixels(height), pixels(corner)};
  auto found = shaped.find(hwnd);
  if (found != shaped.end() && found->second == shape) return;
  const HRGN region = CreateRoundRectRgn(0, 0, shape[0], shape[1], shape[2], shape[2]);
  if (region == nullptr) return;
  // The system owns the region once it is set; only a refused one is ours.
  if (!SetWindowRgn(hwnd, region, TRUE)) {
    DeleteObject(region);
    return;
  }
  shaped[hwnd] = shape;
}

void SetWindowIcon(Fl_Window& window, int resource, const Fl_RGB_Image* /*picture*/) {
  const HICON icon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(resource));
  if (icon != nullptr) window.icons(icon, icon);
}

bool RegisterFontResource(int resource) {
  const HMODULE module = GetModuleHandleW(nullptr);
  const HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(resource), L"BINARY");
  if (found == nullptr) return false;
  const HGLOBAL loaded = LoadResource(module, found);
  const DWORD size = SizeofResource(module, found);
  void* data = loaded != nullptr ? LockResource(loaded) : nullptr;
  if (data == nullptr || size == 0) return false;
  DWORD installed = 0;
  // Private to this process; never removed (the fonts are used until exit).
  return AddFontMemResourceEx(data, size, nullptr, &installed) != nullptr;
}

namespace internal {

std::vector<std::string> ToolkitPreferencesPaths() {
  const std::string appdata = GetRoamingAppDataDir();
  if (appdata.empty()) return {};
  const std::string vendor = JoinPath(appdata, "fltk.org");
  return {vendor, JoinPath(vendor, "fltk.prefs"), JoinPath(vendor, "filechooser.prefs")};
}

}  // namespace internal

}  // namespace lzelvo_setup

// What a screen reader gets from the running setup, asked the way a reader
// asks: from another process, through AccessibleObjectFromWindow and
// AccessibleChildren, and through out-of-context WinEvent hooks. Run under
// Wine by tests/windows/test_wine.py.
//
//   accessibility_probe list CLASS          every control of the current page
//   accessibility_probe press CLASS NAME    the default action of the control
//                                           named NAME
//   accessibility_probe watch CLASS SECONDS the events of the window's process
//                                           until a progress bar's value changes
//
// CLASS is a part of the window's class name (the setup's is its title and
// version). Each control is one line, UTF-8:
//   control <role> <name> <value> <states> <default action>
// (the fields parted by tabs) with the states as words ("focusable focused checked unavailable
// ..."). Exit codes: 0 done, 1 nothing found or seen, 2 usage, 3 a call failed.
#include <oleacc.h>
#include <shellapi.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::string Utf8(const wchar_t* text, int length = -1) {
  if (text == nullptr) return "";
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return "";
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, length, &out[0], size, nullptr, nullptr);
  if (length == -1) out.resize(out.size() - 1);
  return out;
}

std::string TakeBstr(BSTR text) {
  std::string out = text != nullptr ? Utf8(text, static_cast<int>(SysStringLen(text))) : "";
  SysFreeString(text);
  return out;
}

void Line(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

std::string HexOf(HRESULT hr) {
  char text[16];
  std::snprintf(text, sizeof(text), "0x%08lx", static_cast<unsigned long>(hr));
  return text;
}

const char* RoleName(LONG role) {
  switch (role) {
    case ROLE_SYSTEM_PUSHBUTTON:
      return "push button";
    case ROLE_SYSTEM_CHECKBUTTON:
      return "check box";
    case ROLE_SYSTEM_LINK:
      return "link";
    case ROLE_SYSTEM_STATICTEXT:
      return "static text";
    case ROLE_SYSTEM_TEXT:
      return "editable text";
    case ROLE_SYSTEM_PROGRESSBAR:
      return "progress bar";
    case ROLE_SYSTEM_GRAPHIC:
      return "graphic";
    case ROLE_SYSTEM_CLIENT:
      return "client";
    default:
      return "other";
  }
}

std::string StateWords(LONG state) {
  static const struct {
    LONG bit;
    const char* word;
  } kWords[] = {
      {STATE_SYSTEM_FOCUSABLE, "focusable"}, {STATE_SYSTEM_FOCUSED, "focused"},
      {STATE_SYSTEM_CHECKED, "checked"},     {STATE_SYSTEM_UNAVAILABLE, "unavailable"},
      {STATE_SYSTEM_READONLY, "readonly"},   {STATE_SYSTEM_LINKED, "linked"},
      {STATE_SYSTEM_INVISIBLE, "invisible"},
  };
  std::string out;
  for (const auto& w : kWords) {
    if ((state & w.bit) == 0) continue;
    if (!out.empty()) out += ' ';
    out += w.word;
  }
  return out;
}

struct Search {
  std::wstring part;
  HWND found = nullptr;
};

BOOL CALLBACK MatchWindow(HWND hwnd, LPARAM data) {
  auto* search = reinterpret_cast<Search*>(data);
  wchar_t name[256] = L"";
  if (GetClassNameW(hwnd, name, 256) == 0 || !IsWindowVisible(hwnd)) return TRUE;
  // The toolkit's tooltips and menus share the main window's class.
  if ((GetWindowLongW(hwnd, GWL_EXSTYLE) & WS_EX_TOOLWINDOW) != 0) return TRUE;
  if (std::wstring(name).find(search->part) == std::wstring::npos) return TRUE;
  search->found = hwnd;
  return FALSE;
}

// The visible top-level window whose class name holds `part` (no tool
// window), waited for up to 60 seconds.
HWND FindSetupWindow(const std::wstring& part) {
  for (int i = 0; i < 600; ++i) {
    Search search{part};
    EnumWindows(MatchWindow, reinterpret_cast<LPARAM>(&search));
    if (search.found != nullptr) return search.found;
    Sleep(100);
  }
  return nullptr;
}

VARIANT Child(LONG id) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_I4;
  v.lVal = id;
  return v;
}

std::string Describe(IAccessible* object, LONG id) {
  const VARIANT child = Child(id);
  VARIANT role, state;
  VariantInit(&role);
  VariantInit(&state);
  BSTR name = nullptr, value = nullptr, action = nullptr;
  object->get_accRole(child, &role);
  object->get_accState(child, &state);
  object->get_accName(child, &name);
  object->get_accValue(child, &value);
  object->get_accDefaultAction(child, &action);
  return std::string(RoleName(role.vt == VT_I4 ? role.lVal : 0)) + "\t" + TakeBstr(name) + "\t" +
         TakeBstr(value) + "\t" + StateWords(state.vt == VT_I4 ? state.lVal : 0) + "\t" +
         TakeBstr(action);
}

// The child ids of the window's controls, through AccessibleChildren.
std::vector<LONG> ChildIds(IAccessible* object) {
  std::vector<LONG> ids;
  LONG count = 0;
  HRESULT hr = object->get_accChildCount(&count);
  if (FAILED(hr) || count <= 0) {
    Line("get_accChildCount: " + HexOf(hr) + ", " + std::to_string(count));
    return ids;
  }
  std::vector<VARIANT> children(static_cast<std::size_t>(count));
  LONG obtained = 0;
  hr = AccessibleChildren(object, 0, count, children.data(), &obtained);
  if (FAILED(hr)) {
    Line("AccessibleChildren: " + HexOf(hr));
    return ids;
  }
  for (LONG i = 0; i < obtained; ++i) {
    VARIANT& v = children[static_cast<std::size_t>(i)];
    if (v.vt == VT_I4) ids.push_back(v.lVal);
    VariantClear(&v);
  }
  return ids;
}

IAccessible* ClientObject(HWND hwnd) {
  IAccessible* object = nullptr;
  const HRESULT hr = AccessibleObjectFromWindow(hwnd, static_cast<DWORD>(OBJID_CLIENT),
                                                IID_IAccessible, reinterpret_cast<void**>(&object));
  if (FAILED(hr) || object == nullptr) {
    Line("AccessibleObjectFromWindow failed: " + HexOf(hr));
    return nullptr;
  }
  return object;
}

int List(IAccessible* object) {
  Line("window " + Describe(object, CHILDID_SELF));
  const std::vector<LONG> ids = ChildIds(object);
  for (LONG id : ids) Line("control " + Describe(object, id));
  return ids.empty() ? 1 : 0;
}

int Press(IAccessible* object, const std::string& wanted) {
  std::string seen;
  for (LONG id : ChildIds(object)) {
    BSTR name = nullptr;
    object->get_accName(Child(id), &name);
    const std::string text = TakeBstr(name);
    seen += " [" + text + "]";
    if (text != wanted) continue;
    const HRESULT hr = object->accDoDefaultAction(Child(id));
    Line(SUCCEEDED(hr) ? "pressed " + wanted : "press failed");
    return SUCCEEDED(hr) ? 0 : 3;
  }
  Line("no control named [" + wanted + "] among" + seen);
  return 1;
}

struct Heard {
  DWORD event;
  HWND hwnd;
  LONG object_id;
  LONG child_id;
};
// Events are described after the hook returns: asking the window from
// inside the hook would keep the window's thread waiting on its own event
// where the hook's delivery waits for the hook.
std::vector<Heard> g_heard;

void CALLBACK OnEvent(HWINEVENTHOOK, DWORD event, HWND hwnd, LONG object_id, LONG child_id, DWORD,
                      DWORD) {
  if (object_id == OBJID_CLIENT) g_heard.push_back({event, hwnd, object_id, child_id});
}

// Describes the event; true for a progress bar's value change.
bool Report(const Heard& heard) {
  IAccessible* object = nullptr;
  VARIANT child;
  VariantInit(&child);
  if (FAILED(AccessibleObjectFromEvent(heard.hwnd, static_cast<DWORD>(heard.object_id),
                                       static_cast<DWORD>(heard.child_id), &object, &child)) ||
      object == nullptr) {
    return false;
  }
  const DWORD event = heard.event;
  const char* kind = event == EVENT_OBJECT_FOCUS         ? "focus"
                     : event == EVENT_OBJECT_NAMECHANGE  ? "name"
                     : event == EVENT_OBJECT_VALUECHANGE ? "value"
                     : event == EVENT_OBJECT_STATECHANGE ? "state"
                     : event == EVENT_OBJECT_REORDER     ? "reorder"
                                                         : "other";
  const LONG id = child.vt == VT_I4 ? child.lVal : CHILDID_SELF;
  const std::string description = Describe(object, id);
  Line(std::string("event ") + kind + " " + description);
  object->Release();
  return event == EVENT_OBJECT_VALUECHANGE && description.rfind("progress bar\t", 0) == 0;
}

int Watch(HWND hwnd, int seconds) {
  DWORD process = 0;
  GetWindowThreadProcessId(hwnd, &process);
  const HWINEVENTHOOK hook = SetWinEventHook(EVENT_OBJECT_REORDER, EVENT_OBJECT_VALUECHANGE,
                                             nullptr, OnEvent, process, 0, WINEVENT_OUTOFCONTEXT);
  if (hook == nullptr) {
    Line("SetWinEventHook failed");
    return 3;
  }
  Line("watching");
  const DWORD end = GetTickCount() + static_cast<DWORD>(seconds) * 1000;
  bool value_seen = false;
  while (!value_seen && static_cast<LONG>(end - GetTickCount()) > 0) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
    std::vector<Heard> heard;
    heard.swap(g_heard);
    for (const Heard& h : heard) value_seen |= Report(h);
  }
  UnhookWinEvent(hook);
  return value_seen ? 0 : 1;
}

}  // namespace

int main() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (argv == nullptr || argc < 3) {
    std::fprintf(stderr, "usage: accessibility_probe list|press|watch CLASS [NAME|SECONDS]\n");
    return 2;
  }
  const std::wstring command = argv[1];
  if ((command == L"press" || command == L"watch") && argc < 4) return 2;
  CoInitialize(nullptr);
  const HWND hwnd = FindSetupWindow(argv[2]);
  if (hwnd == nullptr) {
    Line("no window");
    return 1;
  }
  if (command == L"watch") return Watch(hwnd, _wtoi(argv[3]));
  IAccessible* object = ClientObject(hwnd);
  if (object == nullptr) return 3;
  int status = 2;
  if (command == L"list") status = List(object);
  if (command == L"press") status = Press(object, Utf8(argv[3]));
  object->Release();
  CoUninitialize();
  return status;
}

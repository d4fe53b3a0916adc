// Windows backend of accessibility.h: the window's client area as an
// IAccessible (Microsoft Active Accessibility) whose children are simple
// elements, one a node; WinEvents for the changes.
//
// The toolkit's window procedure is replaced by one that answers
// WM_GETOBJECT for OBJID_CLIENT and passes everything else on. The object is
// made on the first request and handed out through oleacc's
// LresultFromObject, which a reader in another process reaches through the
// system's IAccessible proxy; its calls then arrive on the GUI thread.
#include <oleacc.h>
#include <windows.h>
// winbase.h defines GetFreeSpace(w) as a Win16 constant; ours is a function.
#undef GetFreeSpace

#include "platform/accessibility.h"

#include <FL/Fl_Window.H>
#include <FL/x.H>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "platform/folders.h"
#include "platform/library_loading.h"

namespace lzelvo_setup {
namespace {

using LresultFromObjectFn = LRESULT(WINAPI*)(REFIID, WPARAM, LPUNKNOWN);
using CreateStdAccessibleObjectFn = HRESULT(WINAPI*)(HWND, LONG, REFIID, void**);

// oleacc.dll is no known system DLL: loaded by full path, on first need.
struct Oleacc {
  // Either pointer stays null when the DLL or that export is missing, and each caller tests it
  // before use.
  LresultFromObjectFn lresult_from_object = nullptr;
  CreateStdAccessibleObjectFn create_std_accessible_object = nullptr;
};

// The function-local static is initialised once, on the first call, so oleacc.dll is loaded at
// most once. A failed load is kept as well: both pointers then stay null and are never looked up
// again.
const Oleacc& OleaccFunctions() {
  static const Oleacc functions = [] {
    Oleacc f;
    auto* module = static_cast<HMODULE>(LoadSystemLibrary("oleacc.dll"));
    if (module == nullptr) return f;
    f.lresult_from_object = reinterpret_cast<LresultFromObjectFn>(
        reinterpret_cast<void*>(GetProcAddress(module, "LresultFromObject")));
    f.create_std_accessible_object = reinterpret_cast<CreateStdAccessibleObjectFn>(
        reinterpret_cast<void*>(GetProcAddress(module, "CreateStdAccessibleObject")));
    return f;
  }();
  return functions;
}

// A value outside the enumeration is reported as the generic client role.
LONG MsaaRole(AccessibleRole role) {
  switch (role) {
    case AccessibleRole::kPushButton:
      return ROLE_SYSTEM_PUSHBUTTON;
    case AccessibleRole::kCheckBox:
      return ROLE_SYSTEM_CHECKBUTTON;
    case AccessibleRole::kLink:
      return ROLE_SYSTEM_LINK;
    case AccessibleRole::kStaticText:
      return ROLE_SYSTEM_STATICTEXT;
    case AccessibleRole::kEditableText:
      return ROLE_SYSTEM_TEXT;
    case AccessibleRole::kProgressBar:
      return ROLE_SYSTEM_PROGRESSBAR;
    case AccessibleRole::kGraphic:
      return ROLE_SYSTEM_GRAPHIC;
  }
  return ROLE_SYSTEM_CLIENT;
}

// Links get LINKED and fall through to share the focusable rule of the other input roles, which
// are focusable only while available; display-only roles are read-only. Example: an available,
// focused, checked check box gives FOCUSABLE|FOCUSED|CHECKED.
LONG MsaaState(const AccessibleNode& node) {
  LONG state = 0;
  switch (node.role) {
    case AccessibleRole::kLink:
      state |= STATE_SYSTEM_LINKED;
      [[fallthrough]];
    case AccessibleRole::kPushButton:
    case AccessibleRole::kCheckBox:
    case AccessibleRole::kEditableText:
      if (!node.unavailable) state |= STATE_SYSTEM_FOCUSABLE;
      break;
    case AccessibleRole::kStaticText:
    case AccessibleRole::kProgressBar:
    case AccessibleRole::kGraphic:
      state |= STATE_SYSTEM_READONLY;
      break;
  }
  if (node.focused) state |= STATE_SYSTEM_FOCUSED;
  if (node.checked) state |= STATE_SYSTEM_CHECKED;
  if (node.unavailable) state |= STATE_SYSTEM_UNAVAILABLE;
  return state;
}

// A BSTR of a UTF-8 text; S_FALSE and no string for an empty one.
HRESULT ToBstr(const std::string& text, BSTR* out) {
  // On S_OK the caller owns the returned BSTR. A conversion exception becomes E_FAIL, because a
  // C++ exception must not leave a COM method.
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (text.empty()) return S_FALSE;
  std::wstring wide;
  try {
    wide = Utf8ToWide(text);
  } catch (const std::exception&) {
    return E_FAIL;
  }
  *out = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
  return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}

// Writes a LONG as VT_I4. It is used for child ids and also for role and state values.
void SetChild(VARIANT* v, LONG child) {
  VariantInit(v);
  v->vt = VT_I4;
  v->lVal = child;
}

// The client area of one window. Reference-counted by COM; the attachment
// holds one reference until it is detached, then every call answers that
// the object is gone.
class WindowAccessible final : public IAccessible {
 public:
  // The object starts with one reference (references_ is 1), which belongs to the attachment that
  // creates it.
  WindowAccessible(HWND hwnd, AccessibleProvider* provider) : hwnd_(hwnd), provider_(provider) {}

  // After this, every method that goes through Find or tests provider_ answers RPC_E_DISCONNECTED.
  void Disconnect() { provider_ = nullptr; }
  void SetProvider(AccessibleProvider* provider) { provider_ = provider; }

  // IUnknown
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch) ||
        IsEqualIID(riid, __uuidof(IAccessible))) {
      *out = static_cast<IAccessible*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&references_); }
  ULONG STDMETHODCALLTYPE Release() override {
    const LONG left = InterlockedDecrement(&references_);
    // The destructor is private, so only the last Release can destroy the object.
    if (left == 0) delete this;
    return left;
  }

  // IDispatch: readers call the interface's methods directly.
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    // Zero type infos matches the E_NOTIMPL answers of the other IDispatch methods.
    if (count != nullptr) *count = 0;
    return count != nullptr ? S_OK : E_POINTER;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                   UINT*) override {
    return E_NOTIMPL;
  }

  // IAccessible
  HRESULT STDMETHODCALLTYPE get_accParent(IDispatch** parent) override {
    if (parent == nullptr) return E_POINTER;
    *parent = nullptr;
    if (provider_ == nullptr) return RPC_E_DISCONNECTED;
    // The parent is the system's standard accessible for the whole window (OBJID_WINDOW), made
    // through oleacc. There is no parent (S_FALSE) when oleacc is unavailable.
    const auto create = OleaccFunctions().create_std_accessible_object;
    if (create == nullptr) return S_FALSE;
    return create(hwnd_, OBJID_WINDOW, IID_IDispatch, reinterpret_cast<void**>(parent));
  }
  HRESULT STDMETHODCALLTYPE get_accChildCount(LONG* count) override {
    if (count == nullptr) return E_POINTER;
    if (provider_ == nullptr) return RPC_E_DISCONNECTED;
    *count = static_cast<LONG>(provider_->Nodes().size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_accChild(VARIANT child, IDispatch** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    AccessibleNode node;
    // Find only validates the id here: a valid child gets S_FALSE, and an invalid id or a
    // disconnected object passes its error on.
    const HRESULT found = Find(child, &node);
    // The children are simple elements: they have no object of their own.
    return found == S_OK ? S_FALSE : found;
  }
  HRESULT STDMETHODCALLTYPE get_accName(VARIANT child, BSTR* name) override {
    if (name == nullptr) return E_POINTER;
    *name = nullptr;
    AccessibleNode node;
    const HRESULT found = Find(child, &node);
    // The window itself (CHILDID_SELF) is named by its title, read into 256 wide characters and so
    // cut to 255. An empty title gives S_FALSE.
    if (found == S_FALSE) {
      wchar_t title[256] = L"";
      GetWindowTextW(hwnd_, title, 256);
      if (title[0] == L'\0') return S_FALSE;
      *name = SysAllocString(title);
      return *name != nullptr ? S_OK : E_OUTOFMEMORY;
    }
    return found == S_OK ? ToBstr(node.name, name) : found;
  }
  HRESULT STDMETHODCALLTYPE get_accValue(VARIANT child, BSTR* value) override {
    if (value == nullptr) return E_POINTER;
    *value = nullptr;
    AccessibleNode node;
    const HRESULT found = Find(child, &node);
    // The window itself has no value.
    if (found == S_FALSE) return S_FALSE;
    return found == S_OK ? ToBstr(node.value, value) : found;
  }
  HRESULT STDMETHODCALLTYPE get_accDescription(VARIANT child, BSTR* out) override {
    // Description, help, help topic and shortcut are never given, but the id is still validated,
    // so a bad id gets an error instead of S_FALSE.
    return NoText(child, out);
  }
  HRESULT STDMETHODCALLTYPE get_accRole(VARIANT child, VARIANT* role) override {
    if (role == nullptr) return E_POINTER;
    VariantInit(role);
    AccessibleNode node;
    const HRESULT found = Find(child, &node);
    if (FAILED(found)) return found;
    // The window itself is a client; a child's role comes from MsaaRole.
    SetChild(role, found == S_FALSE ? ROLE_SYSTEM_CLIENT : MsaaRole(node.role));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_accState(VARIANT child, VARIANT* state) override {
    if (state == nullptr) return E_POINTER;
    VariantInit(state);
    AccessibleNode node;
    const HRESULT found = Find(child, &node);
    if (FAILED(found)) return found;
    if (found == S_FALSE) {
      // The window itself is always focusable; it is focused only while it holds the keyboard
      // focus and invisible only when hidden.
      LONG own = STATE_SYSTEM_FOCUSABLE;
      if (GetFocus() == hwnd_) own |= STATE_SYSTEM_FOCUSED;
      if (!IsWindowVisible(hwnd_)) own |= STATE_SYSTEM_INVISIBLE;
      SetChild(state, own);
    } else {
      SetChild(state, MsaaState(node));
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_accHelp(VARIANT child, BSTR* out) override {
    return NoText(child, out);
  }
  HRESULT STDMETHODCALLTYPE get_accHelpTopic(BSTR* file, VARIANT child, LONG* topic) override {
    if (topic != nullptr) *topic = 0;
    return NoText(child, file);
  }
  HRESULT STDMETHODCALLTYPE get_accKeyboardShortcut(VARIANT child, BSTR* out) override {
    return NoText(child, out);
  }
  HRESULT STDMETHODCALLTYPE get_accFocus(VARIANT* focus) override {
    if (focus == nullptr) return E_POINTER;
    VariantInit(focus);
    if (provider_ == nullptr) return RPC_E_DISCONNECTED;
    // S_FALSE when the keyboard focus is elsewhere. Otherwise the last node marked focused wins,
    // and CHILDID_SELF stands for the window when no node is focused.
    if (GetFocus() != hwnd_) return S_FALSE;
    const std::vector<AccessibleNode> nodes = provider_->Nodes();
    LONG id = CHILDID_SELF;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      if (nodes[i].focused) id = static_cast<LONG>(i + 1);
    }
    SetChild(focus, id);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_accSelection(VARIANT* selection) override {
    if (selection == nullptr) return E_POINTER;
    VariantInit(selection);
    // Selection is not supported: connected objects answer that nothing is selected.
    return provider_ == nullptr ? RPC_E_DISCONNECTED : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE get_accDefaultAction(VARIANT child, BSTR* action) override {
    if (action == nullptr) return E_POINTER;
    *action = nullptr;
    AccessibleNode node;
    const HRESULT found = Find(child, &node);
    // The window itself has no default action.
    if (found == S_FALSE) return S_FALSE;
    return found == S_OK ? ToBstr(node.default_action, action) : found;
  }
  HRESULT STDMETHODCALLTYPE accSelect(LONG, VARIANT child) override {
    AccessibleNode node;
    const HRESULT found = Find(child, &node);
    // Valid ids get DISP_E_MEMBERNOTFOUND because nothing can be selected; invalid ids keep Find's
    // error.
    return FAILED(found) ? found : DISP_E_MEMBERNOTFOUND;
  }
  HRESULT STDMETHODCALLTYPE accLocation(LONG* left, LONG* top, LONG* width, LONG* height,
                                        VARIANT child) override {
    if (left == nullptr || top == nullptr || width == nullptr || height == nullptr) {
      return E_POINTER;
    }
    *left = *top = *width = *height = 0;
    AccessibleNode node;
    const HRESULT found = Find(child, &node);
    if (FAILED(found)) return found;
    RECT area = {0, 0, 0, 0};
    // The window uses its whole client rectangle; a node uses its own client-pixel box.
    if (found == S_FALSE) {
      GetClientRect(hwnd_, &area);
    } else {
      area = {node.x, node.y, node.x + node.w, node.y + node.h};
    }
    // Only the top-left corner is moved to screen coordinates; width and height stay as they are.
    // Example: a node at (10, 20), 100 by 30, with the client origin at screen (500, 300) gives
    // left 510, top 320, 100 by 30.
    POINT origin = {area.left, area.top};
    ClientToScreen(hwnd_, &origin);
    *left = origin.x;
    *top = origin.y;
    *width = area.right - area.left;
    *height = area.bottom - area.top;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE accNavigate(LONG direction, VARIANT start, VARIANT* end) override {
    if (end == nullptr) return E_POINTER;
    VariantInit(end);
    if (provider_ == nullptr) return RPC_E_DISCONNECTED;
    if (start.vt != VT_I4) return E_INVALIDARG;
    const LONG count = static_cast<LONG>(provider_->Nodes().size());
    const LONG from = start.lVal;
    // The valid range is 0..count, where 0 is CHILDID_SELF.
    if (from < 0 || from > count) return E_INVALIDARG;
    LONG to = 0;
    // From the window only first and last child lead anywhere; from a child, next/down and
    // previous/up move by one. Any other pair leaves `to` at 0, and the range test turns it into
    // S_FALSE.
    if (from == CHILDID_SELF && direction == NAVDIR_FIRSTCHILD) {
      to = 1;
    } else if (from == CHILDID_SELF && direction == NAVDIR_LASTCHILD) {
      to = count;
    } else if (from != CHILDID_SELF && (direction == NAVDIR_NEXT || direction == NAVDIR_DOWN)) {
      to = from + 1;
    } else if (from != CHILDID_SELF && (direction == NAVDIR_PREVIOUS || direction == NAVDIR_UP)) {
      to = from - 1;
    }
    // Example: with 3 nodes, NEXT from child 3 gives 4 and PREVIOUS from child 1 gives 0, and both
    // answer S_FALSE.
    if (to < 1 || to > count) return S_FALSE;
    SetChild(end, to);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE accHitTest(LONG x, LONG y, VARIANT* child) override {
    if (child == nullptr) return E_POINTER;
    VariantInit(child);
    if (provider_ == nullptr) return RPC_E_DISCONNECTED;
    POINT point = {x, y};
    ScreenToClient(hwnd_, &point);
    RECT client = {0, 0, 0, 0};
    GetClientRect(hwnd_, &client);
    // A point outside the client area is not this object's, so the answer is S_FALSE.
    if (!PtInRect(&client, point)) return S_FALSE;
    const std::vector<AccessibleNode> nodes = provider_->Nodes();
    LONG id = CHILDID_SELF;
    // Later nodes are drawn over earlier ones.
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      const AccessibleNode& n = nodes[i];
      // The box is half-open: a node at x 10 with w 100 covers x 10 to 109, so touching neighbours
      // never both claim a point.
      if (point.x >= n.x && point.x < n.x + n.w && point.y >= n.y && point.y < n.y + n.h) {
        id = static_cast<LONG>(i + 1);
      }
    }
    // A point inside the client area but on no node answers CHILDID_SELF, the window itself.
    SetChild(child, id);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE accDoDefaultAction(VARIANT child) override {
    AccessibleNode node;
    const HRESULT found = Find(child, &node);
    if (FAILED(found)) return found;
    // The window itself has no action.
    if (found == S_FALSE) return DISP_E_MEMBERNOTFOUND;
    // Find returned S_OK, so provider_ is set and child.lVal is between 1 and the list's size; the
    // provider's index is 0-based.
    return provider_->DoDefaultAction(static_cast<std::size_t>(child.lVal - 1))
               ? S_OK
               : DISP_E_MEMBERNOTFOUND;
  }
  // Names and values cannot be written by a reader.
  HRESULT STDMETHODCALLTYPE put_accName(VARIANT, BSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_accValue(VARIANT, BSTR) override { return E_NOTIMPL; }

 private:
  ~WindowAccessible() = default;

  // S_OK with the node for a child id, S_FALSE for the window itself,
  // E_INVALIDARG for anything else.
  HRESULT Find(const VARIANT& child, AccessibleNode* node) {
    if (provider_ == nullptr) return RPC_E_DISCONNECTED;
    if (child.vt != VT_I4) return E_INVALIDARG;
    if (child.lVal == CHILDID_SELF) return S_FALSE;
    const std::vector<AccessibleNode> nodes = provider_->Nodes();
    if (child.lVal < 1 || static_cast<std::size_t>(child.lVal) > nodes.size()) return E_INVALIDARG;
    *node = nodes[static_cast<std::size_t>(child.lVal - 1)];
    return S_OK;
  }

  // Shared by the text properties that are never given: it validates the id and then answers
  // S_FALSE with no string.
  HRESULT NoText(const VARIANT& child, BSTR* out) {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    AccessibleNode node;
    const HRESULT found = Find(child, &node);
    return FAILED(found) ? found : S_FALSE;
  }

  // Starts at 1: the reference that the attachment holds.
  LONG references_ = 1;
  HWND hwnd_;
  AccessibleProvider* provider_;
};

// One per attached native window. toolkit_procedure is the procedure that was replaced, put back
// when the attachment ends.
struct Attachment {
  Fl_Window* window = nullptr;
  HWND hwnd = nullptr;
  WNDPROC toolkit_procedure = nullptr;
  AccessibleProvider* provider = nullptr;
  WindowAccessible* object = nullptr;  // made on the first request
};

// Attachments are made and ended on the GUI thread; NotifyAccessibility
// reads them from any thread.
std::mutex g_mutex;
std::vector<Attachment> g_attachments;

// Looks an attachment up by native handle; the caller must hold g_mutex.
std::vector<Attachment>::iterator FindLocked(HWND hwnd) {
  return std::find_if(g_attachments.begin(), g_attachments.end(),
                      [hwnd](const Attachment& a) { return a.hwnd == hwnd; });
}

// Ends the attachment at `it` (the mutex held): the toolkit's procedure back,
// the object cut off from the provider and from readers that hold it.
void EndLocked(std::vector<Attachment>::iterator it) {
  // The toolkit's procedure is put back only while the handle still reports a procedure; a 0 there
  // means the handle no longer answers.
  if (reinterpret_cast<WNDPROC>(GetWindowLongPtrW(it->hwnd, GWLP_WNDPROC)) != nullptr) {
    SetWindowLongPtrW(it->hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(it->toolkit_procedure));
  }
  if (it->object != nullptr) {
    // The order matters: Disconnect makes every further call answer RPC_E_DISCONNECTED,
    // CoDisconnectObject cuts off the proxies that readers hold, and only then is the attachment's
    // own reference dropped. The object lives on while any reader still holds a reference.
    it->object->Disconnect();
    CoDisconnectObject(it->object, 0);
    it->object->Release();
  }
  // This invalidates `it`; callers use neither it nor any other iterator afterwards.
  g_attachments.erase(it);
}

// The lock is held only to look up the attachment and decide. LresultFromObject and the toolkit's
// procedure run after it is released, because std::mutex is not recursive and a nested message to
// this procedure during those calls must be able to take it again.
LRESULT CALLBACK AccessibleWindowProcedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  WNDPROC toolkit = nullptr;
  IAccessible* answer = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = FindLocked(hwnd);
    // A handle with no attachment gets default processing.
    if (it == g_attachments.end()) return DefWindowProcW(hwnd, message, wparam, lparam);
    toolkit = it->toolkit_procedure;
    // WM_NCDESTROY is a window's last message, so the attachment ends here. The saved `toolkit`
    // still receives this message below.
    if (message == WM_NCDESTROY) {
      EndLocked(it);
    } else if (message == WM_GETOBJECT && static_cast<LONG>(lparam) == OBJID_CLIENT &&
               OleaccFunctions().lresult_from_object != nullptr) {
      // The object is made on the first request, with the attachment's current provider.
      if (it->object == nullptr) it->object = new WindowAccessible(hwnd, it->provider);
      answer = it->object;
      // The extra reference keeps the object alive after the lock is released, even if the
      // attachment ends meanwhile. It is dropped once LresultFromObject has returned.
      answer->AddRef();
    }
  }
  if (answer != nullptr) {
    const LRESULT result =
        OleaccFunctions().lresult_from_object(__uuidof(IAccessible), wparam, answer);
    answer->Release();
    return result;
  }
  // Every other message, and WM_GETOBJECT when it cannot be answered, goes on to the toolkit's
  // procedure.
  return CallWindowProcW(toolkit, hwnd, message, wparam, lparam);
}

// A value outside the enumeration gives 0.
DWORD WinEventOf(AccessibleEvent event) {
  switch (event) {
    case AccessibleEvent::kFocus:
      return EVENT_OBJECT_FOCUS;
    case AccessibleEvent::kNameChanged:
      return EVENT_OBJECT_NAMECHANGE;
    case AccessibleEvent::kValueChanged:
      return EVENT_OBJECT_VALUECHANGE;
    case AccessibleEvent::kStateChanged:
      return EVENT_OBJECT_STATECHANGE;
    case AccessibleEvent::kReordered:
      return EVENT_OBJECT_REORDER;
  }
  return 0;
}

}  // namespace

bool AttachAccessibility(Fl_Window& window, AccessibleProvider* provider) {
  // The native handle exists only once the window is shown; a null provider is refused as well.
  const HWND hwnd = window.shown() ? fl_xid(&window) : nullptr;
  if (hwnd == nullptr || provider == nullptr) return false;
  std::lock_guard<std::mutex> lock(g_mutex);
  auto it = FindLocked(hwnd);
  // Attaching the same native window again only swaps the provider, both in the attachment and in
  // an object already handed out.
  if (it != g_attachments.end()) {
    it->provider = provider;
    if (it->object != nullptr) it->object->SetProvider(provider);
    return true;
  }
  Attachment attachment;
  attachment.window = &window;
  attachment.hwnd = hwnd;
  attachment.provider = provider;
  // SetWindowLongPtrW returns the procedure it replaced; 0 means it failed, and nothing is
  // recorded then.
  attachment.toolkit_procedure = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(
      hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&AccessibleWindowProcedure)));
  if (attachment.toolkit_procedure == nullptr) return false;
  g_attachments.push_back(attachment);
  return true;
}

void DetachAccessibility(Fl_Window& window) {
  std::lock_guard<std::mutex> lock(g_mutex);
  // Detaching matches by the toolkit window, not by handle, as NotifyAccessibility does.
  auto it = std::find_if(g_attachments.begin(), g_attachments.end(),
                         [&window](const Attachment& a) { return a.window == &window; });
  if (it != g_attachments.end()) EndLocked(it);
}

void NotifyAccessibility(Fl_Window& window, AccessibleEvent event, std::size_t index) {
  HWND hwnd = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    // The lock is held only while the handle is copied, so NotifyWinEvent runs without it; a
    // reader's in-process hook inside that call asks the window back through
    // AccessibleWindowProcedure, which takes the lock itself.
    for (const Attachment& a : g_attachments) {
      if (a.window == &window) hwnd = a.hwnd;
    }
  }
  if (hwnd == nullptr) return;
  const LONG child =
      event == AccessibleEvent::kReordered ? CHILDID_SELF : static_cast<LONG>(index + 1);
  NotifyWinEvent(WinEventOf(event), hwnd, OBJID_CLIENT, child);
}

}  // namespace lzelvo_setup

// The floater window's child components: made from the layout, then read and changed through
// the Components port.
#include "app/win32/floater_window.h"

#include <commctrl.h>

#include <algorithm>
#include <stdexcept>

#include "app/win32/control_ids.h"

namespace win32 {
namespace {

// Identifier passed to SetWindowSubclass together with DragProc; the system tells subclasses apart
// by the callback and this number together.
constexpr UINT_PTR kDragSubclassId = 1;

// Scans the whole layout for a group box whose parent is the named panel, so each call costs one
// pass over the layout.
bool HoldsGroupBox(std::string_view panel) {
  for (const app::ComponentSpec& layout : app::FloaterComponents()) {
    if (layout.parent == panel && layout.kind == app::ComponentKind::GroupBox) return true;
  }
  return false;
}

}  // namespace

// Creates one window per layout entry, in layout order, so an entry naming a parent must come
// after that parent, or Find throws out_of_range. Each control goes into controls_, and its index
// into byHandle_.
void FloaterWindow::CreateComponents() {
  const auto specs = app::FloaterComponents();
  controls_.reserve(specs.size());
  for (const app::ComponentSpec& layout : specs) {
    using K = app::ComponentKind;
    // Entries without a parent lie directly on the main window.
    HWND parent = main_.get();
    if (!layout.parent.empty()) {
      const ComponentWindow& holder = Find(layout.parent);
      // A group box holds no windows: what it frames lies in front of it as its sibling.
      parent = holder.layout->kind == K::GroupBox ? ::GetParent(holder.hwnd) : holder.hwnd;
    }
    // With WS_CLIPSIBLINGS, overlapping siblings do not paint over each other; the z-order loop
    // below decides which one shows.
    DWORD style = WS_CHILD | WS_CLIPSIBLINGS;
    if (layout.visible) style |= WS_VISIBLE;
    if (!layout.enabled) style |= WS_DISABLED;
    DWORD exStyle = 0;
    const wchar_t* windowClass = L"STATIC";
    // Labels and text panels keep the default STATIC class; each other kind chooses its own class.
    switch (layout.kind) {
      case K::Panel:
        windowClass = kPanelClass;
        // Group boxes leave their inside unpainted: a panel that holds them paints it instead.
        if (!HoldsGroupBox(layout.name)) style |= WS_CLIPCHILDREN;
        break;
      case K::TextPanel:
        // A text wider than its panel keeps its start and shows that it goes on.
        style |= SS_NOTIFY | SS_NOPREFIX | SS_CENTERIMAGE | SS_ENDELLIPSIS |
                 (layout.align == app::TextAlign::Center ? SS_CENTER : SS_LEFT);
        // Only a lowered bevel gets a frame here; a raised one or none leaves the text panel
        // without an edge.
        if (layout.bevel == app::Bevel::Lowered) exStyle |= WS_EX_STATICEDGE;
        break;
      case K::Label:
        style |= SS_NOTIFY | SS_NOPREFIX;
        if (layout.align == app::TextAlign::Center) {
          style |= SS_CENTER;
        } else {
          // Without wordWrap a left-aligned label stays on one line and is clipped at its right
          // edge.
          style |= layout.wordWrap ? SS_LEFT : SS_LEFTNOWORDWRAP;
        }
        break;
      case K::Button:
        windowClass = L"BUTTON";
        style |= BS_PUSHBUTTON;
        break;
      case K::BitButton:
        windowClass = L"BUTTON";
        // An owner-drawn button is painted by DrawBitButton, with the picture and caption side by
        // side.
        style |= BS_OWNERDRAW;
        break;
      case K::GroupBox:
        windowClass = L"BUTTON";
        style |= BS_GROUPBOX;
        break;
      case K::ProgressBar:
        windowClass = PROGRESS_CLASSW;
        style |= PBS_SMOOTH;
        break;
      case K::ListBox:
        windowClass = L"LISTBOX";
        style |= WS_VSCROLL | LBS_NOINTEGRALHEIGHT | LBS_NOTIFY;
        exStyle |= WS_EX_CLIENTEDGE;
        break;
    }
    // Names missing from kFloaterIds get 0, so several controls can share that id; FindByHandle
    // still tells them apart by handle.
    const int id = FloaterIdOf(layout.name);
    // Placed and given its font by LayOutComponents, for the window's scaling.
    HWND hwnd = ::CreateWindowExW(exStyle, windowClass, Wide(layout.caption).c_str(), style, 0, 0,
                                  0, 0, parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                  instance_, this);
    // A failure stops the whole build, and the controls made before it stay in controls_.
    if (!hwnd) throw Win32Error(::GetLastError());
    // Each control keeps its own copy of width, colours, visibility and hint. The Components port
    // reads and changes these copies, while the layout entry stays as it was created.
    controls_.push_back(ComponentWindow{&layout, hwnd, id, layout.width, layout.backColor,
                                        layout.fontColor, layout.visible, std::string(layout.hint)});
    // The map stores an index, not a pointer, so painting code can go from a handle to its entry.
    byHandle_[hwnd] = controls_.size() - 1;
    // Our panels drag in the window procedure; the system's controls need to be told.
    if (layout.drags && layout.kind != K::Panel)
      ::SetWindowSubclass(hwnd, DragProc, kDragSubclassId, reinterpret_cast<DWORD_PTR>(this));
    // A control whose hint starts empty gets its tool later, through SetHint.
    if (!controls_.back().hint.empty()) AddToolTip(controls_.back());
  }
  // Of overlapping siblings the later one lies in front, whatever order the system chose.
  for (const ComponentWindow& control : controls_) {
    ::SetWindowPos(control.hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  }
  // Position and font come only after every window exists, because LayOutComponents looks up
  // parents by name.
  LayOutComponents();
}

// Each call starts again from the layout's coordinates and the stored width, so repeated calls
// place controls the same way at a given dpi_. The height always comes from the layout.
void FloaterWindow::LayOutComponents() {
  for (const ComponentWindow& control : controls_) {
    const app::ComponentSpec& layout = *control.layout;
    int left = layout.left;
    int top = layout.top;
    if (!layout.parent.empty()) {
      const app::ComponentSpec& holder = *Find(layout.parent).layout;
      // Framed by a group box, it lies on the group box's parent.
      if (holder.kind == app::ComponentKind::GroupBox) {
        left += holder.left;
        top += holder.top;
      }
    }
    ::SetWindowPos(control.hwnd, nullptr, Scaled(left, dpi_), Scaled(top, dpi_),
                   Scaled(control.width, dpi_), Scaled(layout.height, dpi_),
                   SWP_NOZORDER | SWP_NOACTIVATE);
    ::SendMessageW(control.hwnd, WM_SETFONT,
                   reinterpret_cast<WPARAM>(Font(layout.fontHeight, layout.bold)), FALSE);
  }
}

// Does nothing while there is no toolTip_. The tool is keyed by the control's handle on the main
// window, and TTF_SUBCLASS lets the tooltip watch the mouse itself. If adding fails, toolAdded
// stays false, so the next SetHint tries to add the tool again.
void FloaterWindow::AddToolTip(ComponentWindow& control) {
  if (!toolTip_) return;
  const std::wstring text = Wide(control.hint);
  TTTOOLINFOW info{};
  // The shorter version-2 size, which the common controls accept whichever version is loaded.
  info.cbSize = TTTOOLINFOW_V2_SIZE;
  info.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
  info.hwnd = main_.get();
  info.uId = reinterpret_cast<UINT_PTR>(control.hwnd);
  // The tooltip copies the text when it adds or updates the tool, so a local buffer is enough.
  info.lpszText = const_cast<wchar_t*>(text.c_str());
  if (control.toolAdded) {
    ::SendMessageW(toolTip_, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&info));
  } else {
    control.toolAdded =
        ::SendMessageW(toolTip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&info)) != 0;
  }
}

// Linear search by name that returns the first match. It throws out_of_range for an unknown name,
// so every Components method throws on a misspelled name.
FloaterWindow::ComponentWindow& FloaterWindow::Find(std::string_view name) {
  for (ComponentWindow& control : controls_) {
    if (control.layout->name == name) return control;
  }
  throw std::out_of_range("no component " + std::string(name));
}

// Returns null for windows not made by CreateComponents, such as the main window.
const FloaterWindow::ComponentWindow* FloaterWindow::FindByHandle(HWND hwnd) const {
  auto it = byHandle_.find(hwnd);
  return it == byHandle_.end() ? nullptr : &controls_[it->second];
}

// Const access through the non-const Find; throws in the same way.
HWND FloaterWindow::Control(std::string_view name) const {
  return const_cast<FloaterWindow*>(this)->Find(name).hwnd;
}

// The buffer has room for the terminating zero. The result is cut to what was really copied, so
// failing to read gives an empty string. Example: "Abc" has length 3, the buffer holds 4, 3 are
// copied, and the result is "Abc".
std::string FloaterWindow::WindowTextOf(HWND hwnd) {
  const int length = ::GetWindowTextLengthW(hwnd);
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  const int copied = ::GetWindowTextW(hwnd, text.data(), length + 1);
  text.resize(copied > 0 ? static_cast<size_t>(copied) : 0);
  return Narrow(text);
}

// ---- Components.

std::string FloaterWindow::Caption(std::string_view name) { return WindowTextOf(Find(name).hwnd); }

void FloaterWindow::SetCaption(std::string_view name, std::string_view text) {
  ::SetWindowTextW(Find(name).hwnd, Wide(text).c_str());
}

app::Color FloaterWindow::BackColor(std::string_view name) { return Find(name).backColor; }

// Only the stored colour changes; painting reads it from there.
void FloaterWindow::SetBackColor(std::string_view name, app::Color color) {
  ComponentWindow& control = Find(name);
  control.backColor = color;
  // The labels on it take its colour too.
  ::RedrawWindow(control.hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

app::Color FloaterWindow::FontColor(std::string_view name) { return Find(name).fontColor; }

// The stored colour takes effect when the control repaints, which this invalidation brings about.
void FloaterWindow::SetFontColor(std::string_view name, app::Color color) {
  ComponentWindow& control = Find(name);
  control.fontColor = color;
  ::InvalidateRect(control.hwnd, nullptr, TRUE);
}

// Reports the stored flag rather than asking the system, so a control inside a hidden panel still
// reports true.
bool FloaterWindow::Visible(std::string_view name) { return Find(name).visible; }

void FloaterWindow::SetVisible(std::string_view name, bool visible) {
  ComponentWindow& control = Find(name);
  control.visible = visible;
  ::ShowWindow(control.hwnd, visible ? SW_SHOWNA : SW_HIDE);
}

// Unlike Visible, this asks the window itself.
bool FloaterWindow::Enabled(std::string_view name) { return ::IsWindowEnabled(Find(name).hwnd); }

void FloaterWindow::SetEnabled(std::string_view name, bool enabled) {
  ::EnableWindow(Find(name).hwnd, enabled);
}

std::string FloaterWindow::Hint(std::string_view name) { return Find(name).hint; }

void FloaterWindow::SetHint(std::string_view name, std::string_view hint) {
  ComponentWindow& control = Find(name);
  control.hint = hint;
  AddToolTip(control);
}

// Repainting the control and its children shows it over the siblings it now covers.
void FloaterWindow::BringToFront(std::string_view name) {
  HWND hwnd = Find(name).hwnd;
  ::SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  ::RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

// The parent is repainted so that the siblings this window covered before show again.
void FloaterWindow::SendToBack(std::string_view name) {
  HWND hwnd = Find(name).hwnd;
  ::SetWindowPos(hwnd, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  ::RedrawWindow(::GetParent(hwnd), nullptr, nullptr,
                 RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

// WS_EX_COMPOSITED paints the window and its children through a double buffer; whether the style
// change succeeds is not checked.
void FloaterWindow::SetDoubleBuffered(std::string_view name, bool on) {
  HWND hwnd = Find(name).hwnd;
  const LONG_PTR style = ::GetWindowLongPtrW(hwnd, GWL_EXSTYLE);
  ::SetWindowLongPtrW(hwnd, GWL_EXSTYLE, on ? (style | WS_EX_COMPOSITED) : (style & ~WS_EX_COMPOSITED));
}

// Only the width changes; the position stays and the height comes from the layout. The width is
// stored before SetWindowPos, so it stays set even when that call fails and throws.
void FloaterWindow::SetWidth(std::string_view name, int width) {
  ComponentWindow& control = Find(name);
  control.width = width;
  if (!::SetWindowPos(control.hwnd, nullptr, 0, 0, Scaled(width, dpi_),
                      Scaled(control.layout->height, dpi_),
                      SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE))
    throw Win32Error(::GetLastError());
  ::InvalidateRect(control.hwnd, nullptr, TRUE);
}

void FloaterWindow::ClearItems(std::string_view name) {
  ::SendMessageW(Find(name).hwnd, LB_RESETCONTENT, 0, 0);
}

// The list was made without LBS_SORT, so each line is added at the end. A negative result is
// LB_ERR or LB_ERRSPACE.
void FloaterWindow::AddItem(std::string_view name, std::string_view text) {
  const std::wstring line = Wide(text);
  if (::SendMessageW(Find(name).hwnd, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line.c_str())) < 0)
    throw std::runtime_error("the list " + std::string(name) + " takes no more lines");
}

std::vector<std::string> FloaterWindow::Items(std::string_view name) {
  HWND list = Find(name).hwnd;
  const LRESULT count = ::SendMessageW(list, LB_GETCOUNT, 0, 0);
  std::vector<std::string> items;
  for (LRESULT i = 0; i < count; ++i) {
    // Room for the terminating zero that LB_GETTEXT writes.
    const LRESULT room = ::SendMessageW(list, LB_GETTEXTLEN, static_cast<WPARAM>(i), 0);
    std::wstring line(static_cast<size_t>(std::max<LRESULT>(room, 0)) + 1, L'\0');
    const LRESULT length = ::SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(i),
                                          reinterpret_cast<LPARAM>(line.data()));
    // LB_GETTEXT gives LB_ERR (-1) on failure, which is clamped to an empty line.
    line.resize(static_cast<size_t>(std::max<LRESULT>(length, 0)));
    items.push_back(Narrow(line));
  }
  return items;
}

// The minimum of the range is set to 0.
void FloaterWindow::SetProgressMax(std::string_view name, int max) {
  ::SendMessageW(Find(name).hwnd, PBM_SETRANGE32, 0, max);
}

void FloaterWindow::SetProgressPosition(std::string_view name, int position) {
  ::SendMessageW(Find(name).hwnd, PBM_SETPOS, static_cast<WPARAM>(position), 0);
}

}  // namespace win32

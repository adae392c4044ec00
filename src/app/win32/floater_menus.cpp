// The floater window's two popup menus: built from the layout, their items checked, enabled
// and captioned through the Components port, and shown where the user asked for them.
#include "app/win32/floater_window.h"

#include <map>
#include <stdexcept>

#include "app/win32/control_ids.h"

namespace win32 {

// Builds both menus from FloaterMenuItems in order and appends each item. A top-level item goes
// into PopupMenu1 only when its menu is named so; every other menu name goes into PopupMenu2. A
// submenu item must come before its children, or submenus.at throws out_of_range.
void FloaterWindow::CreateMenus() {
  popupMenu1_.reset(::CreatePopupMenu());
  popupMenu2_.reset(::CreatePopupMenu());
  // These handles are kept in no wrapper; once a submenu is inserted it is destroyed together with
  // its parent menu.
  std::map<std::string_view, HMENU> submenus;
  for (const app::MenuItemSpec& layout : app::FloaterMenuItems()) {
    HMENU target = layout.parent.empty()
                       ? (layout.menu == "PopupMenu1" ? popupMenu1_.get() : popupMenu2_.get())
                       : submenus.at(layout.parent);
    const std::wstring caption = Wide(layout.caption);
    MENUITEMINFOW item{};
    item.cbSize = sizeof(item);
    // A separator gets no command id.
    if (layout.caption == "-") {
      item.fMask = MIIM_FTYPE;
      item.fType = MFT_SEPARATOR;
    } else {
      item.fMask = MIIM_ID | MIIM_STRING | MIIM_FTYPE | MIIM_STATE;
      item.fType = MFT_STRING;
      item.fState = MFS_UNCHECKED | MFS_ENABLED;
      // An item whose name is not in kFloaterIds gets command 0.
      item.wID = static_cast<UINT>(FloaterIdOf(layout.name));
      item.dwTypeData = const_cast<wchar_t*>(caption.c_str());
      // An item that other items name as their parent opens a submenu.
      for (const app::MenuItemSpec& other : app::FloaterMenuItems()) {
        // The count check makes a parent with several children get only one submenu.
        if (other.parent == layout.name && !submenus.count(layout.name)) {
          submenus[layout.name] = ::CreatePopupMenu();
          item.fMask |= MIIM_SUBMENU;
          item.hSubMenu = submenus[layout.name];
        }
      }
    }
    if (!::InsertMenuItemW(target, ::GetMenuItemCount(target), TRUE, &item))
      throw Win32Error(::GetLastError());
  }
}

// Any other name throws out_of_range.
HMENU FloaterWindow::Menu(std::string_view menuName) const {
  if (menuName == "PopupMenu1") return popupMenu1_.get();
  if (menuName == "PopupMenu2") return popupMenu2_.get();
  throw std::out_of_range("no menu " + std::string(menuName));
}

// Separators and unknown names throw, because they lack either a layout entry or an id.
std::pair<HMENU, UINT> FloaterWindow::MenuItem(std::string_view item) const {
  const app::MenuItemSpec* layout = app::FindMenuItem(item);
  const int id = FloaterIdOf(item);
  if (!layout || id == 0) throw std::out_of_range("no menu item " + std::string(item));
  // Searched by command, which finds items of submenus too.
  return {Menu(layout->menu), static_cast<UINT>(id)};
}

// beforeMenu runs first so that items such as the switch log line show current captions.
// TrackPopupMenu sends the chosen command to the main window as WM_COMMAND. The posted WM_NULL
// lets the menu close properly when the user clicks outside it.
void FloaterWindow::ShowContextMenu(HMENU menu, POINT where) {
  if (beforeMenu) beforeMenu();
  // Without being the foreground window first, the menu would not close when clicked beside.
  ::SetForegroundWindow(main_.get());
  ::TrackPopupMenu(menu, TPM_RIGHTBUTTON, where.x, where.y, 0, main_.get(), nullptr);
  ::PostMessageW(main_.get(), WM_NULL, 0, 0);
}

bool FloaterWindow::Checked(std::string_view item) {
  const auto [menu, id] = MenuItem(item);
  return (::GetMenuState(menu, id, MF_BYCOMMAND) & MF_CHECKED) != 0;
}

void FloaterWindow::SetChecked(std::string_view item, bool checked) {
  const auto [menu, id] = MenuItem(item);
  ::CheckMenuItem(menu, id, MF_BYCOMMAND | (checked ? MF_CHECKED : MF_UNCHECKED));
}

bool FloaterWindow::MenuEnabled(std::string_view item) {
  const auto [menu, id] = MenuItem(item);
  // Both grayed and disabled items count as not enabled.
  return (::GetMenuState(menu, id, MF_BYCOMMAND) & (MF_GRAYED | MF_DISABLED)) == 0;
}

void FloaterWindow::SetMenuEnabled(std::string_view item, bool enabled) {
  const auto [menu, id] = MenuItem(item);
  ::EnableMenuItem(menu, id, MF_BYCOMMAND | (enabled ? MF_ENABLED : MF_GRAYED));
}

// Reads the caption in two steps: the first call returns only its length in cch, without the zero,
// and the second fills a buffer of cch + 1. FALSE means the item is found by command.
std::string FloaterWindow::MenuCaption(std::string_view item) {
  const auto [menu, id] = MenuItem(item);
  MENUITEMINFOW info{};
  info.cbSize = sizeof(info);
  info.fMask = MIIM_STRING;
  if (!::GetMenuItemInfoW(menu, id, FALSE, &info)) throw Win32Error(::GetLastError());
  std::wstring text(info.cch + 1, L'\0');
  info.dwTypeData = text.data();
  info.cch = static_cast<UINT>(text.size());
  if (!::GetMenuItemInfoW(menu, id, FALSE, &info)) throw Win32Error(::GetLastError());
  return NarrowZ(text.c_str());
}

// The menu keeps its own copy of the caption, so a local buffer is enough.
void FloaterWindow::SetMenuCaption(std::string_view item, std::string_view caption) {
  const auto [menu, id] = MenuItem(item);
  std::wstring text = Wide(caption);
  MENUITEMINFOW info{};
  info.cbSize = sizeof(info);
  info.fMask = MIIM_STRING;
  info.dwTypeData = text.data();
  if (!::SetMenuItemInfoW(menu, id, FALSE, &info)) throw Win32Error(::GetLastError());
}

}  // namespace win32

#pragma once
// The floater's tray icon: an image list with one image shown, a hint, and the mouse events as
// the owner window's callback message. It re-adds itself when Explorer restarts
// ("TaskbarCreated") and retries while the task bar is not there yet.
#include <string>
#include <vector>

#include "dbtools/win32/handles.h"
#include "dbtools/win32/wide.h"

#include <shellapi.h>

namespace win32 {

struct IconTraits {
  using Handle = HICON;
  static Handle Invalid() { return nullptr; }
  static bool IsValid(Handle h) { return h != nullptr; }
  static void Close(Handle h) { ::DestroyIcon(h); }
};
using UniqueIcon = ScopedHandle<IconTraits>;

// A round badge of `size` pixels in the colour, with a white cross: the floater's images.
UniqueIcon MakeBadgeIcon(int size, COLORREF color);

enum class TrayEvent { None, Click, DoubleClick, ContextMenu };

class TrayIcon {
 public:
  // The owner receives `callbackMessage` for the icon's mouse events; decode them with Event.
  TrayIcon(HWND owner, UINT callbackMessage, std::vector<UniqueIcon> images);
  ~TrayIcon();  // removes the icon; its window must still exist
  TrayIcon(const TrayIcon&) = delete;
  TrayIcon& operator=(const TrayIcon&) = delete;

  // Adds the icon to the task bar; false when the task bar did not take it (try again later).
  bool Add();
  void Remove();
  bool Added() const { return added_; }
  // After Explorer restarted, its icons are gone: add ours again.
  void OnTaskbarCreated();

  void SetImage(int index);
  int Image() const { return image_; }
  // Cut to what the task bar shows (127 characters).
  void SetHint(const std::string& hint);
  const std::string& Hint() const { return hint_; }

  static TrayEvent Event(LPARAM lParam);
  // Where a context-menu event happened, in screen coordinates.
  static POINT EventPoint(WPARAM wParam);

  // The registered message that Explorer broadcasts when it has (re)started.
  UINT TaskbarCreatedMessage() const { return taskbarCreated_; }

 private:
  NOTIFYICONDATAW Data(UINT flags) const;
  void Modify(UINT flags);

  HWND owner_;
  UINT callbackMessage_;
  UINT taskbarCreated_;
  std::vector<UniqueIcon> images_;
  int image_ = 0;
  std::string hint_;
  bool added_ = false;
};

}  // namespace win32

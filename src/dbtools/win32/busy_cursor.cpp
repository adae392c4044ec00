#include "dbtools/win32/busy_cursor.h"

namespace win32 {
namespace {

// The user-interface thread sets and reads it.
bool busy = false;

HCURSOR Cursor(bool hourglass) { return ::LoadCursorW(nullptr, hourglass ? IDC_WAIT : IDC_ARROW); }

}  // namespace

void SetBusyCursor(bool on) {
  busy = on;
  ::SetCursor(Cursor(on));
}

bool BusyCursorOn() { return busy; }

bool ShowBusyCursor(LPARAM setCursorLParam) {
  // Over borders and captions the sizing cursors still tell what a drag would do.
  if (!busy || LOWORD(setCursorLParam) != HTCLIENT) return false;
  ::SetCursor(Cursor(true));
  return true;
}

}  // namespace win32

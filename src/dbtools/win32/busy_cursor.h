#pragma once
// The program's busy cursor. A cursor set once is replaced by a window's own at the next mouse
// move; while this one is on, the program's windows answer WM_SETCURSOR with the hourglass
// instead, so that it stays until it is switched off.
#include <windows.h>

namespace win32 {

void SetBusyCursor(bool on);
bool BusyCursorOn();
// For a window procedure's WM_SETCURSOR: true (the message is handled) when the busy cursor is
// on and the pointer is over a client area; the hourglass is then shown.
bool ShowBusyCursor(LPARAM setCursorLParam);

}  // namespace win32

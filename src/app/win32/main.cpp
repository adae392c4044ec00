// Program entry of the floater.
#include "app/win32/floater_program.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  return win32::RunFloater(instance);
}

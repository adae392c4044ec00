// A Windows program that does nothing: its version resource is what the tests look at.
#include <windows.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) { return 0; }

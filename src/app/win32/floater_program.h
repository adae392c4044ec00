#pragma once
// The program entry's work: one floater per desktop, then the window and its message loop.
#include <string>
#include <vector>

#include "dbtools/win32/wide.h"

namespace win32 {

// The command-line arguments after the program name, as the C runtime splits them.
std::vector<std::string> CommandLineArguments();

// Forwards the first argument to a floater that already runs (exit code 0), or creates the
// floater window and runs it until it closes; the process's exit code.
int RunFloater(HINSTANCE instance);

}  // namespace win32

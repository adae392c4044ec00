#pragma once
// Looking at other programs' windows from a test: what the end-to-end tests read and wait for.
#include <windows.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace e2e {

// Waits, running this thread's messages, until the condition holds; false after the limit.
bool WaitFor(const std::function<bool()>& done,
             std::chrono::milliseconds limit = std::chrono::seconds(10));

std::string ClassOf(HWND hwnd);
// The text of another process's window, asked for with a bounded send so that a hung program
// fails the test instead of hanging it; "<no answer>" when it did not answer.
std::string TextOf(HWND hwnd);

// The top-level windows of one process, in the system's order.
std::vector<HWND> TopLevelOf(DWORD processId);
// All descendants of a window, in the system's order.
std::vector<HWND> DescendantsOf(HWND parent);
// The descendant with a control ID; nullptr when there is none.
HWND ControlById(HWND main, int id);

}  // namespace e2e

#pragma once
// Looking at other programs' windows from a test: what the end-to-end tests read and wait for.
#include <windows.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace e2e {

// A program start, or its first showing of something, under Wine on a busy machine.
inline constexpr auto kAppearLimit = std::chrono::seconds(30);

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

// The windows a process shows, each as its class, caption and the texts of its controls
// (statics, buttons): what a user would see of a box that stops it. Empty when none is visible.
std::string BoxesOf(DWORD processId);

// The texts of a box's controls, one a line.
std::string BoxText(HWND box);
// Presses a button of the box as a click would; false when it has no such button.
bool Press(HWND box, const std::string& button);

// The dental simulator's static text that reads `text` (its patient line, "number name"); the
// simulator's input box can hold the same text. nullptr when none does.
HWND PatientLineOf(DWORD processId, const std::string& text);

class ChildProcess;
// Why a program shows no window: still running (and any box it shows) or ended with its exit
// code and what it wrote.
std::string StateOf(ChildProcess& program);

}  // namespace e2e

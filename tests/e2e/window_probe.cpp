/*
 * Lets tests find and read other processes' windows. It lists a process's top-level windows, walks
 * their descendants, and picks controls by class, text or control ID. TextOf uses a bounded send,
 * so a hung program costs each lookup at most 5 s instead of blocking it. WaitFor keeps this
 * thread's messages flowing while it waits. StateOf combines ChildProcess state with BoxesOf to
 * explain why no window appeared.
 */
#include "e2e/window_probe.h"

#include "dbtools/win32/wide.h"
#include "e2e/child_process.h"

namespace e2e {

bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  // The condition is checked before any waiting, so one that already holds returns at once, and it
  // is checked again after each pause before the time limit is tested.
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    MSG message;
    // Dispatching everything queued keeps windows owned by this thread answering while the test
    // waits.
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      ::TranslateMessage(&message);
      ::DispatchMessageW(&message);
    }
    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
  }
  return true;
}

std::string ClassOf(HWND hwnd) {
  wchar_t name[256] = {};
  ::GetClassNameW(hwnd, name, 256);
  return win32::NarrowZ(name);
}

std::string TextOf(HWND hwnd) {
  // Room for 1023 characters plus the terminator; WM_GETTEXT cuts longer texts to fit.
  std::wstring text(1024, L'\0');
  DWORD_PTR copied = 0;
  // A zero result means a timeout or failure after at most 5000 ms; on success `copied` is the
  // number of characters copied, without the terminator.
  if (!::SendMessageTimeoutW(hwnd, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()),
                             SMTO_NORMAL, 5000, &copied))
    return "<no answer>";
  return win32::Narrow(std::wstring_view(text.data(), copied));
}

HWND PatientLineOf(DWORD processId, const std::string& text) {
  // The first match in enumeration order wins; the class test matches any class name containing
  // "STATIC", so an input box holding the same text is passed over.
  for (HWND top : TopLevelOf(processId))
    for (HWND child : DescendantsOf(top))
      if (ClassOf(child).find("STATIC") != std::string::npos && TextOf(child) == text)
        return child;
  return nullptr;
}

std::string BoxText(HWND box) {
  std::string texts;
  for (HWND child : DescendantsOf(box)) texts += TextOf(child) + "\n";
  return texts;
}

bool Press(HWND box, const std::string& button) {
  for (HWND child : DescendantsOf(box)) {
    // A posted click returns without waiting for the button's handler, so a modal box that closes
    // cannot block the test; true means only that the message was posted.
    if (ClassOf(child) == "Button" && TextOf(child) == button) {
      ::PostMessageW(child, BM_CLICK, 0, 0);
      return true;
    }
  }
  return false;
}

std::vector<HWND> TopLevelOf(DWORD processId) {
  // The callback is a captureless lambda used as a function pointer, so the process ID and the
  // results travel together through LPARAM.
  struct Search {
    DWORD processId;
    std::vector<HWND> found;
  } search{processId, {}};
  ::EnumWindows(
      [](HWND hwnd, LPARAM data) -> BOOL {
        auto* s = reinterpret_cast<Search*>(data);
        DWORD owner = 0;
        ::GetWindowThreadProcessId(hwnd, &owner);
        if (owner == s->processId) s->found.push_back(hwnd);
        // Returning TRUE continues the walk, so every top-level window is checked.
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

std::vector<HWND> DescendantsOf(HWND parent) {
  std::vector<HWND> found;
  ::EnumChildWindows(
      parent,
      [](HWND hwnd, LPARAM data) -> BOOL {
        // EnumChildWindows visits grandchildren too, not just direct children.
        reinterpret_cast<std::vector<HWND>*>(data)->push_back(hwnd);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

HWND ControlById(HWND main, int id) {
  for (HWND hwnd : DescendantsOf(main))
    if (::GetDlgCtrlID(hwnd) == id) return hwnd;
  return nullptr;
}

std::string BoxesOf(DWORD processId) {
  std::string texts;
  for (HWND hwnd : TopLevelOf(processId)) {
    if (!::IsWindowVisible(hwnd)) continue;
    // Each visible window becomes one line such as `[Class] "Caption": "OK" "Text"`.
    texts += "[" + ClassOf(hwnd) + "] \"" + TextOf(hwnd) + "\":";
    for (HWND child : DescendantsOf(hwnd)) texts += " \"" + TextOf(child) + "\"";
    texts += "\n";
  }
  return texts;
}

std::string StateOf(ChildProcess& program) {
  // A zero timeout makes this a non-blocking check of whether the program has ended.
  if (program.Wait(std::chrono::milliseconds(0))) {  // collects what it wrote
    return "it ended with exit code " + std::to_string(program.ExitCode()) + "; stdout: \"" +
           program.Out() + "\"; stderr: \"" + program.Err() + "\"";
  }
  const std::string boxes = BoxesOf(program.ProcessId());
  // A running program with no visible window gives "it still runs, showing no window".
  return "it still runs, showing " + (boxes.empty() ? std::string("no window") : "\n" + boxes);
}

}  // namespace e2e

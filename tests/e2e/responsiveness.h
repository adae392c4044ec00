#pragma once
// Whether the floater's window keeps answering while something around it fails: a posted message
// that it must handle itself (a menu command whose effect shows in the window's style) and a
// sent one (a control's text), each asked for in turn for as long as the fault lasts.
#include <windows.h>

#include <chrono>
#include <functional>

namespace e2e {

struct Responsiveness {
  int asked = 0;
  int unanswered = 0;  // not handled within the limit
  std::chrono::milliseconds worst{0};
};

// The limit within which each message must be handled, at most.
inline constexpr std::chrono::milliseconds kAnswerLimit{5000};

// Asks the floater's main window (and its control `label`) again and again until `duration` has
// passed, calling `between` after each round; a message not handled within `limit` counts as
// unanswered. The posted message toggles "Alltid överst" and is
// read back from the window's extended style, so the window's state is as before after an even
// number of rounds; an odd count is evened out at the end.
Responsiveness ProbeWhile(HWND main, HWND label, std::chrono::milliseconds duration,
                          std::chrono::milliseconds limit = kAnswerLimit,
                          const std::function<void()>& between = {});

}  // namespace e2e

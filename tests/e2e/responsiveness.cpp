/*
 * Times how fast the floater's window handles two kinds of messages: a posted topmost toggle, read
 * back by polling the extended style, and a WM_GETTEXT sent with a timeout. ProbeWhile alternates
 * the two until the duration ends and folds each timing into one Responsiveness tally.
 */
#include "e2e/responsiveness.h"

#include <algorithm>
#include <optional>
#include <thread>

#include "app/win32/control_ids.h"

namespace e2e {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

bool Topmost(HWND main) { return (::GetWindowLongPtrW(main, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0; }

// How long the window took to handle a posted "Alltid överst"; nothing past the limit.
std::optional<milliseconds> PostedRound(HWND main, milliseconds limit) {
  const bool before = Topmost(main);
  const auto start = Clock::now();
  if (!::PostMessageW(main, WM_COMMAND, MAKEWPARAM(win32::kIdAlltidverst1, 0), 0))
    return std::nullopt;
  // Polled every 5 ms, so a timing can read up to about 5 ms late.
  while (Topmost(main) == before) {
    if (Clock::now() - start > limit) return std::nullopt;
    std::this_thread::sleep_for(milliseconds(5));
  }
  return std::chrono::duration_cast<milliseconds>(Clock::now() - start);
}

std::optional<milliseconds> SentRound(HWND label, milliseconds limit) {
  wchar_t text[256];
  DWORD_PTR copied = 0;
  const auto start = Clock::now();
  // A zero return (time-out or failure) counts as unanswered.
  if (!::SendMessageTimeoutW(label, WM_GETTEXT, 256, reinterpret_cast<LPARAM>(text), SMTO_NORMAL,
                             static_cast<UINT>(limit.count()), &copied))
    return std::nullopt;
  return std::chrono::duration_cast<milliseconds>(Clock::now() - start);
}

}  // namespace

Responsiveness ProbeWhile(HWND main, HWND label, milliseconds duration, milliseconds limit,
                          const std::function<void()>& between) {
  Responsiveness result;
  int toggles = 0;
  const auto end = Clock::now() + duration;
  auto record = [&](std::optional<milliseconds> took) {
    ++result.asked;
    if (!took) {
      ++result.unanswered;
      // An unanswered round counts as taking the whole limit, so worst is never below the limit
      // once any round goes unanswered.
      result.worst = std::max(result.worst, limit);
    } else {
      result.worst = std::max(result.worst, *took);
    }
  };
  while (Clock::now() < end) {
    const auto posted = PostedRound(main, limit);
    // Only toggles that took effect flip the style, so only those are counted.
    if (posted) ++toggles;
    record(posted);
    record(SentRound(label, limit));
    if (between) between();
    std::this_thread::sleep_for(milliseconds(200));
  }
  // An odd count leaves the window's topmost state flipped; one more toggle restores it, and its
  // result is not recorded.
  if (toggles % 2 != 0) PostedRound(main, kAnswerLimit);
  return result;
}

}  // namespace e2e

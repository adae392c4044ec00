#include "app/win32/ui_waiting.h"

namespace win32 {
namespace {

// A window that never validates itself would keep the wait here.
constexpr int kMostMessagesAtOnce = 32;

}  // namespace

bool UiWaiting::WhileWaiting() {
  MSG message;
  // Messages sent to the thread's windows are handled inside PeekMessage itself.
  for (int i = 0; i < kMostMessagesAtOnce &&
                  ::PeekMessageW(&message, nullptr, WM_PAINT, WM_PAINT, PM_REMOVE);
       ++i)
    ::DispatchMessageW(&message);
  for (int i = 0; i < kMostMessagesAtOnce &&
                  ::PeekMessageW(&message, timersWindow_, WM_TIMER, WM_TIMER, PM_REMOVE);
       ++i)
    ::DispatchMessageW(&message);
  return giveUp_ && giveUp_();
}

}  // namespace win32

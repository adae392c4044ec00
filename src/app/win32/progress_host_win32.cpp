/*
 * Answers the progress display's questions about the floater from the callbacks in
 * ProgressHostParts, and gives 0 or an empty string where a callback is unset. On request it pumps
 * the thread's message queue. It also runs a one-shot thread timer whose only visible effect is
 * that ProgressAppTimerRunning reads true until the first tick, about two seconds later. TimerProc
 * finds the running host through a file-wide pointer, which StartProgressAppTimer sets and
 * StopTimer clears.
 */
#include "app/win32/progress_host_win32.h"

#include <utility>

#include "dbtools/win32/busy_cursor.h"

namespace win32 {
namespace {

constexpr UINT kProgressAppTimerMs = 2000;

// Thread timers carry no context; the one host of the program is found here.
Win32ProgressHost* timerOwner = nullptr;

// The window handle becomes the toolkit's opaque id; a null handle gives 0.
dbtools::WindowId Id(HWND window) { return reinterpret_cast<dbtools::WindowId>(window); }

// An unset callback counts as an empty answer.
std::string Ask(const std::function<std::string()>& f) { return f ? f() : std::string(); }

}  // namespace

Win32ProgressHost::Win32ProgressHost(ProgressHostParts parts) : parts_(std::move(parts)) {}

Win32ProgressHost::~Win32ProgressHost() { StopTimer(); }

dbtools::WindowId Win32ProgressHost::ApplicationWindow() {
  return parts_.applicationWindow ? Id(parts_.applicationWindow()) : 0;
}

dbtools::WindowId Win32ProgressHost::MainFormWindow() {
  return parts_.mainFormWindow ? Id(parts_.mainFormWindow()) : 0;
}

void Win32ProgressHost::SetHourglass(bool on) { SetBusyCursor(on); }

void Win32ProgressHost::ProcessMessages() {
  MSG message;
  while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      // The message loop must still see it.
      ::PostQuitMessage(static_cast<int>(message.wParam));
      return;
    }
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
}

std::string Win32ProgressHost::ActiveStyleName() {
  const std::string name = Ask(parts_.activeStyleName);
  // With no style name known, "Windows" is reported.
  return name.empty() ? "Windows" : name;
}

dbtools::ToolkitQueryState Win32ProgressHost::QueryState() {
  // Absent when there is no toolkit or no query; NotConnected when the query has no connection or
  // it is not connected.
  if (!parts_.toolkit || !parts_.toolkit->ToolkitQuery) return dbtools::ToolkitQueryState::Absent;
  const dbtools::Connection* connection = parts_.toolkit->ToolkitQuery->GetConnection();
  return connection && connection->Connected() ? dbtools::ToolkitQueryState::Connected
                                               : dbtools::ToolkitQueryState::NotConnected;
}

std::string Win32ProgressHost::SuiteDataFolder() { return Ask(parts_.suiteDataFolder); }

std::string Win32ProgressHost::ProgramFolder() { return Ask(parts_.programFolder); }

void Win32ProgressHost::StartProgressAppTimer() {
  // Stopping first means a restart kills the earlier timer, so only one is ever pending.
  StopTimer();
  timerOwner = this;
  // SetTimer returns 0 on failure, and then ProgressAppTimerRunning stays false.
  timerId_ = ::SetTimer(nullptr, 0, kProgressAppTimerMs, &Win32ProgressHost::TimerProc);
}

void Win32ProgressHost::StopTimer() {
  if (timerId_ != 0) ::KillTimer(nullptr, timerId_);
  timerId_ = 0;
  // The pointer is cleared only when it points at this host, so stopping another host leaves the
  // current owner in place.
  if (timerOwner == this) timerOwner = nullptr;
}

void CALLBACK Win32ProgressHost::TimerProc(HWND, UINT, UINT_PTR id, DWORD) {
  // One shot: the first tick switches it off.
  if (timerOwner && timerOwner->timerId_ == id) {
    // A tick whose id is not the owner's current timer is a stale one and is killed directly.
    timerOwner->StopTimer();
  } else {
    ::KillTimer(nullptr, id);
  }
}

}  // namespace win32

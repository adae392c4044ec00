#pragma once
// The supervision of the toolkit's hidden tools form: around a suspend of the computer every
// connected connection is disconnected and marked, and some time after the resume the marked ones
// are connected again. The form's window (win32/norlent_tools_win32.h) hands the power broadcasts
// to WMPowerBroadcast.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "dbtools/database.h"
#include "dbtools/messages.h"
#include "dbtools/timers.h"

namespace dbtools {

inline constexpr unsigned kWmPowerBroadcast = 536;
inline constexpr unsigned kPbtApmSuspend = 4;
inline constexpr unsigned kPbtApmResumeSuspend = 7;
// The Tag of a connection that the suspend handling disconnected.
inline constexpr int kTagDisconnectedBySuspend = 666;
// How long after a resume the connections are reconnected: the network needs the time.
inline constexpr std::chrono::milliseconds kResumeWait{10000};

// The connection string with the values of "Password=" and "PWD=" (any letter case, braced or
// quoted values included) shown as "*****".
std::string MaskPasswords(std::string_view connectionString);

class TfrmNorlentTools;
using TRestoredatabaseconnectioncallbackfunktion = std::function<void(TfrmNorlentTools&)>;

class TfrmNorlentTools {
 public:
  // The reconnect after a resume waits on a one-shot timer of `timers`.
  TfrmNorlentTools(Messages& messages, ConnectionRegistry& connections, Timers& timers);

  // Called once after a resume has reconnected the connections; the floater sets its watcher
  // tick here. Empty: nothing is called.
  TRestoredatabaseconnectioncallbackfunktion frestoredatabaseconnectioncallbackfunktion;
  // Ends the application after a failed reconnect, in an orderly way: the window's side asks its
  // message loop to end with this exit code. Empty: the application goes on.
  std::function<void(int exitCode)> EndApplication;

  // wParam 4 (suspend) and 7 (resume after a suspend); others are ignored. A resume starts the
  // reconnect timer (again, when it runs); a suspend stops it.
  void WMPowerBroadcast(unsigned wParam);
  // Whether a resume's reconnect is still to come.
  bool ReconnectPending() const { return resumeTimer_->Enabled(); }
  // How often the suspend and resume handling has closed or reopened the connections; work that
  // began before a change (a watcher tick) knows by it that its connections changed under it.
  std::uint64_t ConnectionChanges() const { return connectionChanges_; }
  // An error that escaped the handling, shown as the program's other errors are: it must not
  // unwind through the system's message dispatch.
  void ReportError(const char* what) noexcept;

 private:
  void Suspend();
  void ResumeTimerTimer();
  void Reconnect();

  Messages& messages_;
  ConnectionRegistry& connections_;
  std::uint64_t connectionChanges_ = 0;
  std::unique_ptr<Timer> resumeTimer_;
};

}  // namespace dbtools

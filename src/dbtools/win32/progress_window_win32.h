#pragma once
// The internal status window: a small always-on-top tool window with an animation, and a worker
// thread that shows the elapsed time in its caption and the progress on the task-bar button.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "dbtools/messages.h"
#include "dbtools/status_window.h"
#include "dbtools/win32/handles.h"
#include "dbtools/win32/wide.h"

namespace win32 {

// The status form. Its window refuses WM_CLOSE: only its owner closes it, by destroying it.
class TfrmProgress {
 public:
  explicit TfrmProgress(const std::string& activeStyleName);
  ~TfrmProgress();
  TfrmProgress(const TfrmProgress&) = delete;
  TfrmProgress& operator=(const TfrmProgress&) = delete;

  HWND Handle() const { return hwnd_; }
  HWND Label1() const { return label1_; }
  HWND Label2() const { return label2_; }
  HWND Animate1() const { return animate1_; }
  // Whether Animate1 plays the system's copy-files animation (else it draws a moving bar).
  bool PlaysSystemAnimation() const { return systemAnimation_; }

  void SetCaption(const std::string& caption);
  void SetStatus(const std::string& status);
  void StartAnimation();
  void StopAnimation();
  void Show();

  int timepassed = 0;

 private:
  static LRESULT CALLBACK WndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  void CreateControls(const std::string& activeStyleName);
  // The system's message font at the window's scaling, for the texts.
  void SetFontForDpi();
  void OnDpiChanged(UINT dpi, const RECT& suggested);
  void LayOut();

  HWND hwnd_ = nullptr;
  HWND groupBox_ = nullptr;
  HWND label1_ = nullptr;
  HWND label2_ = nullptr;
  HWND animate1_ = nullptr;
  bool systemAnimation_ = false;
  UINT dpi_ = USER_DEFAULT_SCREEN_DPI;
  UniqueGdiObject font_;
  UniqueModule shell32_;
};

// The worker: waits a second, then every 200 ms shows "caption - 1.2s" in the form's caption
// (a bounded send, so a busy user-interface thread only costs it 100 ms) and one more tenth on
// the task-bar button. Ends when told to; errors go to reportError.
class TProgressThread {
 public:
  TProgressThread(HWND progressWindow, HWND masterWindow, std::string cap, std::string txt,
                  std::function<void(const std::string&)> reportError);
  ~TProgressThread();  // tells the thread to end and waits for it
  TProgressThread(const TProgressThread&) = delete;
  TProgressThread& operator=(const TProgressThread&) = delete;

  void Start();
  void SetCap(const std::string& cap);
  // Tells the thread to end and waits for it (at most one step of 200 ms).
  void Terminate();
  // Whether the thread reached the task bar.
  bool TaskbarEnabled() const { return FTaskbarenabled; }

  // What RefreshTxt would show is already in the caption; it is kept for callers.
  void RefreshTxt() {}

 private:
  void Execute();
  void Run();
  std::string Cap();

  HWND FProgressWindowHandle;
  HWND FMasterFormHandle;
  std::string cap;
  std::string txt;
  int timepassed = 0;
  int progressbarnr = 0;
  std::atomic<bool> FTaskbarenabled{false};
  std::function<void(const std::string&)> reportError_;
  UniqueHandle stop_;
  std::mutex mutex_;
  std::thread thread_;
};

// The status window port over TfrmProgress and TProgressThread. Lives on the user-interface
// thread; the worker's errors are shown there with ShowError.
class Win32StatusWindow : public dbtools::StatusWindow {
 public:
  Win32StatusWindow(dbtools::Messages& messages, std::function<std::string()> activeStyleName);
  ~Win32StatusWindow() override;
  Win32StatusWindow(const Win32StatusWindow&) = delete;
  Win32StatusWindow& operator=(const Win32StatusWindow&) = delete;

  void Open(const std::string& caption, const std::string& status,
            dbtools::WindowId masterWindow) override;
  bool IsOpen() override { return form_ != nullptr; }
  void SetTexts(const std::string& caption, const std::string& status) override;
  void Close() override;

  // The open form; null when none is open.
  TfrmProgress* Form() const { return form_.get(); }
  // Hands an error of the worker (any thread) to the user-interface thread.
  void ReportThreadError(const std::string& error);

 private:
  static LRESULT CALLBACK EventsProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  void ShowPendingErrors();

  dbtools::Messages& messages_;
  std::function<std::string()> activeStyleName_;
  HWND events_ = nullptr;  // message-only window that receives the worker's reports
  HWND master_ = nullptr;
  std::unique_ptr<TfrmProgress> form_;
  std::unique_ptr<TProgressThread> thread_;
  std::mutex errorsMutex_;
  std::vector<std::string> errors_;
};

}  // namespace win32

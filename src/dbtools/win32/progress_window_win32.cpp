/*
 * Shows a topmost status window during long work, with a text, a second label and an animation,
 * and counts the elapsed time in its caption. TfrmProgress owns the window and its controls,
 * playing shell32's copy-files clip or, where that cannot play, a drawn busy bar. TProgressThread
 * runs on its own thread, rewriting the caption every 200 ms and stepping the task-bar button's
 * progress. Win32StatusWindow ties the two together: Open builds and starts both, SetTexts passes
 * a new caption to both, and Close destroys the window, joins the thread and clears the task-bar
 * progress. Errors thrown on the worker are queued under a mutex and posted to a message-only
 * window, so they are shown on the user-interface thread.
 */
#include "dbtools/win32/progress_window_win32.h"

#include <exception>

#include <commctrl.h>
#include <objbase.h>
#include <shobjidl.h>

#include <stdexcept>

#include "dbtools/progress_display.h"
#include "dbtools/win32/busy_cursor.h"
#include "dbtools/win32/dialogs_win32.h"
#include "dbtools/win32/dpi.h"

namespace win32 {
namespace {

// Each class is registered once per process by RegisterOnce.
constexpr wchar_t kFormClass[] = L"TfrmProgress";
constexpr wchar_t kBusyBarClass[] = L"FloaterBusyBar";
constexpr wchar_t kEventsClass[] = L"FloaterStatusWindowEvents";
// Pixels at 96 dpi; the window scales them to its monitor.
constexpr int kClientWidth = 296;
// Only the height is fixed; OnDpiChanged carries the current width over instead.
constexpr int kClientHeight = 117;
// Heights in 96-dpi pixels that LayOut scales.
constexpr int kAnimationHeight = 60;
constexpr int kLabel1Height = 28;
constexpr int kCopyFilesAvi = 160;  // shell32's copy-files animation
// ACM_PLAY loops these frames.
constexpr int kFirstFrame = 20;
constexpr int kLastFrame = 34;
// Each 60 ms tick moves the busy bar's counter by 6.
constexpr UINT_PTR kBusyBarTimer = 1;
constexpr UINT kBusyBarStepMs = 60;
// Posted to the events window whenever a worker error is queued.
constexpr UINT kThreadErrorMessage = WM_APP + 1;
// A caption send waits at most 100 ms, so a busy or hung user-interface thread cannot hold up the
// worker's ticks.
constexpr UINT kCaptionTimeoutMs = 100;
// The creation and AdjustWindowRectForDpi must use the same styles, or the client area would come
// out the wrong size.
constexpr DWORD kFormStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU;
constexpr DWORD kFormExStyle = WS_EX_TOOLWINDOW | WS_EX_TOPMOST;

HINSTANCE Instance() { return ::GetModuleHandleW(nullptr); }

// A class already registered is left as it is; a failed registration throws.
void RegisterOnce(const wchar_t* name, WNDPROC proc, HBRUSH background) {
  WNDCLASSEXW wc{sizeof(wc)};
  if (::GetClassInfoExW(Instance(), name, &wc)) return;
  wc = WNDCLASSEXW{sizeof(wc)};
  wc.lpfnWndProc = proc;
  wc.hInstance = Instance();
  wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = background;
  wc.lpszClassName = name;
  if (!::RegisterClassExW(&wc)) throw Win32Error(::GetLastError());
}

// Stands in for the copy-files animation where the system has none: a block that runs across
// the control, stepped by a timer. Its position is kept in the window's user data.
LRESULT CALLBACK BusyBarProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_TIMER:
      // Each tick adds 6 to the counter in the window's user data and repaints.
      if (wParam == kBusyBarTimer) {
        ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, ::GetWindowLongPtrW(hwnd, GWLP_USERDATA) + 6);
        ::InvalidateRect(hwnd, nullptr, TRUE);
      }
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = ::BeginPaint(hwnd, &ps);
      RECT client{};
      ::GetClientRect(hwnd, &client);
      const UINT dpi = WindowDpi(hwnd);
      const int barHeight = Scaled(14, dpi), inset = Scaled(20, dpi), border = Scaled(2, dpi);
      // The track is centred vertically, 14 pixels high and inset 20 pixels from each side, all
      // scaled.
      RECT track{client.left + inset, (client.bottom - barHeight) / 2, client.right - inset,
                 (client.bottom + barHeight) / 2};
      ::FrameRect(dc, &track, ::GetSysColorBrush(COLOR_BTNSHADOW));
      const int trackWidth = track.right - track.left - 2 * border;
      const int blockWidth = Scaled(40, dpi);
      // When the track has no room for the 40-pixel block, only its frame is drawn.
      if (trackWidth > blockWidth) {
        const int span = trackWidth - blockWidth;
        // With a span of 100 the step runs 0 to 199; a step of 150 gives an offset of 50, so the
        // block bounces.
        const int step = static_cast<int>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA) % (2 * span));
        const int offset = step < span ? step : 2 * span - step;  // back and forth
        RECT block{track.left + border + offset, track.top + border,
                   track.left + border + offset + blockWidth, track.bottom - border};
        ::FillRect(dc, &block, ::GetSysColorBrush(COLOR_HIGHLIGHT));
      }
      ::EndPaint(hwnd, &ps);
      return 0;
    }
  }
  return ::DefWindowProcW(hwnd, message, wParam, lParam);
}

// Children are made with zero size; LayOut places them. Creation failure throws.
HWND Child(HWND parent, const wchar_t* cls, DWORD style, const wchar_t* text = L"") {
  HWND child = ::CreateWindowExW(0, cls, text, WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0, parent,
                                 nullptr, Instance(), nullptr);
  if (!child) throw Win32Error(::GetLastError());
  return child;
}

// The user locale's decimal separator for the elapsed-time caption, or "." when the query fails.
std::string DecimalSeparator() {
  wchar_t buffer[8] = {};
  if (::GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, LOCALE_SDECIMAL, buffer, 8) <= 0) return ".";
  return NarrowZ(buffer);
}

// Initialises COM on the calling thread for as long as it lives, when it can.
class ComScope {
 public:
  // Only a successful CoInitializeEx is balanced by CoUninitialize, so a thread already in another
  // apartment model is left untouched.
  explicit ComScope(DWORD model) : initialised_(SUCCEEDED(::CoInitializeEx(nullptr, model))) {}
  ~ComScope() {
    if (initialised_) ::CoUninitialize();
  }
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;

 private:
  bool initialised_;
};

// The shell's task-bar list, when the system has one.
ITaskbarList3* CreateTaskbarList() {
  // The caller owns the one reference returned and must Release it.
  ITaskbarList3* list = nullptr;
  if (FAILED(::CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER,
                                IID_ITaskbarList3, reinterpret_cast<void**>(&list))))
    return nullptr;
  // HrInit must succeed before the list is used; otherwise the reference is dropped here.
  if (FAILED(list->HrInit())) {
    list->Release();
    return nullptr;
  }
  return list;
}

}  // namespace

// ---------------------------------------------------------------------------------- TfrmProgress

TfrmProgress::TfrmProgress(const std::string& activeStyleName) {
  // The animation control needs the common-controls classes registered first.
  INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_ANIMATE_CLASS | ICC_STANDARD_CLASSES};
  ::InitCommonControlsEx(&controls);
  // COLOR_BTNFACE + 1 is the system-colour brush convention for a class background.
  RegisterOnce(kFormClass, WndProc, reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1));
  RegisterOnce(kBusyBarClass, BusyBarProc, reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1));

  // Sized once it is known which monitor's scaling it has.
  hwnd_ = ::CreateWindowExW(kFormExStyle, kFormClass, L"Status", kFormStyle, 0, 0, 0, 0, nullptr,
                            nullptr, Instance(), this);
  if (!hwnd_) throw Win32Error(::GetLastError());
  // Read after creation, since only then is the window on a monitor.
  dpi_ = WindowDpi(hwnd_);
  // When a control cannot be made, the window is destroyed before rethrowing, so no window
  // outlives the failed constructor.
  try {
    CreateControls(activeStyleName);
  } catch (...) {
    ::DestroyWindow(hwnd_);
    throw;
  }
}

void TfrmProgress::CreateControls(const std::string& activeStyleName) {
  groupBox_ = Child(hwnd_, L"BUTTON", BS_GROUPBOX);
  label1_ = Child(hwnd_, L"STATIC", SS_CENTER | SS_NOPREFIX,
                  L"Systemet arbetar. Detta kan ta flera minuter...");
  label2_ = Child(hwnd_, L"STATIC", SS_LEFT | SS_NOPREFIX);
  SetFontForDpi();

  // Kept loaded in shell32_ while the animation uses its clip.
  shell32_.reset(::LoadLibraryW(L"shell32.dll"));
  animate1_ = Child(hwnd_, ANIMATE_CLASSW, ACS_CENTER | ACS_TRANSPARENT);
  // ACM_OPEN answers nonzero on success.
  systemAnimation_ =
      shell32_.valid() &&
      ::SendMessageW(animate1_, ACM_OPENW, reinterpret_cast<WPARAM>(shell32_.get()),
                     reinterpret_cast<LPARAM>(MAKEINTRESOURCEW(kCopyFilesAvi))) != 0;
  // Without the clip, the drawn busy bar takes the animation's place.
  if (!systemAnimation_) {
    ::DestroyWindow(animate1_);
    animate1_ = Child(hwnd_, kBusyBarClass, 0);
  }

  // The client size is scaled first, then the frame is added around it.
  RECT frame{0, 0, Scaled(kClientWidth, dpi_), Scaled(kClientHeight, dpi_)};
  AdjustWindowRectForDpi(frame, kFormStyle, kFormExStyle, dpi_);
  ::SetWindowPos(hwnd_, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  // The form is prepared before laying out and centring, since LayOut and the centring read the
  // window's size afterwards.
  PrepareDialog(hwnd_, activeStyleName);
  LayOut();
  RECT r{};
  ::GetWindowRect(hwnd_, &r);
  // Centred on the primary screen: a 300-pixel-wide window on a 1920-pixel screen goes to x = 810.
  const int width = r.right - r.left, height = r.bottom - r.top;
  ::SetWindowPos(hwnd_, nullptr, (::GetSystemMetrics(SM_CXSCREEN) - width) / 2,
                 (::GetSystemMetrics(SM_CYSCREEN) - height) / 2, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Falls back to the stock GUI font when the message font cannot be created.
void TfrmProgress::SetFontForDpi() {
  const LOGFONTW message = MessageFontForDpi(dpi_);
  UniqueGdiObject font(::CreateFontIndirectW(&message));
  HGDIOBJ use = font.valid() ? font.get() : ::GetStockObject(DEFAULT_GUI_FONT);
  for (HWND child : {groupBox_, label1_, label2_})
    ::SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(use), FALSE);
  // The old font goes only now that no control uses it.
  font_ = std::move(font);
}

// A client 444 pixels wide at 144 dpi is 296 at 96, so moving to a 96-dpi monitor gives 296 pixels
// again.
void TfrmProgress::OnDpiChanged(UINT dpi, const RECT& suggested) {
  // The extra width of the common dialog preparation scales with the rest.
  RECT client{};
  ::GetClientRect(hwnd_, &client);
  // Uses the old dpi_, so it must come before dpi_ is replaced.
  const int width96 = ::MulDiv(client.right, static_cast<int>(kDefaultDpi), static_cast<int>(dpi_));
  dpi_ = dpi;
  SetFontForDpi();
  RECT frame{0, 0, Scaled(width96, dpi_), Scaled(kClientHeight, dpi_)};
  AdjustWindowRectForDpi(frame, kFormStyle, kFormExStyle, dpi_);
  ::SetWindowPos(hwnd_, nullptr, suggested.left, suggested.top, frame.right - frame.left,
                 frame.bottom - frame.top, SWP_NOZORDER | SWP_NOACTIVATE);
  LayOut();
}

// The animation stops first; hwnd_ is null when the window is already gone, so it is never
// destroyed twice.
TfrmProgress::~TfrmProgress() {
  StopAnimation();
  if (hwnd_) ::DestroyWindow(hwnd_);
}

// At 96 dpi and height 117: the box bottom is 113, the animation top 113 - 4 - 60 = 49, and label2
// starts at 44 with height 5; a negative height is clamped to 0.
void TfrmProgress::LayOut() {
  RECT client{};
  ::GetClientRect(hwnd_, &client);
  const int width = client.right - client.left, height = client.bottom - client.top;
  const auto scaled = [this](int value96) { return Scaled(value96, dpi_); };
  const int margin = scaled(6);
  const int boxRight = width - margin, boxBottom = height - scaled(4);
  ::MoveWindow(groupBox_, margin, scaled(2), boxRight - margin, boxBottom - scaled(2), FALSE);
  const int inner = margin + scaled(8), innerWidth = width - 2 * inner;
  const int labelTop = scaled(16), labelHeight = scaled(kLabel1Height);
  ::MoveWindow(label1_, inner, labelTop, innerWidth, labelHeight, FALSE);
  const int animationHeight = scaled(kAnimationHeight);
  const int animationTop = boxBottom - scaled(4) - animationHeight;
  ::MoveWindow(label2_, inner, labelTop + labelHeight, innerWidth,
               std::max(0, animationTop - labelTop - labelHeight), FALSE);
  ::MoveWindow(animate1_, inner, animationTop, innerWidth, animationHeight, FALSE);
  ::InvalidateRect(hwnd_, nullptr, TRUE);
}

// The worker overwrites this every 200 ms with the elapsed time added.
void TfrmProgress::SetCaption(const std::string& caption) {
  ::SetWindowTextW(hwnd_, Wide(caption).c_str());
}

// Line breaks become CR LF before the static control shows them.
void TfrmProgress::SetStatus(const std::string& status) {
  ::SetWindowTextW(label1_, Wide(dbtools::CrLfLineBreaks(status)).c_str());
}

// Plays frames 20 to 34 repeatedly; a zero answer means the clip would not play.
void TfrmProgress::StartAnimation() {
  if (systemAnimation_ &&
      ::SendMessageW(animate1_, ACM_PLAY, static_cast<WPARAM>(-1),
                     MAKELONG(kFirstFrame, kLastFrame)) != 0)
    return;
  if (systemAnimation_) {
    // A system animation with fewer frames than ours opens but does not play: a still picture
    // would say that nothing is happening. The drawn bar moves instead.
    ::DestroyWindow(animate1_);
    animate1_ = Child(hwnd_, kBusyBarClass, 0);
    systemAnimation_ = false;
    LayOut();
  }
  ::SetTimer(animate1_, kBusyBarTimer, kBusyBarStepMs, nullptr);
}

// Does nothing when there is no animation control; otherwise stops the clip or the bar's timer.
void TfrmProgress::StopAnimation() {
  if (!animate1_) return;
  if (systemAnimation_)
    ::SendMessageW(animate1_, ACM_STOP, 0, 0);
  else
    ::KillTimer(animate1_, kBusyBarTimer);
}

void TfrmProgress::Show() {
  ::ShowWindow(hwnd_, SW_SHOW);
  ::UpdateWindow(hwnd_);
}

// User data holds the form from WM_NCCREATE on; messages before that see a null self.
LRESULT CALLBACK TfrmProgress::WndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* self = reinterpret_cast<TfrmProgress*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  switch (message) {
    case WM_NCCREATE:
      ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(
                                                   reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams));
      break;
    case WM_SETCURSOR:
      // Returning TRUE keeps the default handling from resetting the cursor.
      if (ShowBusyCursor(lParam)) return TRUE;
      break;
    case WM_CLOSE:
      return 0;  // the user cannot close it; the progress display does
    case WM_SIZE:
      // Sizing during creation comes before the controls exist; animate1_ is made last, so its
      // presence means all of them are there.
      if (self && self->animate1_) self->LayOut();
      return 0;
    case WM_DPICHANGED:
      if (self && self->animate1_)
        self->OnDpiChanged(HIWORD(wParam), *reinterpret_cast<const RECT*>(lParam));
      return 0;
    case WM_NCDESTROY:
      // The window is gone; clearing hwnd_ keeps the destructor from destroying it again.
      if (self) self->hwnd_ = nullptr;
      break;
  }
  return ::DefWindowProcW(hwnd, message, wParam, lParam);
}

// ------------------------------------------------------------------------------- TProgressThread

TProgressThread::TProgressThread(HWND progressWindow, HWND masterWindow, std::string cap,
                                 std::string txt,
                                 std::function<void(const std::string&)> reportError)
    : FProgressWindowHandle(progressWindow),
      FMasterFormHandle(masterWindow),
      cap(std::move(cap)),
      txt(std::move(txt)),
      reportError_(std::move(reportError)),
      stop_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
  // Manual-reset and initially clear: once set it stays set, so every later wait returns at once.
  if (!stop_.valid()) throw Win32Error(::GetLastError());
}

TProgressThread::~TProgressThread() { Terminate(); }

void TProgressThread::Start() {
  // Only one thread is ever started; a second Start is ignored.
  if (!thread_.joinable()) thread_ = std::thread([this] { Execute(); });
}

// cap is guarded because the user-interface thread writes it while the worker reads it.
void TProgressThread::SetCap(const std::string& newCap) {
  std::lock_guard<std::mutex> lock(mutex_);
  cap = newCap;
}

std::string TProgressThread::Cap() {
  std::lock_guard<std::mutex> lock(mutex_);
  return cap;
}

// Setting the event wakes the worker's current wait, so join returns within one tick.
void TProgressThread::Terminate() {
  ::SetEvent(stop_.get());
  if (thread_.joinable()) thread_.join();
}

// An exception escaping a std::thread would end the process, so it is handed to the error callback
// instead.
void TProgressThread::Execute() {
  try {
    Run();
  } catch (const std::exception& error) {
    if (reportError_) reportError_(error.what());
  }
}

void TProgressThread::Run() {
  const ComScope com(COINIT_MULTITHREADED);
  ITaskbarList3* taskbar = CreateTaskbarList();
  // Read by Close after the thread is joined.
  FTaskbarenabled = taskbar != nullptr;
  // The list is released on every way out, thrown errors included.
  const std::unique_ptr<ITaskbarList3, void (*)(ITaskbarList3*)> owner(
      taskbar, [](ITaskbarList3* list) {
        if (list) list->Release();
      });
  const auto stopped = [this](DWORD ms) {
    return ::WaitForSingleObject(stop_.get(), ms) == WAIT_OBJECT_0;
  };
  const std::string separator = DecimalSeparator();

  if (taskbar) taskbar->SetProgressState(FMasterFormHandle, TBPF_NORMAL);
  // The first second passes without updates, so short work never shows an elapsed time.
  if (stopped(1000)) return;
  timepassed = 1000;
  while (true) {
    // The first caption shows 1200 ms, then each tick adds 200.
    timepassed += 200;
    if (taskbar) {
      // The task-bar value runs 1 to 10 out of 10, then wraps so the next tick shows 1.
      ++progressbarnr;
      taskbar->SetProgressValue(FMasterFormHandle, progressbarnr, 10);
      if (progressbarnr >= 10) progressbarnr = 0;
    }
    // Cap is read on each tick, so a caption changed by SetTexts is picked up on the next one.
    const std::wstring caption = Wide(dbtools::ElapsedCaption(Cap(), timepassed, separator));
    // The window belongs to the user-interface thread; a timed send with SMTO_ABORTIFHUNG keeps
    // the worker from blocking on it.
    DWORD_PTR ignored = 0;
    ::SendMessageTimeoutW(FProgressWindowHandle, WM_SETTEXT, 0,
                          reinterpret_cast<LPARAM>(caption.c_str()),
                          SMTO_NORMAL | SMTO_ABORTIFHUNG, kCaptionTimeoutMs, &ignored);
    // Waits 200 ms, or returns as soon as stop is set.
    if (stopped(200)) return;
  }
}

// ----------------------------------------------------------------------------- Win32StatusWindow

Win32StatusWindow::Win32StatusWindow(dbtools::Messages& messages,
                                     std::function<std::string()> activeStyleName)
    : messages_(messages), activeStyleName_(std::move(activeStyleName)) {
  RegisterOnce(kEventsClass, EventsProc, nullptr);
  // A message-only window, so posted errors are handled on the thread that created it.
  events_ = ::CreateWindowExW(0, kEventsClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                              Instance(), nullptr);
  if (!events_) throw Win32Error(::GetLastError());
  ::SetWindowLongPtrW(events_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

Win32StatusWindow::~Win32StatusWindow() {
  Close();
  ::DestroyWindow(events_);
}

void Win32StatusWindow::Open(const std::string& caption, const std::string& status,
                             dbtools::WindowId masterWindow) {
  // While open, only the texts change; masterWindow is not looked at.
  if (form_) {
    SetTexts(caption, status);
    return;
  }
  // Form and thread are built in locals and moved into the members only at the end, so an
  // exception leaves form_ null and nothing shown.
  auto form = std::make_unique<TfrmProgress>(activeStyleName_ ? activeStyleName_() : "");
  master_ = reinterpret_cast<HWND>(masterWindow);
  auto thread = std::make_unique<TProgressThread>(
      form->Handle(), master_, caption, status,
      [this](const std::string& error) { ReportThreadError(error); });
  form->SetCaption(caption);
  form->SetStatus(status);
  form->StartAnimation();
  form->Show();
  form_ = std::move(form);
  thread_ = std::move(thread);
  // Started last, once the members hold both objects.
  thread_->Start();
}

void Win32StatusWindow::SetTexts(const std::string& caption, const std::string& status) {
  if (!form_) return;
  form_->SetCaption(caption);
  form_->SetStatus(status);
  // The worker writes the caption with the elapsed time: it must go on from the new one.
  if (thread_) thread_->SetCap(caption);
}

void Win32StatusWindow::Close() {
  if (!form_) return;
  // The members are emptied first, so Open and SetTexts see the window as closed from here on.
  std::unique_ptr<TfrmProgress> form = std::move(form_);
  std::unique_ptr<TProgressThread> thread = std::move(thread_);
  form->StopAnimation();
  // The form is destroyed before the thread is joined; a caption send to the destroyed window then
  // fails at once.
  form.reset();
  // Read before the thread object is destroyed.
  const bool taskbarUsed = thread && thread->TaskbarEnabled();
  thread.reset();  // tells it to end and waits for it
  if (taskbarUsed && master_) {
    // The progress on the task-bar button is removed here, on the user-interface thread.
    const ComScope com(COINIT_APARTMENTTHREADED);
    if (ITaskbarList3* taskbar = CreateTaskbarList()) {
      taskbar->SetProgressState(master_, TBPF_NOPROGRESS);
      taskbar->Release();
    }
  }
}

// Runs on the worker; the post hands the queued error to the user-interface thread.
void Win32StatusWindow::ReportThreadError(const std::string& error) {
  {
    std::lock_guard<std::mutex> lock(errorsMutex_);
    errors_.push_back(error);
  }
  ::PostMessageW(events_, kThreadErrorMessage, 0, 0);
}

void Win32StatusWindow::ShowPendingErrors() {
  std::vector<std::string> errors;
  {
    std::lock_guard<std::mutex> lock(errorsMutex_);
    // Swapped out under the lock and shown without it, so new errors can be queued while a dialog
    // is open.
    errors.swap(errors_);
  }
  for (const std::string& error : errors)
    messages_.ShowError(dbtools::ProgressThreadErrorText(error));
}

LRESULT CALLBACK Win32StatusWindow::EventsProc(HWND hwnd, UINT message, WPARAM wParam,
                                               LPARAM lParam) {
  // self comes from the user data the constructor set.
  if (message == kThreadErrorMessage) {
    try {
      if (auto* self =
              reinterpret_cast<Win32StatusWindow*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA)))
        self->ShowPendingErrors();
    } catch (const std::exception&) {
      // Showing the errors is what failed; nothing is left to show this one with, and it must
      // not unwind through the system's dispatch.
    }
    return 0;
  }
  return ::DefWindowProcW(hwnd, message, wParam, lParam);
}

}  // namespace win32

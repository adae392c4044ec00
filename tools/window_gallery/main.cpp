// Shows the program's own windows side by side at the display's scaling, for the screenshots of
// scripts/scaling-shots.sh: the floater with a patient, the status window and the
// different-patient warning. Writes the screen rectangle they cover to the file given as the
// first argument, then closes everything after the seconds given as the second.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <string>

#include "app/patient_messages.h"
#include "app/win32/floater_window.h"
#include "app/win32/warning_form.h"
#include "dbtools/win32/desktop_win32.h"
#include "dbtools/win32/dpi.h"
#include "dbtools/win32/progress_window_win32.h"

namespace {

struct Gallery {
  std::wstring rectFile;
  HWND windows[2] = {};  // the floater, the status window; the warning is found once open
  win32::TfrmVarning* warning = nullptr;
};
Gallery gallery;

void WriteCoveredRect(HWND warning) {
  RECT covered{};
  for (HWND hwnd : {gallery.windows[0], gallery.windows[1], warning}) {
    RECT r{};
    if (!hwnd || !::GetWindowRect(hwnd, &r)) continue;
    ::UnionRect(&covered, &covered, &r);
  }
  if (FILE* file = ::_wfopen(gallery.rectFile.c_str(), L"w")) {
    std::fprintf(file, "%ld %ld %ld %ld\n", covered.left, covered.top, covered.right,
                 covered.bottom);
    std::fclose(file);
  }
}

void CALLBACK OnceShown(HWND, UINT, UINT_PTR timer, DWORD) {
  HWND warning = ::FindWindowW(L"#32770", L"VARNING för olika personnummer!");
  if (!warning) return;
  ::KillTimer(nullptr, timer);
  // Beside the others rather than in the middle of the screen, so that the picture is compact.
  RECT left{}, status{};
  ::GetWindowRect(gallery.windows[0], &left);
  ::GetWindowRect(gallery.windows[1], &status);
  ::UnionRect(&left, &left, &status);
  ::SetWindowPos(warning, nullptr, left.right + left.left, left.top, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  WriteCoveredRect(warning);
}

void CALLBACK TimeIsUp(HWND, UINT, UINT_PTR timer, DWORD) {
  ::KillTimer(nullptr, timer);
  gallery.warning->Close();
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) {
    std::fwprintf(stderr, L"usage: window_gallery RECT-FILE SECONDS\n");
    return 2;
  }
  gallery.rectFile = argv[1];
  const UINT seconds = static_cast<UINT>(std::max(1, _wtoi(argv[2])));
  const HINSTANCE instance = ::GetModuleHandleW(nullptr);
  const UINT dpi = win32::SystemDpi();
  const auto scaled = [dpi](int value96) { return win32::Scaled(value96, dpi); };

  win32::Win32Desktop desktop;
  win32::FloaterWindow floater(instance, app::RegisterPatientMessages(desktop));
  floater.SetCaption("Label2", "Tolvan Tolvansson");
  const struct {
    const char* panel;
    const char* count;
  } counts[] = {{"Panel2", "3"}, {"Panel3", "1"}, {"Panel4", "12"}, {"Panel12", "2"},
                {"Panel1", "5"}};
  for (const auto& c : counts) floater.SetCaption(c.panel, c.count);
  floater.BringToFront("Panel5");
  floater.SetTrayImage(1);
  floater.MoveWindow(scaled(20), scaled(20));
  floater.Show();
  gallery.windows[0] = floater.MainWindow();

  win32::TfrmProgress status("");
  status.SetCaption("Status");
  status.SetStatus("Systemet arbetar. Detta kan ta flera minuter...");
  status.StartAnimation();
  ::SetWindowPos(status.Handle(), nullptr, scaled(20), scaled(160), 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  status.Show();
  gallery.windows[1] = status.Handle();

  // The warning centres itself on the screen and runs its own modal loop, which keeps the other
  // windows drawn.
  win32::TfrmVarning warning([] { return HWND{}; });
  gallery.warning = &warning;
  ::SetTimer(nullptr, 0, 200, OnceShown);
  ::SetTimer(nullptr, 0, seconds * 1000, TimeIsUp);
  warning.ShowModal("VARNING!\r\rOlika patienter aktiva i Tovald och Quentora Dental!\r"
                    "Tovald: 19121212-1212\rQuentora Dental: 19010101-0101");
  return 0;
}

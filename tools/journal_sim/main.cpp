// journalsim.exe: a stand-in for the journal program, for trying the floater by hand and for its
// end-to-end tests. Copied as "tovald32.exe" into the floater's program folder it is also what
// the floater starts. It has the journal program's windows (an application window of class
// "TApplication" titled "Tovald32", owning a main window of class "TPagesDlg"), logs the patient
// messages it receives and shows the last one, and announces a patient to the floater.
//
//   journalsim.exe [--log=FILE] [--control=FILE] [PNR=NUMBER] [COMMAND ...]
//
//   --log      the log file; default: the JOURNALSIM_LOG environment variable (a copy started
//              by the floater gets only "PNR=..."); no log when both are missing. Lines are
//              appended, UTF-8, fields separated by tabs:
//                START  <the whole command line>
//                PNR    <number>                         (when started with PNR=)
//                <message name>  <wParam>  <lParam>  <atom text>
//                                 for each SET_ACTIVE_PATIENT, SET_ACTIVE_FLIK, SET_ACTIVE_PERSONNR
//                                 and GET_ACTIVE_PATIENT received; wParam and lParam as signed
//                                 decimals; the atom text only when lParam is a string atom
//                ANNOUNCE  <text>  <the floater's reply, or no-floater, no-atom, no-answer>
//                END
//   --control  the control file; default: the JOURNALSIM_CONTROL environment variable. The
//              simulator empties it when it starts and then, every 100 ms, runs each complete
//              line appended to it (append with ">>"; wait for the window first).
//   PNR=       the number to open, as the floater passes it; logged and shown.
//   COMMAND    one command as one argument; these run in order once the windows exist.
//
// Commands, one a line (the verb in any letter case, the rest of the line taken verbatim):
//   announce [TEXT]   sends SET_ACTIVE_PERSONNR to the floater's window (the first top-level
//                     window of class "TOrvenaFloaterFrm", in any letter case): TEXT in a global
//                     atom, deleted after the send; without TEXT, lParam 0
//   minimize, restore the application minimised (the main window hidden) or restored
//   closemain         destroys the main window (the application window stays)
//   openmain          creates the main window again
//   hang MS           stops answering for MS milliseconds (at most 120000)
//   quit              ends the simulator (exit code 0)
// Empty lines and lines beginning with "#" are skipped; an unknown command is reported on
// standard error and skipped.
#include <windows.h>

#include <array>
#include <exception>
#include <string>
#include <vector>

#include "dbtools/win32/wide.h"
#include "sim_common.h"

namespace {

constexpr wchar_t kApplicationClass[] = L"TApplication";
constexpr wchar_t kApplicationTitle[] = L"Tovald32";
constexpr wchar_t kMainClass[] = L"TPagesDlg";
constexpr wchar_t kMainTitle[] = L"Tovald32 - Journal";
constexpr char kFloaterClass[] = "TOrvenaFloaterFrm";
constexpr UINT_PTR kPollTimer = 1;
constexpr UINT kPollMs = 100;
constexpr UINT kSendTimeoutMs = 5000;
constexpr int kClientWidth = 520;
constexpr int kClientHeight = 300;

enum ControlId : int { kIdAnnounceEdit = 300, kIdAnnounceButton };

enum Message : size_t { kGetActivePatient, kSetActiveFlik, kSetActivePatient, kSetActivePersonnr, kMessageCount };
constexpr std::array<const char*, kMessageCount> kMessageNames{
    "GET_ACTIVE_PATIENT", "SET_ACTIVE_FLIK", "SET_ACTIVE_PATIENT", "SET_ACTIVE_PERSONNR"};

struct Simulator {
  HINSTANCE instance = nullptr;
  HWND application = nullptr;
  HWND main = nullptr;
  HWND patientValue = nullptr;
  HWND tabValue = nullptr;
  HWND lastValue = nullptr;
  HWND announceEdit = nullptr;
  HWND announceResult = nullptr;
  std::array<UINT, kMessageCount> messages{};
  std::wstring logFile;
  sim::ControlFile control;
  HFONT normalFont = nullptr;
  HFONT boldFont = nullptr;
  // What the main window shows; kept here so that a recreated main window shows it again.
  long long patient = 0;
  std::wstring tab = L"-";
  std::wstring last = L"(inget ännu)";
  std::wstring started = L"(inget PNR)";
  std::wstring announceText = L"19121212-1212";
  std::wstring announceOutcome;
  bool quitting = false;
};
Simulator g;

void Log(const std::string& line) { sim::AppendLine(g.logFile, line); }

// The journal's tabs by the codes the floater sends.
std::wstring TabName(long long code) {
  switch (code) {
    case 0: return L"registreringar";
    case 2: return L"daganteckningar";
    case 5: return L"konsultdaganteckningar";
    case 6: return L"brev";
    case 7: return L"bilder";
  }
  return L"okänd flik";
}

void ShowState() {
  if (!g.main) return;
  ::SetWindowTextW(g.patientValue,
                   g.patient ? (L"PATIENTNR " + std::to_wstring(g.patient)).c_str() : L"(ingen)");
  ::SetWindowTextW(g.tabValue, g.tab.c_str());
  ::SetWindowTextW(g.lastValue, g.last.c_str());
  ::SetWindowTextW(g.announceResult, g.announceOutcome.c_str());
}

// A registered patient message from the floater (or anyone else).
LRESULT OnPatientMessage(size_t which, WPARAM wParam, LPARAM lParam) {
  std::string atomText;
  if (lParam >= MAXINTATOM && lParam <= 0xFFFF) {  // below MAXINTATOM an "atom" is just a number
    wchar_t buffer[256];
    const UINT length = ::GlobalGetAtomNameW(static_cast<ATOM>(lParam), buffer, 256);
    atomText = win32::Narrow(std::wstring_view(buffer, length));
  }
  const long long wValue = static_cast<long long>(static_cast<INT_PTR>(wParam));
  const long long lValue = static_cast<long long>(lParam);
  Log(std::string(kMessageNames[which]) + "\t" + std::to_string(wValue) + "\t" +
      std::to_string(lValue) + "\t" + atomText);

  std::wstring last = win32::Wide(kMessageNames[which]) + L"  wParam " + std::to_wstring(wValue) +
                      L"  lParam " + std::to_wstring(lValue);
  if (!atomText.empty()) last += L"  \"" + win32::Wide(atomText) + L"\"";
  g.last = last;
  if (which == kSetActivePatient) {
    g.patient = wValue;
    g.tab = L"-";
  } else if (which == kSetActiveFlik) {
    g.patient = wValue;
    g.tab = std::to_wstring(lValue) + L" (" + TabName(lValue) + L")";
  }
  ShowState();
  return which == kGetActivePatient ? static_cast<LRESULT>(g.patient) : 1;
}

// --- Announcing a patient to the floater ----------------------------------------------------

bool SameAsciiIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

HWND FindFloater() {
  HWND found = nullptr;
  ::EnumWindows(
      [](HWND hwnd, LPARAM data) -> BOOL {
        wchar_t name[50] = {};
        if (!::GetClassNameW(hwnd, name, 50)) return TRUE;
        if (!SameAsciiIgnoringCase(win32::NarrowZ(name), kFloaterClass)) return TRUE;
        *reinterpret_cast<HWND*>(data) = hwnd;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

void Announce(const std::string& text) {
  std::string outcome;
  std::wstring shown;
  if (HWND floater = FindFloater(); !floater) {
    outcome = "no-floater";
    shown = L"Ingen floater hittad.";
  } else {
    ATOM atom = 0;
    if (!text.empty()) atom = ::GlobalAddAtomW(win32::Wide(text).c_str());
    if (!text.empty() && atom == 0) {
      outcome = "no-atom";
      shown = L"Texten fick inget atom (längre än 255 tecken?).";
    } else {
      DWORD_PTR reply = 0;
      const LRESULT answered =
          ::SendMessageTimeoutW(floater, g.messages[kSetActivePersonnr], 0, atom,
                                SMTO_NORMAL | SMTO_ABORTIFHUNG, kSendTimeoutMs, &reply);
      if (atom) ::GlobalDeleteAtom(atom);
      outcome = answered ? std::to_string(static_cast<long long>(reply)) : "no-answer";
      shown = answered ? L"Skickat till floatern, svar " + std::to_wstring(static_cast<long long>(reply))
                       : std::wstring(L"Floatern svarade inte.");
    }
  }
  Log("ANNOUNCE\t" + text + "\t" + outcome);
  g.announceOutcome = shown;
  ShowState();
}

// --- Windows ---------------------------------------------------------------------------------

void CreateMain();
void PollControlFile();

LRESULT CALLBACK MainProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  for (size_t i = 0; i < kMessageCount; ++i) {
    if (g.messages[i] != 0 && message == g.messages[i]) return OnPatientMessage(i, wParam, lParam);
  }
  switch (message) {
    case WM_COMMAND:
      if (LOWORD(wParam) == kIdAnnounceButton && HIWORD(wParam) == BN_CLICKED) {
        const int length = ::GetWindowTextLengthW(g.announceEdit);
        std::wstring text(static_cast<size_t>(length) + 1, L'\0');
        text.resize(::GetWindowTextW(g.announceEdit, text.data(), length + 1));
        g.announceText = text;
        Announce(win32::Narrow(text));
      }
      return 0;
    case WM_CTLCOLORSTATIC:
      ::SetBkMode(reinterpret_cast<HDC>(wParam), TRANSPARENT);
      return reinterpret_cast<LRESULT>(::GetSysColorBrush(COLOR_BTNFACE));
    case WM_CLOSE:  // closing the main window ends the program
      ::DestroyWindow(g.application);
      return 0;
    case WM_DESTROY:
      if (hwnd == g.main) g.main = nullptr;
      return 0;
  }
  return ::DefWindowProcW(hwnd, message, wParam, lParam);
}

// The hidden-looking application window: minimising it hides the main window, restoring it
// shows the main window again.
LRESULT CALLBACK ApplicationProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_SIZE:
      if (g.main && wParam == SIZE_MINIMIZED) ::ShowWindow(g.main, SW_HIDE);
      if (g.main && wParam == SIZE_RESTORED) ::ShowWindow(g.main, SW_SHOW);
      return 0;
    case WM_TIMER:
      if (wParam == kPollTimer) PollControlFile();
      return 0;
    case WM_CLOSE:
      ::DestroyWindow(hwnd);
      return 0;
    case WM_DESTROY:
      ::PostQuitMessage(0);
      return 0;
  }
  return ::DefWindowProcW(hwnd, message, wParam, lParam);
}

HWND Child(const wchar_t* className, const std::wstring& text, DWORD style, int id, int x, int y,
           int width, int height, HFONT font) {
  HWND control = ::CreateWindowExW(className == std::wstring(L"Edit") ? WS_EX_CLIENTEDGE : 0,
                                   className, text.c_str(), WS_CHILD | WS_VISIBLE | style, x, y,
                                   width, height, g.main,
                                   reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), g.instance, nullptr);
  ::SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
  return control;
}

HWND Text(const std::wstring& text, int x, int y, int width, int height, HFONT font) {
  return Child(L"Static", text, SS_LEFT | SS_NOPREFIX, -1, x, y, width, height, font);
}

std::wstring HelpText() {
  std::wstring text =
      L"Logg: " + (g.logFile.empty() ? std::wstring(L"(ingen)") : sim::FileName(g.logFile));
  text += L"\r\nStyrfil: " +
          (g.control.active() ? sim::FileName(g.control.path()) : std::wstring(L"(ingen)"));
  text += L"\r\nKommandon: announce [PERSONNR]   minimize   restore   closemain   openmain"
          L"   hang MS   quit";
  return text;
}

void CreateMain() {
  if (g.main) return;
  RECT frame{0, 0, kClientWidth, kClientHeight};
  ::AdjustWindowRectEx(&frame, WS_OVERLAPPEDWINDOW, FALSE, 0);
  g.main = ::CreateWindowExW(0, kMainClass, kMainTitle, WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 720, 40,
                             frame.right - frame.left, frame.bottom - frame.top, g.application,
                             nullptr, g.instance, nullptr);
  if (!g.main) {
    sim::ReportError("journalsim: cannot create the main window: " +
                     win32::SystemMessage(::GetLastError()));
    return;
  }
  Text(L"Tovald32 \u2013 journalprogram (simulator)", 12, 10, 496, 22, g.boldFont);
  Text(L"Aktiv patient:", 12, 44, 150, 20, g.normalFont);
  g.patientValue = Text(L"", 166, 44, 342, 20, g.boldFont);
  Text(L"Flik:", 12, 68, 150, 20, g.normalFont);
  g.tabValue = Text(L"", 166, 68, 342, 20, g.normalFont);
  Text(L"Senaste meddelande:", 12, 92, 150, 20, g.normalFont);
  g.lastValue = Text(L"", 166, 92, 342, 36, g.normalFont);
  Text(L"Startad med:", 12, 132, 150, 20, g.normalFont);
  Text(g.started, 166, 132, 342, 20, g.normalFont);
  Text(L"Meddela floatern:", 12, 166, 150, 20, g.normalFont);
  g.announceEdit = Child(L"Edit", g.announceText, ES_AUTOHSCROLL | WS_TABSTOP, kIdAnnounceEdit, 166,
                         162, 200, 24, g.normalFont);
  Child(L"Button", L"Skicka", BS_PUSHBUTTON | WS_TABSTOP, kIdAnnounceButton, 374, 162, 80, 24,
        g.normalFont);
  g.announceResult = Text(L"", 166, 192, 342, 20, g.normalFont);
  Text(HelpText(), 12, 222, 496, 70, g.normalFont);
  ShowState();
  if (!::IsIconic(g.application)) ::ShowWindow(g.main, SW_SHOWNORMAL);
}

// --- Commands --------------------------------------------------------------------------------

void RunCommand(const std::string& line) {
  const sim::Command command = sim::ParseCommand(line);
  const std::string& verb = command.verb;
  if (verb.empty()) return;
  if (verb == "announce") {
    Announce(command.rest);
  } else if (verb == "minimize") {
    ::ShowWindow(g.application, SW_MINIMIZE);
  } else if (verb == "restore") {
    ::ShowWindow(g.application, SW_RESTORE);
  } else if (verb == "closemain") {
    if (g.main) ::DestroyWindow(g.main);
  } else if (verb == "openmain") {
    CreateMain();
  } else if (verb == "hang") {
    sim::Hang(command.rest);
  } else if (verb == "quit") {
    g.quitting = true;
    ::PostMessageW(g.application, WM_CLOSE, 0, 0);
  } else {
    sim::ReportError("journalsim: unknown command: " + line);
  }
}

void RunCommands(const std::vector<std::string>& lines) {
  sim::RunCommands(lines, "journalsim", RunCommand, g.quitting);
}

void PollControlFile() { RunCommands(g.control.TakeNewLines()); }

bool RegisterClasses() {
  WNDCLASSEXW wc{sizeof(wc)};
  wc.lpfnWndProc = ApplicationProc;
  wc.hInstance = g.instance;
  wc.hIcon = ::LoadIconW(nullptr, IDI_APPLICATION);
  wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
  wc.lpszClassName = kApplicationClass;
  if (!::RegisterClassExW(&wc)) return false;
  wc.lpfnWndProc = MainProc;
  wc.hbrBackground = ::GetSysColorBrush(COLOR_BTNFACE);
  wc.lpszClassName = kMainClass;
  return ::RegisterClassExW(&wc) != 0;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  g.instance = instance;
  std::string logPath = sim::Environment(L"JOURNALSIM_LOG");
  std::string controlPath = sim::Environment(L"JOURNALSIM_CONTROL");
  std::string pnr;
  bool hasPnr = false;
  std::vector<std::string> commands;
  for (const std::string& arg : sim::Arguments()) {
    if (sim::OptionValue(arg, "log", logPath) || sim::OptionValue(arg, "control", controlPath))
      continue;
    if (arg.size() >= 4 && SameAsciiIgnoringCase(arg.substr(0, 4), "PNR=")) {
      pnr = arg.substr(4);
      hasPnr = true;
      continue;
    }
    commands.push_back(arg);
  }
  g.logFile = win32::Wide(logPath);
  Log("START\t" + win32::NarrowZ(::GetCommandLineW()));
  if (hasPnr) {
    Log("PNR\t" + pnr);
    g.started = L"PNR=" + win32::Wide(pnr);
    if (!pnr.empty()) g.announceText = win32::Wide(pnr);
  }
  if (!controlPath.empty()) g.control = sim::ControlFile(win32::Wide(controlPath));

  for (size_t i = 0; i < kMessageCount; ++i)
    g.messages[i] = ::RegisterWindowMessageW(win32::Wide(kMessageNames[i]).c_str());
  if (!RegisterClasses()) {
    sim::ReportError("journalsim: cannot register the window classes: " +
                     win32::SystemMessage(::GetLastError()));
    return 2;
  }
  g.normalFont = sim::Font(13, FW_NORMAL);
  g.boldFont = sim::Font(14, FW_BOLD);

  // Like the application window of the journal program's framework: visible, but of no size;
  // it stands for the program in the task bar and owns the main window.
  g.application = ::CreateWindowExW(0, kApplicationClass, kApplicationTitle,
                                    WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_VISIBLE,
                                    0, 0, 0, 0, nullptr, nullptr, instance, nullptr);
  if (!g.application) {
    sim::ReportError("journalsim: cannot create the application window: " +
                     win32::SystemMessage(::GetLastError()));
    return 3;
  }
  CreateMain();
  RunCommands(commands);
  ::SetTimer(g.application, kPollTimer, kPollMs, nullptr);

  MSG message;
  while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (g.main && ::IsDialogMessageW(g.main, &message)) continue;
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
  Log("END");
  for (HFONT font : {g.normalFont, g.boldFont}) ::DeleteObject(font);
  return 0;
}

// dentalsim.exe: a stand-in for the dental records system's windows, for trying the floater by
// hand and for its end-to-end tests. It shows what the floater's watcher reads: a main window of
// a Windows Forms class whose static texts hold the patient line ("19121212-1212 Tolvan
// Tolvansson"), and the "Patientsaldo" and "Uppdatering av tidsbeställning" dialogs (class
// "#32770") with the number in an Edit control.
//
//   dentalsim.exe [--title=TEXT] [--class=NAME] [--control=FILE] [COMMAND ...]
//
//   --title    the main window's title (default "Quentora Dental")
//   --class    the main window's class (default "WindowsForms10.Window.8.app.0.141b42a_r9_ad1")
//   --control  the control file; default: the DENTALSIM_CONTROL environment variable; none when
//              both are missing. The simulator empties the file when it starts and then, every
//              100 ms, runs each complete line appended to it (append with ">>"; wait for the
//              window before writing the first line, or give the first commands as arguments).
//   COMMAND    one command as one argument, e.g. "patient 19121212-1212 Tolvan Tolvansson";
//              these run in order once the window is shown.
//
// Commands, one a line (the verb in any letter case, the rest of the line taken verbatim):
//   patient TEXT          the patient line shows TEXT exactly: normally NUMBER NAME, but any text
//                         (not a number, longer than 127 characters, ...) for the odd cases
//   nopatient             empties the patient line and the extra line
//   extra TEXT            a second static after the patient line shows TEXT (no TEXT empties it)
//   dialog KIND [TEXT]    opens the dialog KIND (patientsaldo or tidsbestallning), or updates it
//                         when it is open; its Edit control holds TEXT (may be empty)
//   closedialog [KIND]    closes that dialog, or both
//   title TEXT            the main window's title
//   hide, show, minimize, restore    the main window's state
//   hang MS               stops answering for MS milliseconds (at most 120000)
//   quit                  closes the simulator (exit code 0)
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

// Windows Forms names its classes after the framework version and the application domain.
constexpr wchar_t kFormsWindowClass[] = L"WindowsForms10.Window.8.app.0.141b42a_r9_ad1";
constexpr wchar_t kFormsStaticClass[] = L"WindowsForms10.STATIC.app.0.141b42a_r9_ad1";
constexpr wchar_t kDefaultTitle[] = L"Quentora Dental";
constexpr UINT_PTR kPollTimer = 1;
constexpr UINT kPollMs = 100;
constexpr int kClientWidth = 640;
constexpr int kClientHeight = 380;

// Window-extra slots of the static class.
constexpr int kSlotFont = 0;
constexpr int kSlotBack = sizeof(LONG_PTR);
constexpr int kSlotText = 2 * sizeof(LONG_PTR);

enum ControlId : int {
  kIdPatientEdit = 200,
  kIdShowPatient,
  kIdNoPatient,
  kIdOpenSaldo,
  kIdOpenBooking,
  kIdDialogEdit = 1001,
};

struct DialogKind {
  const char* name;
  const char* otherName;
  const wchar_t* title;
  const wchar_t* info;
};
constexpr std::array<DialogKind, 2> kDialogKinds{{
    {"patientsaldo", "saldo", L"Patientsaldo", L"Saldo: 1 250,00 kr (varav förfallet 0,00 kr)"},
    {"tidsbestallning", "tidsbeställning", L"Uppdatering av tidsbeställning",
     L"Ny tid: tisdag 09:30, 45 minuter, behandlare AB"},
}};

constexpr COLORREF kFormBack = RGB(245, 245, 245);
constexpr COLORREF kHeaderBack = RGB(0, 84, 147);
constexpr COLORREF kPatientBack = RGB(226, 236, 247);

struct Simulator {
  HINSTANCE instance = nullptr;
  HWND main = nullptr;
  HWND patientLine = nullptr;
  HWND extraLine = nullptr;
  HWND patientEdit = nullptr;
  std::array<HWND, kDialogKinds.size()> dialogs{};
  sim::ControlFile control;
  HFONT normalFont = nullptr;
  HFONT boldFont = nullptr;
  HFONT headerFont = nullptr;
  bool quitting = false;
};
Simulator g;

std::wstring TextOf(HWND hwnd) {
  const int length = ::GetWindowTextLengthW(hwnd);
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  text.resize(::GetWindowTextW(hwnd, text.data(), length + 1));
  return text;
}

void SetText(HWND hwnd, const std::string& utf8) {
  ::SetWindowTextW(hwnd, win32::Wide(utf8).c_str());
}

// --- Windows Forms look-alike classes ------------------------------------------------------

// The main window and its panels: a plain background, commands from the buttons.
void OnCommand(int id);
void PollControlFile();

LRESULT CALLBACK FormsProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_ERASEBKGND: {
      RECT area;
      ::GetClientRect(hwnd, &area);
      HBRUSH brush = ::CreateSolidBrush(static_cast<COLORREF>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA)));
      ::FillRect(reinterpret_cast<HDC>(wParam), &area, brush);
      ::DeleteObject(brush);
      return 1;
    }
    case WM_COMMAND:
      if (hwnd == g.main && HIWORD(wParam) == BN_CLICKED) OnCommand(LOWORD(wParam));
      return 0;
    case WM_TIMER:
      if (hwnd == g.main && wParam == kPollTimer) PollControlFile();
      return 0;
    case WM_DESTROY:
      if (hwnd == g.main) ::PostQuitMessage(0);
      return 0;
  }
  return ::DefWindowProcW(hwnd, message, wParam, lParam);
}

// A label that draws its own text, as the framework's labels do.
LRESULT CALLBACK StaticProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_SETTEXT: {
      const LRESULT result = ::DefWindowProcW(hwnd, message, wParam, lParam);
      ::InvalidateRect(hwnd, nullptr, TRUE);
      return result;
    }
    case WM_SETFONT:
      ::SetWindowLongPtrW(hwnd, kSlotFont, static_cast<LONG_PTR>(wParam));
      if (LOWORD(lParam)) ::InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    case WM_GETFONT:
      return ::GetWindowLongPtrW(hwnd, kSlotFont);
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = ::BeginPaint(hwnd, &paint);
      RECT area;
      ::GetClientRect(hwnd, &area);
      HBRUSH brush = ::CreateSolidBrush(static_cast<COLORREF>(::GetWindowLongPtrW(hwnd, kSlotBack)));
      ::FillRect(dc, &area, brush);
      ::DeleteObject(brush);
      std::wstring text = TextOf(hwnd);
      COLORREF colour = static_cast<COLORREF>(::GetWindowLongPtrW(hwnd, kSlotText));
      if (text.empty() && hwnd == g.patientLine) {
        // Drawn only: the control's text stays empty, which is what "no patient" means.
        text = L"(ingen patient vald)";
        colour = RGB(110, 110, 110);
      }
      HGDIOBJ oldFont = nullptr;
      if (HFONT font = reinterpret_cast<HFONT>(::GetWindowLongPtrW(hwnd, kSlotFont)))
        oldFont = ::SelectObject(dc, font);
      ::SetBkMode(dc, TRANSPARENT);
      ::SetTextColor(dc, colour);
      area.left += 2;
      ::DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &area,
                  DT_WORDBREAK | DT_NOPREFIX | DT_EXPANDTABS);
      if (oldFont) ::SelectObject(dc, oldFont);
      ::EndPaint(hwnd, &paint);
      return 0;
    }
  }
  return ::DefWindowProcW(hwnd, message, wParam, lParam);
}

bool RegisterClasses(const std::wstring& mainClass) {
  WNDCLASSEXW forms{sizeof(forms)};
  forms.style = CS_DBLCLKS;
  forms.lpfnWndProc = FormsProc;
  forms.hInstance = g.instance;
  forms.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
  forms.hIcon = ::LoadIconW(nullptr, IDI_APPLICATION);
  forms.lpszClassName = kFormsWindowClass;
  if (!::RegisterClassExW(&forms)) return false;
  if (mainClass != kFormsWindowClass) {
    forms.lpszClassName = mainClass.c_str();
    if (!::RegisterClassExW(&forms)) return false;
  }
  WNDCLASSEXW label{sizeof(label)};
  label.style = CS_HREDRAW | CS_VREDRAW;
  label.lpfnWndProc = StaticProc;
  label.hInstance = g.instance;
  label.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
  label.cbWndExtra = 3 * sizeof(LONG_PTR);
  label.lpszClassName = kFormsStaticClass;
  return ::RegisterClassExW(&label) != 0;
}

HWND Panel(HWND parent, int x, int y, int width, int height, COLORREF back) {
  HWND panel = ::CreateWindowExW(0, kFormsWindowClass, L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS,
                                 x, y, width, height, parent, nullptr, g.instance, nullptr);
  ::SetWindowLongPtrW(panel, GWLP_USERDATA, static_cast<LONG_PTR>(back));
  return panel;
}

HWND Label(HWND parent, const std::wstring& text, int x, int y, int width, int height,
           COLORREF back, COLORREF colour, HFONT font) {
  HWND label = ::CreateWindowExW(0, kFormsStaticClass, text.c_str(), WS_CHILD | WS_VISIBLE, x, y,
                                 width, height, parent, nullptr, g.instance, nullptr);
  ::SetWindowLongPtrW(label, kSlotBack, static_cast<LONG_PTR>(back));
  ::SetWindowLongPtrW(label, kSlotText, static_cast<LONG_PTR>(colour));
  ::SendMessageW(label, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
  return label;
}

HWND Control(const wchar_t* className, const wchar_t* text, DWORD style, int id, int x, int y,
             int width, int height) {
  HWND control = ::CreateWindowExW(className == std::wstring(L"Edit") ? WS_EX_CLIENTEDGE : 0,
                                   className, text, WS_CHILD | WS_VISIBLE | WS_TABSTOP | style, x, y,
                                   width, height, g.main, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                   g.instance, nullptr);
  ::SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(g.normalFont), TRUE);
  return control;
}

std::wstring HelpText() {
  std::wstring text = g.control.active() ? L"Styrfil: " + sim::FileName(g.control.path())
                                         : std::wstring(L"Ingen styrfil (starta med --control=FIL).");
  text +=
      L"\r\nKommandon, ett per rad (lägg till med >>):\r\n"
      L"  patient NUMMER NAMN   nopatient   extra TEXT\r\n"
      L"  dialog patientsaldo|tidsbestallning [TEXT]   closedialog [SORT]\r\n"
      L"  title TEXT   hide   show   minimize   restore   hang MS   quit";
  return text;
}

void CreateContent() {
  HWND header = Panel(g.main, 0, 0, kClientWidth, 44, kHeaderBack);
  Label(header, L"Quentora Dental", 12, 9, 300, 26, kHeaderBack, RGB(255, 255, 255), g.headerFont);
  Label(header, L"Klinik: Tandläkarna Centrum", 380, 14, 250, 20, kHeaderBack,
        RGB(220, 230, 240), g.normalFont);

  HWND patientBar = Panel(g.main, 0, 44, kClientWidth, 64, kPatientBack);
  Label(patientBar, L"Patient:", 12, 10, 70, 22, kPatientBack, RGB(0, 0, 0), g.normalFont);
  g.patientLine = Label(patientBar, L"", 84, 8, 544, 24, kPatientBack, RGB(0, 0, 0), g.boldFont);
  g.extraLine = Label(patientBar, L"", 84, 36, 544, 20, kPatientBack, RGB(40, 40, 40), g.normalFont);

  Label(g.main, L"Journal      Tandstatus      Behandlingsplan      Kassa      Tidbok", 12, 120,
        616, 20, kFormBack, RGB(0, 84, 147), g.boldFont);
  Label(g.main, HelpText(), 12, 150, 616, 110, kFormBack, RGB(60, 60, 60), g.normalFont);

  g.patientEdit = Control(L"Edit", L"19121212-1212 Tolvan Tolvansson", ES_AUTOHSCROLL,
                          kIdPatientEdit, 12, 338, 200, 24);
  Control(L"Button", L"Visa patient", BS_PUSHBUTTON, kIdShowPatient, 220, 338, 96, 24);
  Control(L"Button", L"Ingen patient", BS_PUSHBUTTON, kIdNoPatient, 322, 338, 96, 24);
  Control(L"Button", L"Patientsaldo", BS_PUSHBUTTON, kIdOpenSaldo, 424, 338, 90, 24);
  Control(L"Button", L"Tidsbeställning", BS_PUSHBUTTON, kIdOpenBooking, 520, 338, 108, 24);
}

// --- The two dialogs, from in-memory templates -----------------------------------------------

class TemplateWriter {
 public:
  void Word(WORD value) { words_.push_back(value); }
  void Dword(DWORD value) {
    Word(LOWORD(value));
    Word(HIWORD(value));
  }
  void String(const wchar_t* text) {
    for (; *text; ++text) Word(static_cast<WORD>(*text));
    Word(0);
  }
  void AlignDword() {
    if (words_.size() % 2) Word(0);
  }
  // One control: predefined class by its atom (0x0080 button, 0x0081 edit, 0x0082 static).
  void Item(DWORD style, short x, short y, short cx, short cy, WORD id, WORD classAtom,
            const wchar_t* text) {
    AlignDword();
    Dword(style | WS_CHILD | WS_VISIBLE);
    Dword(0);
    for (short v : {x, y, cx, cy}) Word(static_cast<WORD>(v));
    Word(id);
    Word(0xFFFF);
    Word(classAtom);
    String(text);
    Word(0);  // no creation data
  }
  const DLGTEMPLATE* get() const { return reinterpret_cast<const DLGTEMPLATE*>(words_.data()); }

 private:
  std::vector<WORD> words_;  // vector storage is aligned well beyond the DWORD a template needs
};

// Below the main window (x in dialog units from its client area's left), side by side.
TemplateWriter DialogTemplate(const DialogKind& kind, short offset) {
  TemplateWriter t;
  t.Dword(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | WS_VISIBLE);
  t.Dword(0);
  t.Word(4);
  for (short v : {static_cast<short>(offset), short{250}, short{210}, short{78}})
    t.Word(static_cast<WORD>(v));
  t.Word(0);  // no menu
  t.Word(0);  // the standard dialog class
  t.String(kind.title);
  t.Word(8);
  t.String(L"MS Shell Dlg");
  t.Item(SS_LEFT, 7, 10, 58, 10, 0xFFFF, 0x0082, L"Personnummer:");
  t.Item(WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 68, 8, 135, 13, kIdDialogEdit, 0x0081, L"");
  t.Item(SS_LEFT, 7, 30, 196, 10, 0xFFFF, 0x0082, kind.info);
  t.Item(BS_DEFPUSHBUTTON | WS_TABSTOP, 153, 56, 50, 14, IDCANCEL, 0x0080, L"Stäng");
  return t;
}

INT_PTR CALLBACK DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      ::SetDlgItemTextW(hwnd, kIdDialogEdit, reinterpret_cast<const wchar_t*>(lParam));
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wParam) == IDCANCEL || LOWORD(wParam) == IDOK) {
        ::DestroyWindow(hwnd);
        return TRUE;
      }
      return FALSE;
    case WM_DESTROY:
      for (HWND& dialog : g.dialogs) {
        if (dialog == hwnd) dialog = nullptr;
      }
      return FALSE;
  }
  return FALSE;
}

void OpenDialog(size_t kind, const std::string& editText) {
  const std::wstring text = win32::Wide(editText);
  if (g.dialogs[kind]) {
    ::SetDlgItemTextW(g.dialogs[kind], kIdDialogEdit, text.c_str());
    return;
  }
  const TemplateWriter dialogTemplate = DialogTemplate(kDialogKinds[kind], static_cast<short>(kind * 220));
  g.dialogs[kind] = ::CreateDialogIndirectParamW(g.instance, dialogTemplate.get(), g.main, DialogProc,
                                                reinterpret_cast<LPARAM>(text.c_str()));
  if (!g.dialogs[kind]) sim::ReportError("dentalsim: cannot open the dialog: " +
                                         win32::SystemMessage(::GetLastError()));
}

void CloseDialog(size_t kind) {
  if (g.dialogs[kind]) ::DestroyWindow(g.dialogs[kind]);
}

// Which dialog a command names; kDialogKinds.size() when none.
size_t DialogKindOf(const std::string& name) {
  for (size_t i = 0; i < kDialogKinds.size(); ++i) {
    if (name == kDialogKinds[i].name || name == kDialogKinds[i].otherName) return i;
  }
  return kDialogKinds.size();
}

// --- Commands --------------------------------------------------------------------------------

void RunCommand(const std::string& line) {
  const sim::Command command = sim::ParseCommand(line);
  const std::string& verb = command.verb;
  if (verb.empty()) return;
  if (verb == "patient") {
    SetText(g.patientLine, command.rest);
  } else if (verb == "nopatient") {
    SetText(g.patientLine, "");
    SetText(g.extraLine, "");
  } else if (verb == "extra") {
    SetText(g.extraLine, command.rest);
  } else if (verb == "dialog" || verb == "closedialog") {
    const sim::Command which = sim::ParseCommand(command.rest);
    const size_t kind = DialogKindOf(which.verb);
    if (verb == "closedialog" && which.verb.empty()) {
      for (size_t i = 0; i < kDialogKinds.size(); ++i) CloseDialog(i);
    } else if (kind == kDialogKinds.size()) {
      sim::ReportError("dentalsim: unknown dialog: " + line);
    } else if (verb == "dialog") {
      OpenDialog(kind, which.rest);
    } else {
      CloseDialog(kind);
    }
  } else if (verb == "title") {
    SetText(g.main, command.rest);
  } else if (verb == "hide") {
    ::ShowWindow(g.main, SW_HIDE);
  } else if (verb == "show") {
    ::ShowWindow(g.main, SW_SHOW);
  } else if (verb == "minimize") {
    ::ShowWindow(g.main, SW_MINIMIZE);
  } else if (verb == "restore") {
    ::ShowWindow(g.main, SW_RESTORE);
  } else if (verb == "hang") {
    sim::Hang(command.rest);
  } else if (verb == "quit") {
    g.quitting = true;
    ::PostMessageW(g.main, WM_CLOSE, 0, 0);
  } else {
    sim::ReportError("dentalsim: unknown command: " + line);
  }
}

void RunCommands(const std::vector<std::string>& lines) {
  sim::RunCommands(lines, "dentalsim", RunCommand, g.quitting);
}

void PollControlFile() { RunCommands(g.control.TakeNewLines()); }

// The patient's number as the buttons pass it on: the patient line's first word.
std::string ShownNumber() {
  const std::string line = win32::Narrow(TextOf(g.patientLine));
  return line.substr(0, line.find(' '));
}

void OnCommand(int id) {
  switch (id) {
    case kIdShowPatient:
      RunCommand("patient " + win32::Narrow(TextOf(g.patientEdit)));
      break;
    case kIdNoPatient:
      RunCommand("nopatient");
      break;
    case kIdOpenSaldo:
      OpenDialog(0, ShownNumber());
      break;
    case kIdOpenBooking:
      OpenDialog(1, ShownNumber());
      break;
  }
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int showCommand) {
  g.instance = instance;
  std::string title = win32::Narrow(kDefaultTitle);
  std::string mainClass = win32::Narrow(kFormsWindowClass);
  std::string controlPath = sim::Environment(L"DENTALSIM_CONTROL");
  std::vector<std::string> commands;
  for (const std::string& arg : sim::Arguments()) {
    if (sim::OptionValue(arg, "title", title) || sim::OptionValue(arg, "class", mainClass) ||
        sim::OptionValue(arg, "control", controlPath))
      continue;
    commands.push_back(arg);
  }
  if (!controlPath.empty()) g.control = sim::ControlFile(win32::Wide(controlPath));

  const std::wstring mainClassW = win32::Wide(mainClass);
  if (!RegisterClasses(mainClassW)) {
    sim::ReportError("dentalsim: cannot register the window classes: " +
                     win32::SystemMessage(::GetLastError()));
    return 2;
  }
  g.normalFont = sim::Font(13, FW_NORMAL);
  g.boldFont = sim::Font(15, FW_BOLD);
  g.headerFont = sim::Font(20, FW_BOLD);

  RECT frame{0, 0, kClientWidth, kClientHeight};
  ::AdjustWindowRectEx(&frame, WS_OVERLAPPEDWINDOW, FALSE, 0);
  g.main = ::CreateWindowExW(0, mainClassW.c_str(), win32::Wide(title).c_str(),
                             WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 40, 40, frame.right - frame.left,
                             frame.bottom - frame.top, nullptr, nullptr, instance, nullptr);
  if (!g.main) {
    sim::ReportError("dentalsim: cannot create the window: " + win32::SystemMessage(::GetLastError()));
    return 3;
  }
  ::SetWindowLongPtrW(g.main, GWLP_USERDATA, static_cast<LONG_PTR>(kFormBack));
  CreateContent();
  ::ShowWindow(g.main, showCommand == SW_HIDE ? SW_SHOWNORMAL : showCommand);
  ::UpdateWindow(g.main);
  RunCommands(commands);
  ::SetTimer(g.main, kPollTimer, kPollMs, nullptr);

  MSG message;
  while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
    bool handled = false;
    for (HWND dialog : g.dialogs) {
      if (dialog && ::IsDialogMessageW(dialog, &message)) {
        handled = true;
        break;
      }
    }
    if (handled) continue;
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
  for (HFONT font : {g.normalFont, g.boldFont, g.headerFont}) ::DeleteObject(font);
  return 0;
}

/*
 * Tests of the Win32 message dialogs and the balloon, driven through real modal dialogs on the
 * test thread. For each dialog, a DialogAnswerer thread finds this process's visible "#32770"
 * window and records its caption, static text, button texts, default button, owner and rectangle
 * into SeenDialog. It then answers with a click or Esc. Each test creates the answerer before the
 * blocking call. All of `seen` is written before the answer is given, so it is complete by the
 * time the dialog call returns.
 */
#include "dbtools/win32/dialogs_win32.h"

#include <commctrl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "dbtools/message_routines.h"
#include "dbtools/win32/wide.h"

namespace win32 {
namespace {

using dbtools::DialogButton;
using dbtools::DialogKind;
using namespace std::chrono_literals;

// The buffer is zero-filled, so a failed GetClassNameW yields an empty string; names longer than
// 63 characters are cut.
std::string ClassOf(HWND hwnd) {
  wchar_t name[64] = {};
  ::GetClassNameW(hwnd, name, 64);
  return NarrowZ(name);
}

// WM_GETTEXT returns the count copied without the terminator, so the text is narrowed over exactly
// that length; anything past 1023 characters is lost.
std::string TextOf(HWND hwnd) {
  wchar_t text[1024] = {};
  const LRESULT length = ::SendMessageW(hwnd, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(text));
  return Narrow(std::wstring_view(text, length));
}

// What the second thread saw of the dialog.
struct SeenDialog {
  HWND hwnd = nullptr;
  std::string caption;
  std::string text;
  std::vector<std::string> buttons;
  // Stays empty when DM_GETDEFID reports no default button.
  std::string defaultButton;
  HWND owner = nullptr;
  // Screen coordinates, from GetWindowRect.
  RECT rect{};
};

// Returns the first match in EnumWindows order, or null when no such dialog exists yet.
HWND FindOwnDialog() {
  // The callback is a captureless lambda, so the result travels through LPARAM in this struct.
  struct Search {
    HWND found = nullptr;
  } search;
  ::EnumWindows(
      [](HWND hwnd, LPARAM param) -> BOOL {
        DWORD process = 0;
        ::GetWindowThreadProcessId(hwnd, &process);
        if (process != ::GetCurrentProcessId() || !::IsWindowVisible(hwnd) ||
            ClassOf(hwnd) != "#32770")
          return TRUE;
        reinterpret_cast<Search*>(param)->found = hwnd;
        // FALSE ends the enumeration at the first match.
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// Waits on a second thread for this process's dialog, reads it and answers it: by clicking the
// button with the given text, or with Esc when the text is empty.
class DialogAnswerer {
 public:
  // The button text is copied into the lambda, so the thread does not depend on the caller's
  // argument.
  explicit DialogAnswerer(std::string button) {
    thread_ = std::thread([this, button] { Run(button); });
  }
  // Joining here means a test's block ends only after the answer has been given.
  ~DialogAnswerer() { thread_.join(); }
  SeenDialog seen;

 private:
  void Run(const std::string& button) {
    // Polled every 20 ms; if nothing appears within 10 s, Run returns and seen.hwnd stays null,
    // which the tests assert on.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    HWND dialog = nullptr;
    while (!(dialog = FindOwnDialog()) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(20ms);
    if (!dialog) return;
    seen.hwnd = dialog;
    seen.caption = TextOf(dialog);
    seen.owner = ::GetWindow(dialog, GW_OWNER);
    ::GetWindowRect(dialog, &seen.rect);
    // The high word is DC_HASDEFID when a default exists, and the low word is its control id.
    const LRESULT defId = ::SendMessageW(dialog, DM_GETDEFID, 0, 0);
    HWND target = nullptr;
    // Children are gathered first and examined afterwards, keeping the enumeration callback
    // captureless.
    std::vector<HWND> children;
    ::EnumChildWindows(
        dialog,
        [](HWND hwnd, LPARAM list) -> BOOL {
          reinterpret_cast<std::vector<HWND>*>(list)->push_back(hwnd);
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&children));
    // Buttons are recorded in enumeration order, which tests compare directly, e.g. {"Ja", "Nej"}.
    // The last non-empty Static supplies seen.text, so an icon static with no text is passed over.
    for (HWND child : children) {
      const std::string cls = ClassOf(child);
      if (cls == "Button") {
        const std::string text = TextOf(child);
        seen.buttons.push_back(text);
        if (HIWORD(defId) == DC_HASDEFID && ::GetDlgCtrlID(child) == LOWORD(defId))
          seen.defaultButton = text;
        // If two buttons share a text, the later one is clicked.
        if (text == button) target = child;
      } else if (cls == "Static" && !TextOf(child).empty()) {
        seen.text = TextOf(child);
      }
    }
    // Posted rather than sent, so the message goes through the dialog's own modal loop instead of
    // straight into a window procedure.
    if (button.empty()) {
      // Esc as the keyboard gives it: to the focused control, through the dialog manager.
      ::PostMessageW(::GetDlgItem(dialog, LOWORD(defId)), WM_KEYDOWN, VK_ESCAPE, 0);
    } else if (target) {
      ::SendMessageW(target, BM_CLICK, 0, 0);
    } else {
      ::PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);  // do not leave the test hanging
    }
  }

  std::thread thread_;
};

// A dialog with a time limit closes by itself when nobody clicks, and answers a click before it.
TEST(Win32Dialogs, ADialogWithALimitClosesByItselfWhenNobodyClicks) {
  Win32Dialogs dialogs;
  const std::vector<dbtools::DialogButton> buttons = {dbtools::DialogButton::Yes,
                                                      dbtools::DialogButton::No};
  const auto started = std::chrono::steady_clock::now();
  // No answerer exists yet, so only the 300 ms limit can end this dialog, and the call returns no
  // button.
  EXPECT_EQ(dialogs.ShowMessageFor(dbtools::DialogKind::Confirmation, "Ingen svarar?", buttons,
                                   dbtools::DialogButton::Yes, std::chrono::milliseconds(300)),
            std::nullopt);
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(300));
  // The answerer clicks long before the one-minute limit, so the click decides the result.
  DialogAnswerer answerer("Nej");
  EXPECT_EQ(dialogs.ShowMessageFor(dbtools::DialogKind::Confirmation, "Svarar någon?", buttons,
                                   dbtools::DialogButton::Yes, std::chrono::minutes(1)),
            dbtools::DialogButton::No);
}

TEST(Win32Dialogs, QuestionIsAnsweredWithTheButtonPressed) {
  struct Case {
    const char* label;
    std::string press;  // empty: Esc
    dbtools::Answer expected;
  };
  // Esc on the yes/no question counts as No.
  const Case cases[] = {
      {"Nej", "Nej", dbtools::Answer::No},
      {"Ja", "Ja", dbtools::Answer::Yes},
      {"Esc", "", dbtools::Answer::No},
  };
  Win32Dialogs dialogs;
  dbtools::MessageRoutines messages(dialogs);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    dbtools::Answer answer;
    SeenDialog seen;
    {
      DialogAnswerer answerer(c.press);
      answer = messages.AskYesNo("Vill du spara ändringarna?");
      seen = answerer.seen;
    }
    ASSERT_NE(seen.hwnd, nullptr) << "no dialog appeared";
    EXPECT_EQ(answer, c.expected);
    EXPECT_EQ(seen.caption, "Fråga");
    EXPECT_EQ(seen.buttons, (std::vector<std::string>{"Ja", "Nej"}));
    EXPECT_EQ(seen.defaultButton, "Ja");
    EXPECT_EQ(seen.text, "Vill du spara ändringarna?");
    // The dialog window is already destroyed when the answer comes back.
    EXPECT_FALSE(::IsWindow(seen.hwnd));
  }
}

TEST(Win32Dialogs, CaptionsButtonsAndTheEscapeAnswerByKind) {
  struct Case {
    const char* label;
    DialogKind kind;
    std::vector<DialogButton> buttons;
    std::string press;
    const char* caption;
    std::vector<std::string> buttonTexts;
    DialogButton expected;
  };
  // Esc gives Ok when Ok is the only button, and Cancel when Avbryt is offered.
  const Case cases[] = {
      {"error OK", DialogKind::Error, {DialogButton::Ok}, "OK", "Fel", {"OK"}, DialogButton::Ok},
      {"warning Esc", DialogKind::Warning, {DialogButton::Ok}, "", "Varning", {"OK"},
       DialogButton::Ok},
      {"information", DialogKind::Information, {DialogButton::Ok}, "OK", "Information", {"OK"},
       DialogButton::Ok},
      {"OK/Avbryt Esc", DialogKind::Confirmation, {DialogButton::Ok, DialogButton::Cancel}, "",
       "Fråga", {"OK", "Avbryt"}, DialogButton::Cancel},
  };
  Win32Dialogs dialogs;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    DialogButton pressed;
    SeenDialog seen;
    {
      DialogAnswerer answerer(c.press);
      pressed = dialogs.ShowMessage(c.kind, "Text", c.buttons, c.buttons.front());
      seen = answerer.seen;
    }
    ASSERT_NE(seen.hwnd, nullptr);
    EXPECT_EQ(pressed, c.expected);
    EXPECT_EQ(seen.caption, c.caption);
    EXPECT_EQ(seen.buttons, c.buttonTexts);
  }
}

TEST(Win32Dialogs, ErrorTextBreaksLinesAtCarriageReturnsAndTheDialogFitsIt) {
  Win32Dialogs dialogs;
  dbtools::MessageRoutines messages(dialogs);
  SeenDialog shortOne, longOne;
  {
    DialogAnswerer answerer("OK");
    messages.ShowError("Kort.");
    shortOne = answerer.seen;
  }
  // Repeated four times, this comes to over 200 characters, far more than the 640-pixel cap can
  // fit on one line.
  const std::string sentence = "Det gick inte att spara patienten i journaldatabasen. ";
  {
    DialogAnswerer answerer("OK");
    messages.ShowError("Det gick inte att spara!\r\r" + sentence + sentence + sentence + sentence);
    longOne = answerer.seen;
  }
  ASSERT_NE(shortOne.hwnd, nullptr);
  ASSERT_NE(longOne.hwnd, nullptr);
  EXPECT_EQ(longOne.caption, "Fel");
  // rfind at position 0 equal to 0 is a starts-with test, and it shows each single "\r" became
  // "\r\n".
  EXPECT_EQ(longOne.text.rfind("Det gick inte att spara!\r\n\r\nDet gick", 0), 0u) << longOne.text;
  const int shortWidth = shortOne.rect.right - shortOne.rect.left;
  const int longWidth = longOne.rect.right - longOne.rect.left;
  const int shortHeight = shortOne.rect.bottom - shortOne.rect.top;
  const int longHeight = longOne.rect.bottom - longOne.rect.top;
  EXPECT_GT(longWidth, shortWidth);
  EXPECT_LE(longWidth, 640);        // long lines wrap rather than run off
  EXPECT_GT(longHeight, shortHeight);  // and the dialog grows downwards
}

TEST(Win32Dialogs, AZeroCharacterInTheTextIsLeftOutAndTheButtonsStay) {
  Win32Dialogs dialogs;
  dbtools::MessageRoutines messages(dialogs);
  // The explicit length keeps the zero: "Fel i f" is 7 bytes, then the zero, then "ältet" is 6
  // bytes in UTF-8, giving 14.
  const std::string text = std::string("Fel i f\0ältet", 14) + "\r\rslut";
  DialogAnswerer answerer("Nej");
  EXPECT_EQ(messages.AskYesNo(text), dbtools::Answer::No);
  EXPECT_EQ(answerer.seen.text, "Fel i fältet\r\n\r\nslut");
  EXPECT_EQ(answerer.seen.buttons, (std::vector<std::string>{"Ja", "Nej"}));
}

TEST(Win32Dialogs, DialogIsModalToTheActiveWindow) {
  // The brace initialiser sets cbSize and zeroes the rest.
  WNDCLASSEXW wc{sizeof(wc)};
  wc.lpfnWndProc = ::DefWindowProcW;
  wc.hInstance = ::GetModuleHandleW(nullptr);
  wc.lpszClassName = L"DialogsWin32TestOwner";
  ::RegisterClassExW(&wc);
  HWND owner = ::CreateWindowExW(0, wc.lpszClassName, L"owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                                 10, 10, 200, 100, nullptr, nullptr, wc.hInstance, nullptr);
  ASSERT_NE(owner, nullptr);
  ::SetForegroundWindow(owner);
  ::SetActiveWindow(owner);
  ASSERT_EQ(::GetActiveWindow(), owner);

  Win32Dialogs dialogs;
  SeenDialog seen;
  {
    DialogAnswerer answerer("OK");
    dialogs.ShowMessage(DialogKind::Information, "x", {DialogButton::Ok}, DialogButton::Ok);
    seen = answerer.seen;
  }
  EXPECT_EQ(seen.owner, owner);
  EXPECT_TRUE(::IsWindowEnabled(owner));  // enabled again once the dialog is gone
  ::DestroyWindow(owner);
}

// Runs this thread's message loop for the given time, waking on any input or when the time is up.
// The balloon's window belongs to this thread, so its messages are handled only while this runs.
void Pump(std::chrono::milliseconds duration) {
  const auto deadline = std::chrono::steady_clock::now() + duration;
  for (auto now = std::chrono::steady_clock::now(); now < deadline;
       now = std::chrono::steady_clock::now()) {
    // Truncating to whole milliseconds may make the last wait zero, and the loop then keeps
    // checking the clock until the deadline.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(left.count()), QS_ALLINPUT);
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      ::TranslateMessage(&msg);
      ::DispatchMessageW(&msg);
    }
  }
}

TEST(Win32Dialogs, BalloonShowsAtThePointAndHidesItself) {
  Win32Dialogs dialogs;
  // No balloon window exists before the first ShowBalloon.
  EXPECT_EQ(dialogs.BalloonWindow(), nullptr);  // made on first use
  // A 400 ms hide delay: the balloon is visible after 100 ms and hidden after 900 ms.
  dialogs.ShowBalloon("Information", "Kopierat till urklipp\r", {300, 200}, 400,
                      dbtools::BalloonIcon::Information);
  HWND tip = dialogs.BalloonWindow();
  ASSERT_NE(tip, nullptr);
  EXPECT_EQ(ClassOf(tip), "tooltips_class32");
  EXPECT_TRUE(::GetWindowLongPtrW(tip, GWL_STYLE) & TTS_BALLOON);
  Pump(100ms);
  EXPECT_TRUE(::IsWindowVisible(tip));
  Pump(800ms);
  EXPECT_FALSE(::IsWindowVisible(tip));

  // The same balloon again, and a new hide delay.
  dialogs.ShowBalloon("Varning", "x", {10, 10}, 5000, dbtools::BalloonIcon::Warning);
  // The window is reused, and the 5000 ms delay keeps it up well past 600 ms.
  EXPECT_EQ(dialogs.BalloonWindow(), tip);
  Pump(600ms);
  EXPECT_TRUE(::IsWindowVisible(tip));
}

}  // namespace
}  // namespace win32

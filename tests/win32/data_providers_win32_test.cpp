/*
 * Tests the Win32 data-provider and login dialogs, and the file store and ODBC driver list behind
 * them, against real files in a per-process temporary folder. In each dialog test the test thread
 * calls ShowModal, which blocks in the dialog's message loop. A second thread plays the user: it
 * finds the dialog by caption, reads its controls, changes selections and posts clicks. The fake
 * shell, registry-backed settings and message boxes record what the form did. The main thread
 * reads those records and the user thread's findings only after join, so no locking is needed.
 */
#include "dbtools/win32/data_providers_win32.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "dbtools/data_link.h"
#include "dbtools/environment.h"
#include "dbtools/odbc_drivers.h"
#include "dbtools/win32/file_store_win32.h"
#include "dbtools/win32/files_win32.h"
#include "dbtools/win32/handles.h"
#include "dbtools/win32/wide.h"
#include "fakes/fake_messages.h"
#include "fakes/fake_registry.h"
#include "fakes/fake_shell.h"

namespace win32 {
namespace {

using namespace std::chrono_literals;

// A UTF-16 data-link file as tests write it: a section header, a comment line, then one line
// holding the whole init string as the Provider key's value.
constexpr char kUdl[] =
    "[oledb]\r\n; Everything after this line is an OLE DB initstring\r\n"
    "Provider=SQLOLEDB.1;Integrated Security=SSPI;Persist Security Info=False;"
    "Initial Catalog=Tovald;Data Source=KLINIK\\SQL\r\n";

// WM_GETTEXT returns the count copied without the terminator, so the view holds exactly the text;
// anything past 1023 characters is cut off.
std::string TextOf(HWND hwnd) {
  wchar_t text[1024] = {};
  const LRESULT length = ::SendMessageW(hwnd, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(text));
  return Narrow(std::wstring_view(text, length));
}

// This process's visible dialog with that caption, waiting up to five seconds for it.
HWND WaitForDialog(const std::string& caption) {
  // Polls rather than waits on an event, because the dialog is created on the other thread inside
  // ShowModal and gives no signal.
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (std::chrono::steady_clock::now() < deadline) {
    // EnumWindows takes a plain function pointer, so the lambda cannot capture; the caption and
    // result travel through this struct's address passed as LPARAM.
    struct Search {
      std::string caption;
      HWND found = nullptr;
    } search{caption};
    ::EnumWindows(
        [](HWND hwnd, LPARAM param) -> BOOL {
          auto* s = reinterpret_cast<Search*>(param);
          DWORD process = 0;
          ::GetWindowThreadProcessId(hwnd, &process);
          wchar_t cls[64] = {};
          ::GetClassNameW(hwnd, cls, 64);
          // Only visible top-level windows of this process with the standard dialog class "#32770"
          // count, so message boxes or other processes' windows with the same caption are skipped.
          if (process == ::GetCurrentProcessId() && ::IsWindowVisible(hwnd) &&
              std::wstring(cls) == L"#32770" && TextOf(hwnd) == s->caption) {
            s->found = hwnd;
            // Returning FALSE stops the enumeration at the first match.
            return FALSE;
          }
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    if (search.found) return search.found;
    std::this_thread::sleep_for(20ms);
  }
  // Callers treat nullptr as "no dialog" and return at once, leaving their seen values at the
  // defaults the assertions then reject.
  return nullptr;
}

// Waits until the condition holds (the form works on its own thread), up to five seconds.
bool Eventually(const std::function<bool()>& condition) {
  // The result is ignored by callers; a timed-out wait shows up later as a wrong row count or row
  // text in the assertions.
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// Row texts in list order; each row is assumed shorter than 512 characters, since LB_GETTEXT does
// no bounds check.
std::vector<std::string> ListRows(HWND list) {
  std::vector<std::string> rows;
  const LRESULT count = ::SendMessageW(list, LB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < count; ++i) {
    wchar_t text[512] = {};
    ::SendMessageW(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(text));
    rows.push_back(NarrowZ(text));
  }
  return rows;
}

// Gives LB_ERR, which is -1, when no row is selected.
int ListSelection(HWND list) { return static_cast<int>(::SendMessageW(list, LB_GETCURSEL, 0, 0)); }

// A button press as the user makes it, posted so that a box it opens does not block this thread.
void Press(HWND dialog, int id) { ::PostMessageW(::GetDlgItem(dialog, id), BM_CLICK, 0, 0); }

// Writes a byte-order mark and the text as UTF-16, replacing any existing file; it returns the
// path so a call can create the file and name it in one step.
std::string WriteUtf16(const std::string& path, const std::string& text) {
  const std::wstring wide = Wide(text);
  const UniqueHandle file(::CreateFileW(Wide(path).c_str(), GENERIC_WRITE, 0, nullptr,
                                        CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  DWORD written = 0;
  // Stored as a little-endian WORD, the mark lands on disk as the UTF-16LE signature.
  const WORD bom = 0xFEFF;
  ::WriteFile(file.get(), &bom, 2, &written, nullptr);
  ::WriteFile(file.get(), wide.data(), static_cast<DWORD>(wide.size() * 2), &written, nullptr);
  return path;
}

class DataProvidersWin32Test : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process ID in the folder name keeps concurrently running test processes apart.
    root = dbtools::GetTempFolder(files) + "data_providers_test_" +
           std::to_string(::GetCurrentProcessId()) + "\\";
    ASSERT_TRUE(store.CreateFolders(root + "Data Links\\"));
    // The environment holds the LongPath form, and the paths the fake shell records are compared
    // against this same string.
    environment.DataLinksFolder = files.LongPath(root) + "Data Links\\";
  }
  void TearDown() override {
    // Only files are deleted; RemoveDirectoryW fails on a non-empty folder, so tests that make
    // subfolders must remove them themselves, as the file-store test does.
    for (const auto& entry : files.Enumerate(environment.DataLinksFolder + "*"))
      if (!entry.isFolder) ::DeleteFileW(Wide(environment.DataLinksFolder + entry.name).c_str());
    ::RemoveDirectoryW(Wide(environment.DataLinksFolder).c_str());
    ::RemoveDirectoryW(Wide(root).c_str());
  }

  Win32Files files;
  Win32FileStore store;
  fakes::FakeShell shell;
  fakes::FakeRegistry registry;
  dbtools::SettingsStore settings{registry, [] { return std::string("C:\\Floater\\"); }};
  fakes::FakeMessages messages;
  dbtools::ToolkitEnvironment environment;
  std::string root;
};

TEST_F(DataProvidersWin32Test, FileStoreReadsCreatesAndDeletesRealFiles) {
  // A UTF-16 file with a BOM is read back as text: the Provider value is the rest of its line,
  // with the CR LF stripped.
  const std::string link = WriteUtf16(environment.DataLinksFolder + "Tovald.udl", kUdl);
  EXPECT_TRUE(store.FileExists(link));
  EXPECT_FALSE(store.FileExists(environment.DataLinksFolder));  // a folder is no file
  EXPECT_EQ(dbtools::ReadIniValue(store, link, "oledb", "Provider"),
            "SQLOLEDB.1;Integrated Security=SSPI;Persist Security Info=False;"
            "Initial Catalog=Tovald;Data Source=KLINIK\\SQL");

  // Truncates the existing link to zero bytes, which ReadBytes returns as an empty string rather
  // than nullopt.
  store.CreateEmptyFile(link);
  EXPECT_EQ(store.ReadBytes(link), std::optional<std::string>(""));
  store.RemoveFile(link);
  EXPECT_FALSE(store.FileExists(link));
  // nullopt, not an empty string, marks a missing file.
  EXPECT_FALSE(store.ReadBytes(link).has_value());
  // Removing a file that is gone, or creating one in a missing folder, throws instead of failing
  // quietly.
  EXPECT_THROW(store.RemoveFile(link), Win32Error);
  EXPECT_THROW(store.CreateEmptyFile(root + "no such folder\\x.udl"), Win32Error);

  // A non-ASCII name and three levels, all created by one call; the second call shows
  // CreateFolders succeeds when the folders already exist.
  const std::string deep = root + "Å\\b\\c\\";
  EXPECT_TRUE(store.CreateFolders(deep));
  EXPECT_TRUE(store.CreateFolders(deep));  // already there
  ::RemoveDirectoryW(Wide(root + "Å\\b\\c").c_str());
  ::RemoveDirectoryW(Wide(root + "Å\\b").c_str());
  ::RemoveDirectoryW(Wide(root + "Å").c_str());
}

TEST(OdbcDriversWin32, ListsTheDriverManagersDrivers) {
  // Under Wine the host's unixODBC answers; the list may be empty on a machine without drivers,
  // but every name in it is a real one.
  for (const std::string& driver : dbtools::InstalledOdbcDrivers()) EXPECT_FALSE(driver.empty());
}

TEST_F(DataProvidersWin32Test, TheDialogListsSelectsAndChooses) {
  WriteUtf16(environment.DataLinksFolder + "Tovald.udl", kUdl);
  WriteUtf16(environment.DataLinksFolder + "Orvena.udl", kUdl);
  // Differs in case from the real file name, yet that row is expected as the initial selection, so
  // the default is matched without regard to case.
  settings.WriteSetting("DataProvider", "DefaultDataProvider", "orvena.UDL");
  // A non-empty connection string, so the test can see choosing a row clear it.
  environment.ConnectionString = "Provider=X";
  // The fake's one queued answer confirms the delete question.
  messages.answers = {dbtools::Answer::Yes};

  struct Seen {
    std::vector<std::string> rows, rowsAfterAdd, rowsAfterDelete;
    // -2 is neither a row nor LB_ERR, so a user thread that gave up early cannot pass as "nothing
    // selected".
    int selected = -2, selectedAfterAdd = -2, selectedAfterDelete = -2;
    std::string inputCaption, inputPrompt, label;
    std::vector<std::string> buttons;
    RECT client{};
    std::string newDefault;
  } seen;

  std::thread user([&] {
    HWND dialog = WaitForDialog("DataProviders");
    if (!dialog) return;
    HWND list = ::GetDlgItem(dialog, kDataProvidersListId);
    ::GetClientRect(dialog, &seen.client);
    for (int id : {kDataProvidersAddId, kDataProvidersEditId, kDataProvidersSetDefaultId,
                   kDataProvidersDeleteId, IDOK, IDCANCEL})
      seen.buttons.push_back(TextOf(::GetDlgItem(dialog, id)));
    seen.label = TextOf(::GetDlgItem(dialog, kDataProvidersLabelId));
    // The form fills the list after the dialog appears, so the count is awaited before the rows
    // are read.
    Eventually([&] { return ::SendMessageW(list, LB_GETCOUNT, 0, 0) == 2; });
    seen.rows = ListRows(list);
    seen.selected = ListSelection(list);

    // "Välj som standard" on the other row.
    const int other = seen.selected == 0 ? 1 : 0;
    ::SendMessageW(list, LB_SETCURSEL, other, 0);
    // Posted clicks are handled asynchronously; the result is checked only through the setting
    // after join.
    Press(dialog, kDataProvidersSetDefaultId);
    // The setting is expected to hold the row text exactly as listed.
    seen.newDefault = seen.rows[other];

    // "Lägg till..." asks for a name in the input box.
    Press(dialog, kDataProvidersAddId);
    // Add opens a modal input box; the click is posted, so this thread is free to find and fill
    // it.
    if (HWND input = WaitForDialog("Ny DataProvider")) {
      seen.inputPrompt = TextOf(::GetDlgItem(input, kInputPromptId));
      ::SendMessageW(::GetDlgItem(input, kInputEditId), WM_SETTEXT, 0,
                     reinterpret_cast<LPARAM>(L"Ny klinik"));
      ::SendMessageW(::GetDlgItem(input, IDOK), BM_CLICK, 0, 0);
    }
    // Typing "Ny klinik" is expected to add a row named "Ny klinik.udl", selected, and to open the
    // shell editor on that new file (shell.executed[0]).
    Eventually([&] { return ::SendMessageW(list, LB_GETCOUNT, 0, 0) == 3; });
    seen.rowsAfterAdd = ListRows(list);
    seen.selectedAfterAdd = ListSelection(list);

    // "Radera" the selected (new) file: the question is answered Yes by the fake.
    Press(dialog, kDataProvidersDeleteId);
    // After the confirmed delete the file is gone and the list has no selection, which is LB_ERR.
    Eventually([&] { return ::SendMessageW(list, LB_GETCOUNT, 0, 0) == 2; });
    seen.rowsAfterDelete = ListRows(list);
    seen.selectedAfterDelete = ListSelection(list);

    // A double click opens the editor on the row; then OK on the "Tovald.udl" row.
    const auto tovald = std::find(seen.rowsAfterDelete.begin(), seen.rowsAfterDelete.end(),
                                  "Tovald.udl");
    ::SendMessageW(list, LB_SETCURSEL, tovald - seen.rowsAfterDelete.begin(), 0);
    ::PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(kDataProvidersListId, LBN_DBLCLK),
                   reinterpret_cast<LPARAM>(list));
    // Posted after the double click, so it is handled once the editor call returns, and OK returns
    // the selected row's name.
    Press(dialog, IDOK);
  });

  // ShowModal runs the message loop on this thread until OK or Cancel; join follows so the seen
  // fields are complete.
  TfrmDataProviders form(environment, {files, store, shell, settings, messages},
                         "DefaultDataProvider", "");
  const std::optional<std::string> chosen = form.ShowModal();
  user.join();

  EXPECT_EQ(chosen, std::optional<std::string>("Tovald.udl"));
  EXPECT_EQ(environment.ConnectionString, "");
  EXPECT_EQ(seen.client.right, 209);
  EXPECT_EQ(seen.client.bottom, 250);
  EXPECT_EQ(seen.buttons, (std::vector<std::string>{"Lägg till...", "Redigera...",
                                                    "Välj som standard", "Radera", "OK",
                                                    "Avbryt"}));
  EXPECT_EQ(seen.label, "Befintliga DataProviders");
  ASSERT_EQ(seen.rows.size(), 2u);
  EXPECT_EQ(seen.rows[seen.selected], "Orvena.udl");
  EXPECT_EQ(settings.ReadSetting("DataProvider", "DefaultDataProvider"), seen.newDefault);

  EXPECT_EQ(seen.inputPrompt, "DataProviderns namn:");
  ASSERT_EQ(seen.rowsAfterAdd.size(), 3u);
  EXPECT_EQ(seen.rowsAfterAdd[seen.selectedAfterAdd], "Ny klinik.udl");
  EXPECT_EQ(messages.questions, std::vector<std::string>{"Radera DataProvider-filen Ny klinik.udl"});
  EXPECT_EQ(seen.selectedAfterDelete, -1);
  EXPECT_FALSE(store.FileExists(environment.DataLinksFolder + "Ny klinik.udl"));

  // Only Add and the double click run the shell; setting the default and deleting do not.
  ASSERT_EQ(shell.executed.size(), 2u);
  EXPECT_EQ(shell.executed[0].file, environment.DataLinksFolder + "Ny klinik.udl");
  EXPECT_EQ(shell.executed[0].folder, environment.DataLinksFolder);
  EXPECT_EQ(shell.executed[1].file, environment.DataLinksFolder + "Tovald.udl");
}

TEST_F(DataProvidersWin32Test, CancelGivesNothingAndOkWantsARow) {
  WriteUtf16(environment.DataLinksFolder + "Tovald.udl", kUdl);
  environment.ConnectionString = "Provider=X";
  std::thread user([&] {
    HWND dialog = WaitForDialog("DataProviders");
    if (!dialog) return;
    HWND list = ::GetDlgItem(dialog, kDataProvidersListId);
    Eventually([&] { return ::SendMessageW(list, LB_GETCOUNT, 0, 0) == 1; });
    // With no row selected OK only shows the info message; the dialog stays open for the Cancel
    // that follows.
    Press(dialog, IDOK);  // no row selected: the message, and the dialog stays
    ::PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);  // as Esc gives it
  });
  TfrmDataProviders form(environment, {files, store, shell, settings, messages},
                         "DefaultDataProvider", "");
  EXPECT_EQ(form.ShowModal(), std::nullopt);
  user.join();
  EXPECT_EQ(messages.infos, std::vector<std::string>{"Välj en DataProvider först!"});
  // Cancel leaves the connection string untouched, unlike OK.
  EXPECT_EQ(environment.ConnectionString, "Provider=X");

  // ChooseDataProvider through the dialog: cancelled, the current file's bare name.
  environment.DataProviderFile = "C:\\Somewhere\\Current.udl";
  std::thread canceller([] {
    if (HWND dialog = WaitForDialog("DataProviders")) Press(dialog, IDCANCEL);
  });
  Win32DataProviderChooser chooser({files, store, shell, settings, messages}, [] {
    return std::string("Windows");
  });
  // With the chooser cancelled, the result is the file name of DataProviderFile with its folder
  // stripped.
  EXPECT_EQ(dbtools::ChooseDataProvider(environment, &chooser, "OrvenaFloater"), "Current.udl");
  canceller.join();
}

TEST_F(DataProvidersWin32Test, AnErrorOfAButtonEndsTheDialogAndReachesTheCaller) {
  WriteUtf16(environment.DataLinksFolder + "Tovald.udl", kUdl);
  // The fake shell throws with this message, so pressing Edit fails inside the dialog's command
  // handling.
  shell.executeError = "the data-link editor is missing";
  // Atomic because it is written on the user thread and read on the test thread.
  std::atomic<HWND> shown{nullptr};
  std::thread user([&] {
    HWND dialog = WaitForDialog("DataProviders");
    if (!dialog) return;
    shown = dialog;
    HWND list = ::GetDlgItem(dialog, kDataProvidersListId);
    Eventually([&] { return ::SendMessageW(list, LB_GETCOUNT, 0, 0) == 1; });
    ::SendMessageW(list, LB_SETCURSEL, 0, 0);
    Press(dialog, kDataProvidersEditId);
  });
  TfrmDataProviders form(environment, {files, store, shell, settings, messages},
                         "DefaultDataProvider", "");
  // The inner catch checks the message and rethrows, so EXPECT_THROW still sees the runtime_error
  // leave ShowModal.
  EXPECT_THROW(
      {
        try {
          form.ShowModal();
        } catch (const std::runtime_error& error) {
          EXPECT_STREQ(error.what(), "the data-link editor is missing");
          throw;
        }
      },
      std::runtime_error);
  user.join();
  ASSERT_NE(shown.load(), nullptr);
  // The failing button must also destroy the window, not just leave the modal loop.
  EXPECT_FALSE(::IsWindow(shown.load())) << "left open behind the error";
}

TEST_F(DataProvidersWin32Test, TheDefaultRowIsDrawnGreenAndTheSelectionSilver) {
  WriteUtf16(environment.DataLinksFolder + "Aaa.udl", kUdl);
  WriteUtf16(environment.DataLinksFolder + "Bbb.udl", kUdl);
  settings.WriteSetting("DataProvider", "DefaultDataProvider", "Bbb.udl");
  // Index 0 is always the default row and 1 the other, whatever the list's sort order, which bbb
  // maps to.
  struct Colours {
    int greenInRow[2] = {0, 0};
    COLORREF background[2] = {0, 0};
  } colours;
  std::thread user([&] {
    HWND dialog = WaitForDialog("DataProviders");
    if (!dialog) return;
    HWND list = ::GetDlgItem(dialog, kDataProvidersListId);
    Eventually([&] { return ::SendMessageW(list, LB_GETCOUNT, 0, 0) == 2; });
    const int bbb = ListRows(list)[0] == "Bbb.udl" ? 0 : 1;
    ::SendMessageW(list, LB_SETCURSEL, 1 - bbb, 0);  // select the other row
    ::RedrawWindow(list, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    std::this_thread::sleep_for(200ms);
    HDC dc = ::GetDC(list);
    for (int row = 0; row < 2; ++row) {
      // Rows are assumed to start at the top with fixed height kRowHeight, so row r spans
      // r*kRowHeight up to the next row.
      const int top = row * dbtools::kRowHeight;
      // One pixel past the left text area, just below the row's top edge, samples the background:
      // white for an unselected row, silver (192,192,192) for the selection.
      colours.background[row == bbb ? 0 : 1] = ::GetPixel(dc, 150, top + 1);
      // Green text pixels are counted only in the left 80 pixels, where the row's text starts.
      for (int y = top; y < top + dbtools::kRowHeight; ++y)
        for (int x = 0; x < 80; ++x)
          if (::GetPixel(dc, x, y) == RGB(0, 128, 0)) ++colours.greenInRow[row == bbb ? 0 : 1];
    }
    ::ReleaseDC(list, dc);
    Press(dialog, IDCANCEL);
  });
  TfrmDataProviders form(environment, {files, store, shell, settings, messages},
                         "DefaultDataProvider", "");
  form.ShowModal();
  user.join();
  EXPECT_GT(colours.greenInRow[0], 0) << "the default row's text";
  EXPECT_EQ(colours.greenInRow[1], 0);
  EXPECT_EQ(colours.background[0], RGB(255, 255, 255));
  EXPECT_EQ(colours.background[1], RGB(192, 192, 192));
}

TEST(TFrmLoginWin32, ShowsTheValuesAndTakesWhatWasTyped) {
  struct Seen {
    std::string caption, database, username, password;
    WCHAR passwordChar = 0;
    RECT client{};
  } seen;
  std::thread user([&] {
    HWND dialog = WaitForDialog("Database Login Quentora-Dental");
    if (!dialog) return;
    ::GetClientRect(dialog, &seen.client);
    seen.database = TextOf(::GetDlgItem(dialog, kLoginDatabaseId));
    seen.username = TextOf(::GetDlgItem(dialog, kLoginUsernameId));
    HWND password = ::GetDlgItem(dialog, kLoginPasswordId);
    seen.password = TextOf(password);
    // A non-zero password character means the edit masks its text; '*' is expected.
    seen.passwordChar = static_cast<WCHAR>(::SendMessageW(password, EM_GETPASSWORDCHAR, 0, 0));
    ::SendMessageW(::GetDlgItem(dialog, kLoginUsernameId), WM_SETTEXT, 0,
                   reinterpret_cast<LPARAM>(L"Åsa"));
    ::SendMessageW(password, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"hemligt"));
    Press(dialog, IDOK);
  });
  TFrmLogin login;
  login.Database = "C:\\Data Links\\Orvena.udl";
  login.Username = "Enter username here";
  login.Password = "Enter password here";
  // OK returns true and copies the typed username and password back into the form's fields.
  EXPECT_TRUE(login.ShowModal());
  user.join();
  EXPECT_EQ(seen.client.right, 245);
  EXPECT_EQ(seen.client.bottom, 150);
  EXPECT_EQ(seen.database, "C:\\Data Links\\Orvena.udl");
  EXPECT_EQ(seen.username, "Enter username here");
  EXPECT_EQ(seen.password, "Enter password here");
  EXPECT_EQ(seen.passwordChar, L'*');
  EXPECT_EQ(login.Username, "Åsa");
  EXPECT_EQ(login.Password, "hemligt");

  std::thread canceller([] {
    if (HWND dialog = WaitForDialog("Database Login Quentora-Dental")) Press(dialog, IDCANCEL);
  });
  // A fresh form that is cancelled returns false and keeps Database "(none)" and an empty
  // Username.
  TFrmLogin again;
  EXPECT_FALSE(again.ShowModal());
  canceller.join();
  EXPECT_EQ(again.Database, "(none)");
  EXPECT_EQ(again.Username, "");
}

}  // namespace
}  // namespace win32

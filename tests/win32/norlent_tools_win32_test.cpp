// The tools form's window under Wine: power broadcasts posted to it suspend and resume the
// application's connections; and a lost update shown through the real message dialog.
#include "dbtools/win32/norlent_tools_win32.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "dbtools/message_routines.h"
#include "dbtools/nx_ado_query.h"
#include "dbtools/query_toolkit.h"
#include "dbtools/win32/dialogs_win32.h"
#include "fakes/fake_messages.h"
#include "fakes/fake_timers.h"
#include "fakes/test_databases.h"

namespace win32 {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Drains the queue without waiting, so messages posted before the call have been handled when it
// returns.
void PumpMessages() {
  MSG message;
  while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
}

// Returns null when the SQLite engine is not available, which the callers assert against.
// Otherwise the counters table is created on the new database.
std::unique_ptr<fakes::TestDatabase> SqliteDatabase() {
  std::string unavailable;
  auto database = fakes::TestDatabase::Create(fakes::DbEngine::Sqlite, unavailable);
  if (database) database->CreateCounters();
  return database;
}

TEST(NorlentToolsWindow, PostedSuspendAndResumeDisconnectAndReconnectEveryConnection) {
  auto database = SqliteDatabase();
  ASSERT_NE(database, nullptr);
  fakes::FakeMessages messages;
  dbtools::ConnectionRegistry registry;
  dbtools::Connection database1("Database1", "TOrvenaFloaterFrm");
  dbtools::Connection lopnr("lopnrDatabase", "TOrvenaFloaterFrm");
  // Each connection is registered, opened and left inside a transaction, so the resume can be
  // checked to restore the transaction too.
  for (dbtools::Connection* connection : {&database1, &lopnr}) {
    connection->ConnectionString = database->ConnectionString();
    registry.Add(*connection);
    connection->Connect();
    connection->BeginTrans();
  }
  fakes::FakeTimers timers;
  dbtools::TfrmNorlentTools tools(messages, registry, timers);
  int callbacks = 0;
  tools.frestoredatabaseconnectioncallbackfunktion = [&](dbtools::TfrmNorlentTools&) {
    ++callbacks;
  };
  NorlentToolsWindow window(tools);
  ASSERT_NE(window.Handle(), nullptr);
  EXPECT_FALSE(::IsWindowVisible(window.Handle()));

  // Posted rather than sent, so the suspend goes through the queue as a real broadcast would;
  // PumpMessages then delivers it.
  ASSERT_TRUE(::PostMessageW(window.Handle(), WM_POWERBROADCAST, PBT_APMSUSPEND, 0));
  PumpMessages();
  for (dbtools::Connection* connection : {&database1, &lopnr}) {
    EXPECT_FALSE(connection->Connected());
    EXPECT_EQ(connection->Tag, dbtools::kTagDisconnectedBySuspend);
  }

  ASSERT_TRUE(::PostMessageW(window.Handle(), WM_POWERBROADCAST, PBT_APMRESUMESUSPEND, 0));
  PumpMessages();
  // Resuming only schedules the reconnect; the fake timer's "ResumeTimer" firing performs it.
  EXPECT_TRUE(tools.ReconnectPending());
  ASSERT_TRUE(timers.Fire("ResumeTimer"));
  for (dbtools::Connection* connection : {&database1, &lopnr}) {
    EXPECT_TRUE(connection->Connected());
    EXPECT_TRUE(connection->InTransaction());
  }
  EXPECT_EQ(callbacks, 1);
  EXPECT_THAT(messages.notices,
              ElementsAre("Programmet har återanslutit 2 anslutningar till databasen. "
                          "Kontrollera att ingen data förlorats."));

  // The answer to the broadcast, as the system expects it.
  EXPECT_EQ(::SendMessageW(window.Handle(), WM_POWERBROADCAST, PBT_APMPOWERSTATUSCHANGE, 0), TRUE);
}

TEST(NorlentToolsWindow, AFailedReconnectEndsTheMessageLoopWithExitCode1) {
  fakes::FakeMessages messages;
  dbtools::ConnectionRegistry registry;
  dbtools::Connection q9("Q9Database", "TOrvenaFloaterFrm");
  // Tagged as disconnected by a suspend, so the resume tries to reconnect it, and the driver named
  // in its connection string cannot be found.
  q9.Tag = dbtools::kTagDisconnectedBySuspend;
  q9.ConnectionString = "Driver={No Such Floater Driver};";
  registry.Add(q9);
  // The queued Yes answers the question asked after the first failed attempt, which leads to a
  // second attempt.
  messages.answers = {dbtools::Answer::Yes};
  fakes::FakeTimers timers;
  dbtools::TfrmNorlentTools tools(messages, registry, timers);
  NorlentToolsWindow window(tools);
  LRESULT result = 0;
  // The resume itself must not throw and answers TRUE; the failing reconnect happens only when the
  // timer fires.
  EXPECT_NO_THROW(result = ::SendMessageW(window.Handle(), WM_POWERBROADCAST,
                                          PBT_APMRESUMESUSPEND, 0));
  EXPECT_EQ(result, TRUE);

  // Yes to the question, and the second attempt fails too: the application is to end.
  ASSERT_TRUE(timers.Fire("ResumeTimer"));
  ASSERT_EQ(messages.notices.size(), 1u);
  EXPECT_THAT(messages.notices[0], HasSubstr("Programmet avslutas."));
  // The end comes through the message loop, which returns the exit code.
  MSG message{};
  ASSERT_TRUE(::PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
  // The exit code travels in the WM_QUIT message's wParam.
  EXPECT_EQ(message.wParam, 1u);
}

std::string TextOf(HWND hwnd) {
  wchar_t text[2048] = {};
  // WM_GETTEXT returns the number of characters copied, which sets the length of the view; text
  // longer than the 2048-character buffer is cut short.
  const LRESULT length = ::SendMessageW(hwnd, WM_GETTEXT, 2048, reinterpret_cast<LPARAM>(text));
  return Narrow(std::wstring_view(text, static_cast<size_t>(length)));
}

// Returns the first visible top-level window of this process whose class is "#32770", the system
// dialog class that message boxes use, or nullptr if there is none.
HWND FindOwnDialog() {
  HWND found = nullptr;
  ::EnumWindows(
      [](HWND hwnd, LPARAM param) -> BOOL {
        DWORD process = 0;
        ::GetWindowThreadProcessId(hwnd, &process);
        wchar_t cls[16] = {};
        ::GetClassNameW(hwnd, cls, 16);
        if (process != ::GetCurrentProcessId() || !::IsWindowVisible(hwnd) ||
            std::wstring(cls) != L"#32770")
          return TRUE;
        *reinterpret_cast<HWND*>(param) = hwnd;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

// Reads the texts of this process's next dialog on a second thread and presses its OK.
class DialogReader {
 public:
  // texts is declared before thread_, and members are initialised in declaration order, so the
  // reference is set before the thread starts running Run.
  explicit DialogReader(std::string& texts) : texts(texts), thread_([this] { Run(); }) {}
  // Joining keeps the object alive until the reader has finished with the dialog.
  ~DialogReader() { thread_.join(); }

 private:
  std::string& texts;

  void Run() {
    HWND dialog = nullptr;
    // Polls for up to 500 × 20 ms = 10 s; if no dialog appears, it gives up and records nothing.
    for (int i = 0; i < 500 && !(dialog = FindOwnDialog()); ++i) std::this_thread::sleep_for(20ms);
    if (!dialog) return;
    std::vector<HWND> children;
    ::EnumChildWindows(
        dialog,
        [](HWND hwnd, LPARAM list) -> BOOL {
          reinterpret_cast<std::vector<HWND>*>(list)->push_back(hwnd);
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&children));
    HWND ok = nullptr;
    for (HWND child : children) {
      const std::string text = TextOf(child);
      texts += text + "\n";
      if (text == "OK") ok = child;
    }
    // Pressing OK ends the modal dialog on the other thread; when there is no OK button,
    // cancelling the dialog ends it instead.
    if (ok)
      ::SendMessageW(ok, BM_CLICK, 0, 0);
    else
      ::PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
  }
  std::thread thread_;
};

TEST(NorlentToolsWindow, LostUpdateIsExplainedInTheMessageDialog) {
  auto database = SqliteDatabase();
  ASSERT_NE(database, nullptr);
  database->Exec("INSERT INTO FIELDCOUNTERS VALUES ('Kunder', 'patientnr', 41)");
  dbtools::Connection first, second;
  dbtools::TNxAdoQuery firstQuery, secondQuery;
  // Both connections open the same table, so each query holds the row as it was before either
  // edit.
  for (auto [connection, query] :
       {std::pair{&first, &firstQuery}, std::pair{&second, &secondQuery}}) {
    connection->ConnectionString = database->ConnectionString();
    connection->Connect();
    query->SetConnection(connection);
    query->SQL.SetText("SELECT * FROM FIELDCOUNTERS");
    query->Open();
  }
  first.BeginTrans();
  firstQuery.Edit();
  firstQuery.FieldByName("COUNTER").SetInteger(42);
  firstQuery.Post();
  // The first connection's committed change means the second query's copy of the row no longer
  // matches what is stored.
  first.CommitTrans();

  Win32Dialogs dialogs;
  dbtools::MessageRoutines messages(dialogs);
  secondQuery.Edit();
  secondQuery.FieldByName("COUNTER").SetInteger(42);
  std::string shown;
  try {
    // The second Post finds no row matching its stale copy and raises DatabaseError with
    // kRowNotFound.
    secondQuery.Post();
  } catch (const dbtools::DatabaseError& error) {
    EXPECT_EQ(std::string(error.what()), dbtools::kRowNotFound);
    // The reader must exist before ShowError, because the modal dialog blocks this thread until
    // the reader presses OK. Its destructor then joins at the end of the catch block.
    DialogReader reader(shown);
    messages.ShowError(std::string("Det gick inte att spara värdet!\r\r") + error.what());
  }
  EXPECT_THAT(shown, HasSubstr("Det gick inte att spara värdet!"));
  EXPECT_THAT(shown, HasSubstr("Uppgifterna kan ha ändrats av en annan användare."));
  // The dialog must carry the explanation, not the driver's own "Row cannot be located" wording.
  EXPECT_THAT(shown, ::testing::Not(HasSubstr("Row cannot be located")));
}

}  // namespace
}  // namespace win32

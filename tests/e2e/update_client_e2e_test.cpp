// The update client over a real socket against the scripted update server, under Wine: its
// window messages, timers and files are real; what it shows and starts is recorded.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "app/program_key.h"
#include "dbtools/win32/files_win32.h"
#include "dbtools/win32/version_win32.h"
#include "dbtools/win32/wide.h"
#include "e2e/update_server_process.h"
#include "fakes/fake_desktop.h"
#include "fakes/fake_messages.h"
#include "fakes/fake_progress_host.h"
#include "fakes/fake_shell.h"
#include "fakes/fake_status_window.h"
#include "update/update_program.h"
#include "update/win32/update_window.h"

namespace e2e {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

const std::string kVersionRule =
    "on GETNEWVERSION send \\xA4RETNEWVERSION:4.10.3.0:RETNEWVERSION\\xA4\n";
// With this reply the client goes on to ask GETNEWVERSION; the test at
// OlderServersTakeTheFolderCheck shows that an unknown-command or unparsable reply instead ends
// the exchange after this one request.
const std::string kServerVersionRule =
    "on GETSERVERVERSION send \\xA4RETSERVERVERSION:4.10.0.0:RETSERVERVERSION\\xA4\n";

// Records what is started, and answers file tests from the real disk.
class RecordingShell : public fakes::FakeShell {
 public:
  // Only a regular file counts: a missing path or a directory gives false, so the client sees the
  // files that the real Win32UpdateFiles write into the temporary folders.
  bool FileExists(const std::string& path) override {
    const DWORD attributes = ::GetFileAttributesW(win32::Wide(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
  }
};

// Each test gets fresh program, suite and work folders and a copy of the built floater.exe as the
// running program; files and versions are the real Win32 ports, while messages, desktop, status
// and progress host are fakes that only record.
class UpdateClientE2e : public ::testing::Test {
 protected:
  // The cipher uses the program's key, the same one Packed enciphers with, so the client can
  // decipher what the scripted server sends.
  UpdateClientE2e() : cipher(app::Key()) {
    programFile = program.Path() + "floater.exe";
    // The client compares the server's version with this copy's version resource, so it must be
    // the real built program and not an empty file.
    WriteBytes(programFile, ReadBytes(BuildPath("src/floater.exe")));
    host.suiteDataFolder = suite.Path();
    host.programFolder = program.Path();
  }

  // The newer floater as the server sends it.
  std::string PackedNext() { return Packed("tests/floater_next.exe"); }
  // A program of the build packed as the server sends it.
  std::string Packed(const std::string& program) {
    // The payload lands in the work folder as the program's file name plus .bin, e.g.
    // tests/floater_next.exe gives floater_next.exe.bin.
    const std::string payload = work.Path() + FileNameOf(program) + ".bin";
    WriteBytes(payload, update::EncipherPayload(cipher, ReadBytes(BuildPath(program))));
    return payload;
  }
  static std::string FileNameOf(const std::string& path) {
    // With no slash find_last_of gives npos, and npos + 1 wraps to 0, so the whole string is
    // returned; "a/b.exe" gives "b.exe".
    return path.substr(path.find_last_of('/') + 1);
  }
  // The names in a folder.
  static std::vector<std::string> FilesIn(const std::string& folder) {
    std::vector<std::string> names;
    // The "*" pattern lists every entry; dropping "." and ".." makes an empty folder give an empty
    // vector, which the fault tests compare with IsEmpty.
    for (const dbtools::DirEntry& entry : win32::Win32Files().Enumerate(folder + "*"))
      if (entry.name != "." && entry.name != "..") names.push_back(entry.name);
    return names;
  }

  // The client is destroyed before the window because it is given *updateWindow as its sockets,
  // timers and loop; replacing server ends the previous scripted server. The result is what
  // NxCheckForNewExeFile returns: 1 in the test that saves and starts a newer program, 3 in every
  // other test here.
  int Check(const std::string& script, std::string path = "") {
    client.reset();
    updateWindow.reset();
    server = std::make_unique<UpdateServerProcess>(script);
    updateWindow = std::make_unique<win32::UpdateWindow>();
    client = std::make_unique<update::TfrmUpdateProgram>(update::UpdatePorts{
        .sockets = *updateWindow,
        .timers = *updateWindow,
        .loop = *updateWindow,
        .files = files,
        .shell = shell,
        .versions = versions,
        .messages = messages,
        .progress = progress,
        .cipher = cipher,
        .modulePath = programFile,
        .parameters = {"19121212-1212"},
        .programFolder = [this] { return program.Path(); },
        .suiteDataFolder = [this] { return suite.Path(); },
        .tempFolder = [this] { return work.Path(); },
        .workstationName = [] { return std::string("WS1"); },
        .readServerRow =
            [this] { return std::optional(update::ServerEndpoint{rowHost, server->Port()}); },
        .writeServerRow = [](const update::ServerEndpoint&) {},
        .inputBox = [](const std::string&, const std::string&, const std::string& v) { return v; },
        .exitProcess = [this](int code) { exits.push_back(code); },
        .programNumber = 0});
    // The progress display's request to refresh its application goes back through the same client
    // and server, with a modifiable copy of the file name.
    progress.fetchNewestProgressApp = [this](const std::string& file) {
      std::string p = file;
      client->NxCheckForNewExeFile(p);
    };
    // An empty path makes the client check its own module, programFile.
    return client->NxCheckForNewExeFile(path);
  }

  // Each folder is a separate temporary folder with its own prefix, so the suite folder can be
  // checked for files left behind independently of the program and work folders.
  TempFolder program{"upd_program_"}, suite{"upd_suite_"}, work{"upd_work_"};
  std::string programFile;
  win32::Win32UpdateFiles files;
  win32::Win32VersionResource versions;
  RecordingShell shell;
  fakes::FakeMessages messages;
  fakes::FakeDesktop desktop;
  fakes::FakeStatusWindow status;
  fakes::FakeProgressHost host;
  // Built from the recording fakes and the real version reader; its fetchNewestProgressApp hook is
  // set in Check once a client exists.
  dbtools::ProgressDisplay progress{desktop, shell, versions, status, host};
  dbtools::CredentialCipher cipher;
  // Exit codes are collected here in place of ending the test process.
  std::vector<int> exits;
  // EmptyHostIsNeverConnectedTo clears this before Check reads the server row.
  std::string rowHost = "127.0.0.1";
  std::unique_ptr<UpdateServerProcess> server;
  std::unique_ptr<win32::UpdateWindow> updateWindow;
  std::unique_ptr<update::TfrmUpdateProgram> client;
};

TEST_F(UpdateClientE2e, NewerVersionInManyReadsIsSavedAndStartedFromTheSuiteFolder) {
  const std::string payload = PackedNext();
  // A newer version and then the file: the result 1 means the file was saved and started.
  EXPECT_EQ(Check(kServerVersionRule + kVersionRule + "on GETNEWCLIENT file " + payload + " 4096\n"),
            1);
  EXPECT_EQ(ReadBytes(suite.Path() + "floater.exe"), ReadBytes(BuildPath("tests/floater_next.exe")));
  ASSERT_EQ(shell.executed.size(), 1u);
  EXPECT_EQ(shell.executed[0].file, suite.Path() + "floater.exe");
  // Each original parameter is quoted and preceded by a space, and "RESTARTING=1" is added the
  // same way.
  EXPECT_EQ(shell.executed[0].parameters, " \"19121212-1212\" \"RESTARTING=1\"");
  // The new file lies in the suite folder, yet it is started with the program folder as its
  // working folder.
  EXPECT_EQ(shell.executed[0].folder, program.Path());
  // Three requests in this order, each carrying the workstation name WS1 and program number 0.
  EXPECT_THAT(server->Requests(),
              ElementsAre("~GETSERVERVERSION:WS1:0:GETSERVERVERSION~",
                          "~GETNEWVERSION:floater.exe:WS1:0:GETNEWVERSION~",
                          "~GETNEWCLIENT:floater.exe:WS1:0:GETNEWCLIENT~"));
  EXPECT_THAT(messages.notices, IsEmpty());
  EXPECT_THAT(messages.infos, IsEmpty());
}

TEST_F(UpdateClientE2e, ServerFetchingThenReadyIsAskedAgain) {
  EXPECT_EQ(Check(kServerVersionRule +
                  "on GETNEWVERSION send ERROR:-210 Servern hämtar; pause 300; send ERROR:-212 Klar\n"
                  "on GETNEWVERSION send \\xA4RETNEWVERSION:4.10.2.0:RETNEWVERSION\\xA4\n"),
            3);
  // One server-version request plus two version requests.
  EXPECT_EQ(server->Requests().size(), 3u);
  EXPECT_THAT(shell.executed, IsEmpty());
}

TEST_F(UpdateClientE2e, OlderServersTakeTheFolderCheck) {
  // Both an unknown-command reply and a version that is not a number lead to the folder check: one
  // request, no info box, result 3.
  for (const std::string reply : {"Invalid input!", "\\xA4RETSERVERVERSION:okänd:RETSERVERVERSION\\xA4"}) {
    SCOPED_TRACE(reply);
    EXPECT_EQ(Check("on GETSERVERVERSION send " + reply + "\n" + kVersionRule), 3);
    EXPECT_EQ(server->Requests().size(), 1u);
    EXPECT_THAT(messages.infos, IsEmpty());
  }
}

TEST_F(UpdateClientE2e, SilentServerEndsAfterFiveSecondsWithTheMessage) {
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Check(kServerVersionRule + "on GETNEWVERSION silent\n"), 3);
  // 4900 ms rather than 5000 leaves room for timer granularity while still proving the check
  // waited for its time-out.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(4900));
  EXPECT_THAT(messages.infos,
              ElementsAre("Fick ingen kontakt med uppdateringsservern inom 5 sekunder!"));
  EXPECT_THAT(messages.notices,
              ElementsAre("Det gick inte kontrollera senaste verionen av floater.exe mot servern!"));
}

// The payload fails to decipher: no download result comes, the 30-second time-out ends the check.
TEST_F(UpdateClientE2e, PayloadNotWholeBlocksEndsAtTheThirtySecondTimeOut) {
  // 13 bytes is not a multiple of 8, so the payload cannot be deciphered.
  WriteBytes(work.Path() + "bad.bin", std::string(13, 'x'));
  EXPECT_EQ(Check(kServerVersionRule + kVersionRule + "on GETNEWCLIENT file " + work.Path() +
                  "bad.bin\n"),
            3);
  // The read error comes first; only its text is checked, not the second notice's.
  ASSERT_EQ(messages.notices.size(), 2u);
  EXPECT_EQ(messages.notices[0], "Error in UpdateSocketRead!\r\rInvalid file format");
  EXPECT_THAT(messages.infos,
              ElementsAre("Fick ingen kontakt med uppdateringsservern inom 30 sekunder!"));
  EXPECT_FALSE(files.FileExists(suite.Path() + "floater.exe"));
}

TEST_F(UpdateClientE2e, ProgressApplicationIsRefreshedThroughTheSameClient) {
  const std::string app = BuildPath("tests/fake_progress_app.exe");
  WriteBytes(work.Path() + "app.bin", update::EncipherPayload(cipher, ReadBytes(app)));
  EXPECT_EQ(Check(kServerVersionRule +
                  "on GETNEWVERSION:floater.exe send \\xA4RETNEWVERSION:4.10.2.0:RETNEWVERSION\\xA4\n"
                  "on GETNEWVERSION:NX_ProgressApp.exe send \\xA4RETNEWVERSION:4.1.0.5:RETNEWVERSION\\xA4\n"
                  "on GETNEWCLIENT:NX_ProgressApp.exe file " + work.Path() + "app.bin 8192\n"),
            3);
  // ShowProgress triggers fetchNewestProgressApp, which runs the client's check against the same
  // server for the progress application.
  progress.ShowProgress("Sparar", "Sparar journalen...", 0);
  const std::string installed = suite.Path() + "NX_ProgressApp.exe";
  EXPECT_EQ(progress.ProgressAppFile, installed);
  EXPECT_EQ(ReadBytes(installed), ReadBytes(app));
  EXPECT_EQ(server->Requests().back(), "~GETNEWCLIENT:NX_ProgressApp.exe:WS1:0:GETNEWCLIENT~");
  // The fake shell records the installed application as the process that was started.
  EXPECT_THAT(shell.processes, ElementsAre(HasSubstr(installed)));
}


// Whatever the server does wrong, the installed program stays as it was, nothing is started,
// nothing partial is left in the suite folder, and the check ends at once, once, with the reason.
TEST_F(UpdateClientE2e, ServerFaultsLeaveTheProgramAsItWas) {
  // The rules follow the common server-version rule; reason is the part of the notice that tells
  // each fault apart.
  struct Case {
    const char* name;
    std::string rules;
    const char* reason;
  } cases[] = {
      {"file cut by the server",
       kVersionRule + "on GETNEWCLIENT filecut " + PackedNext() + " 60000; close\n",
       "Anslutningen till uppdateringsservern bröts innan hela filen hade kommit."},
      {"file without the announced version",
       kVersionRule + "on GETNEWCLIENT file " + Packed("src/floater.exe") + " 4096\n",
       "Den mottagna filen har version 4.10.2.0, inte version 4.10.3.0 som servern angav."},
      {"downgrade",
       "on GETNEWVERSION send \\xA4RETNEWVERSION:4.9.10.0:RETNEWVERSION\\xA4\n"
       "on GETNEWCLIENT file " + Packed("tests/floater_older.exe") + "\n",
       "version 4.9.10.0, som inte är nyare än den som finns (version 4.10.2.0)"},
  };
  // Compared with the program file after every case.
  const std::string installed = ReadBytes(programFile);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The fixture is shared by all cases, so the recorded messages are cleared; shell.executed is
    // not, and staying empty proves no case started anything.
    messages.notices.clear();
    messages.infos.clear();
    EXPECT_EQ(Check(kServerVersionRule + c.rules), 3);
    EXPECT_EQ(server->Requests().size(), 3u);  // one file request, no more
    EXPECT_THAT(FilesIn(suite.Path()), IsEmpty());
    EXPECT_EQ(ReadBytes(programFile), installed);
    EXPECT_THAT(shell.executed, IsEmpty());
    EXPECT_THAT(messages.infos, IsEmpty());  // no time-out: it ended at once
    ASSERT_EQ(messages.notices.size(), 1u);
    // Every reason follows this common lead-in.
    EXPECT_THAT(messages.notices[0], HasSubstr("mot servern!\r\rFelet är: "));
    EXPECT_THAT(messages.notices[0], HasSubstr(c.reason));
  }
}

TEST_F(UpdateClientE2e, FileNobodyAskedForIsNotInstalled) {
  // The file is pushed in reply to the version request, before the version reply, which then
  // matches the installed 4.10.2.0.
  EXPECT_EQ(Check(kServerVersionRule + "on GETNEWVERSION file " + PackedNext() +
                  "; send \\xA4RETNEWVERSION:4.10.2.0:RETNEWVERSION\\xA4\n"),
            3);
  EXPECT_THAT(FilesIn(suite.Path()), IsEmpty());
  EXPECT_THAT(shell.executed, IsEmpty());
  EXPECT_THAT(messages.notices, IsEmpty());
}

// With an empty host the client reports the missing UPDATESERVER address as an error and the
// server gets no request.
TEST_F(UpdateClientE2e, EmptyHostIsNeverConnectedTo) {
  rowHost = "";
  EXPECT_EQ(Check(kServerVersionRule + kVersionRule), 3);
  EXPECT_THAT(server->Requests(), IsEmpty());
  EXPECT_THAT(messages.errors,
              ElementsAre(HasSubstr("Ingen adress till uppdateringsservern finns i raden "
                                    "UPDATESERVER")));
}

}  // namespace
}  // namespace e2e

/*
 * Tests the update client TfrmUpdateProgram and its free helpers against fakes for sockets,
 * timers, files, shell, version resources, messages and the progress display. The fixture plays
 * the server in Serve: it answers the server version, the offered version and file requests with
 * framed replies, and it sends the enciphered file in reads of 7 bytes. Client() builds a fresh
 * program on the fixture's state each time, and Check runs one NxCheckForNewExeFile. The tests
 * read its result: 1 where a copy was started, 2 where a new version could not be saved, and 0 or
 * 3 where nothing was started. FakeTrust stands in for the clinic's signing key when a test sets
 * trust.
 */
#include "update/update_program.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "fakes/fake_desktop.h"
#include "fakes/fake_messages.h"
#include "fakes/fake_progress_host.h"
#include "fakes/fake_shell.h"
#include "fakes/fake_status_window.h"
#include "fakes/fake_timers.h"
#include "fakes/fake_update.h"
#include "fakes/fake_version_resource.h"
#include "update/release_signature.h"

namespace update {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

const std::string kSuite = "C:\\users\\u\\AppData\\Roaming\\Norlent\\Norlent Suite\\";
const std::string kProgramFolder = "C:\\Floater\\";
const std::string kTemp = "C:\\users\\u\\Temp\\";
// The key names the same language and code page pair that SetVersion stores, so the fake finds the
// ProductVersion string.
const std::string kProductVersionKey = "\\StringFileInfo\\041d04b0\\ProductVersion";
// The client and Serve encipher with the same key, so files sent by the fake server decipher
// correctly.
const dbtools::CredentialCipher::Key kKey = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

std::string VersionReply(const std::string& version) {
  return "\xA4RETNEWVERSION:" + version + ":RETNEWVERSION\xA4";
}
std::string ServerVersionReply(const std::string& version) {
  return "\xA4RETSERVERVERSION:" + version + ":RETSERVERVERSION\xA4";
}
// The reply's bytes cut into reads of `size` bytes.
std::vector<std::string> Pieces(const std::string& reply, size_t size) {
  std::vector<std::string> out;
  for (size_t at = 0; at < reply.size(); at += size) out.push_back(reply.substr(at, size));
  return out;
}
bool Asks(const std::string& request, const char* what) {
  return request.find(what) != std::string::npos;
}

// The clinic's key, with a stand-in for the signature: a checksum of the signed message, so that
// any change of name, version or bytes shows.
class FakeTrust : public ReleaseTrust {
 public:
  bool KeySet() const override { return true; }
  bool Verifies(std::string_view fileName, std::string_view version, std::string_view fileBytes,
                std::string_view signatureFile) const override {
    // A file that does not parse, that names another release, or whose signature is not the
    // checksum of this name, version and bytes fails.
    const auto signature = ParseReleaseSignature(signatureFile);
    return signature && SignatureNames(*signature, fileName, version) &&
           signature->signature == Sign(fileName, version, fileBytes);
  }
  static std::string SignatureFile(std::string_view fileName, std::string_view version,
                                   std::string_view fileBytes) {
    return FormatReleaseSignature(
        {std::string(fileName), std::string(version), Sign(fileName, version, fileBytes)});
  }

 private:
  static std::string Sign(std::string_view fileName, std::string_view version,
                          std::string_view fileBytes) {
    // The checksum is the decimal text of a hash over the message head and the file bytes, then
    // padded with '#' (or cut) to kSignatureSize so the parser accepts its length.
    std::string sum = std::to_string(std::hash<std::string>{}(
        SignedMessageHead(fileName, version, fileBytes.size()) + std::string(fileBytes)));
    sum.resize(kSignatureSize, '#');
    return sum;
  }
};

class UpdateProgramTest : public ::testing::Test {
 protected:
  UpdateProgramTest() : cipher(kKey) {
    host.suiteDataFolder = kSuite;
    host.programFolder = kProgramFolder;
    SetVersion(kProgramFolder + "floater.exe", "4.10.2.0");
    SetReceivedVersion("4.10.3.0");
    files.files[kProgramFolder + "floater.exe"] = "MZold";
    network.respond = [this](const std::string& request) { return Serve(request); };
  }

  void SetVersion(const std::string& path, const std::string& version) {
    // One translation pair and one ProductVersion string, looked up under kProductVersionKey.
    versions.files[path] = {{{0x041d, 0x04b0}}, {{kProductVersionKey, version}}};
  }
  // The version of the file the server sends, as read from its temporary name on disk.
  void SetReceivedVersion(const std::string& version) {
    // The client writes received files under these temporary names in the suite folder, and their
    // version is read there before they are installed.
    for (const char* name : {"floater.exe", "new_floater.exe", "NX_ProgressApp.exe"})
      SetVersion(kSuite + name + ".tmp", version);
  }
  // No file of a check is left under a temporary name.
  bool NoTemporaryFiles() const {
    return std::none_of(files.files.begin(), files.files.end(),
                        [](const auto& file) { return file.first.ends_with(".tmp"); });
  }

  // A server of version 4.0 that offers 4.10.3 and sends newFile in reads of 7 bytes.
  std::vector<std::string> Serve(const std::string& request) {
    // Serve reads only the request's command text, never the workstation or program number fields.
    if (Asks(request, "GETSERVERVERSION")) return {ServerVersionReply(serverVersion)};
    if (Asks(request, "GETNEWVERSION")) {
      // fetchReplies is used once and then cleared, so the next version question gets the offered
      // version.
      if (!fetchReplies.empty()) {
        std::vector<std::string> reads = {fetchReplies};
        fetchReplies.clear();
        return reads;
      }
      return {VersionReply(offered)};
    }
    // The signature request also contains GETNEWCLIENT, so it has to be matched before the general
    // file request.
    if (Asks(request, "GETNEWCLIENT:floater.exe.sig:"))
      return {"#DATASTART#\xA4RETNEWCLIENT:" + EncipherPayload(cipher, signatureFile) +
              ":RETNEWCLIENT\xA4#DATAEND#"};
    if (Asks(request, "GETNEWCLIENT")) {
      // The reply is built once and then reused, so a test may set fileReply beforehand to send
      // other bytes.
      if (fileReply.empty())
        fileReply = "#DATASTART#\xA4RETNEWCLIENT:" + EncipherPayload(cipher, newFile) +
                    ":RETNEWCLIENT\xA4#DATAEND#\r\n";
      // The 1008-byte file enciphers to 1016 bytes; with 50 bytes of framing that is 1066 bytes,
      // sent as 153 reads.
      return Pieces(fileReply, 7);
    }
    // Any other request gets no reads at all.
    return {};
  }

  TfrmUpdateProgram& Client(std::string modulePath = kProgramFolder + "floater.exe") {
    client.reset();  // its timers go with it
    // The lambdas capture the fixture, which outlives the client because client is destroyed in
    // the fixture's destructor before the state it reads.
    client = std::make_unique<TfrmUpdateProgram>(UpdatePorts{
        .sockets = network,
        .timers = timers,
        .loop = network,
        .files = files,
        .shell = shell,
        .versions = versions,
        .messages = messages,
        .progress = progress,
        .cipher = cipher,
        .modulePath = modulePath,
        .parameters = parameters,
        .programFolder = [] { return kProgramFolder; },
        .suiteDataFolder = [this] { return suiteFolder; },
        .tempFolder = [] { return kTemp; },
        .workstationName = [] { return std::string("WS1"); },
        .machineSetting = [this](const std::string& name) { return machine[name]; },
        .readUserSetting = [this](const std::string& name) { return user[name]; },
        .writeUserSetting = [this](const std::string& name,
                                   const std::string& value) { user[name] = value; },
        .wallClock = [this] { return now; },
        .readServerRow = [this] { return serverRow; },
        .writeServerRow = [this](const ServerEndpoint& e) { written.push_back(e); },
        .inputBox = [this](const std::string&, const std::string& prompt, const std::string& value) {
          // Each prompt is recorded together with its offered value, so tests can check the
          // default shown.
          prompts.push_back(prompt + "|" + value);
          // With no queued answers the input box returns the offered value, as if the user
          // accepted it.
          if (answers.empty()) return value;
          std::string answer = answers.front();
          answers.erase(answers.begin());
          return answer;
        },
        .exitProcess = [this](int code) { exits.push_back(code); },
        .programNumber = 0,
        .trust = trust});
    return *client;
  }

  // The path is passed by value, so anything the check writes back into it is lost; tests that
  // need it call NxCheckForNewExeFile directly.
  int Check(std::string path = "") { return Client().NxCheckForNewExeFile(path); }

  fakes::FakeTimers timers;
  // network is declared after timers, which it is built on.
  fakes::FakeUpdateNetwork network{timers};
  fakes::FakeUpdateFiles files;
  fakes::FakeShell shell;
  fakes::FakeVersionResource versions;
  fakes::FakeMessages messages;
  fakes::FakeDesktop desktop;
  fakes::FakeStatusWindow status;
  fakes::FakeProgressHost host;
  // progress takes the fakes declared above it, so they are built before it.
  dbtools::ProgressDisplay progress{desktop, shell, versions, status, host};
  dbtools::CredentialCipher cipher;
  std::vector<std::string> parameters;
  std::string suiteFolder = kSuite;
  std::map<std::string, std::string> machine, user;
  // 1,800,000,000 seconds after the epoch; the download time the client saves is this number.
  std::chrono::system_clock::time_point now{std::chrono::seconds(1'800'000'000)};
  // The default row has a numeric address and a port, so the client connects without asking
  // anything.
  std::optional<ServerEndpoint> serverRow = ServerEndpoint{"127.0.0.1", 1108};
  std::vector<ServerEndpoint> written;
  std::vector<std::string> prompts, answers;
  std::vector<int> exits;
  std::string serverVersion = "4.0.0.0";
  std::string offered = "4.10.3.0";
  std::string fetchReplies;  // replaces the first current-version reply when set
  // The file begins with "MZ" as a program does and is 5 + 1000 + 3 = 1008 bytes long.
  std::string newFile = std::string("MZ\x90\0\3", 5) + std::string(1000, 'x') + "end";
  std::string fileReply;     // replaces the file reply when set
  std::unique_ptr<TfrmUpdateProgram> client;
  FakeTrust clinicKey;
  const ReleaseTrust* trust = nullptr;  // no key: whatever the server sends
  std::string signatureFile;            // the server's floater.exe.sig
};

TEST(UpdateHelpersTest, VersionNumbers) {
  EXPECT_EQ(VersionTextNumber("4.10.2.0"), 41020);
  EXPECT_EQ(VersionTextNumber("4.9.10.0"), 49100);  // more digits count as newer
  EXPECT_EQ(VersionTextNumber(" 1.26.0 "), 1260);
  // A part that is not digits, empty text, or too many digits gives no number.
  EXPECT_EQ(VersionTextNumber("4.10.x"), std::nullopt);
  EXPECT_EQ(VersionTextNumber(""), std::nullopt);
  EXPECT_EQ(VersionTextNumber("99999999999"), std::nullopt);
  // The date takes the high 16 bits and the time the low 16, with the seconds halved: 58 seconds
  // are stored as 29.
  EXPECT_EQ(PackDosDateTime(2026, 12, 13, 10, 30, 58), (0x5D8Du << 16) | 0x53DDu);
}

TEST(UpdateHelpersTest, RestartArgumentsAndScript) {
  // Each parameter is quoted after a blank, and "RESTARTING=1" is always added last.
  EXPECT_EQ(RestartArguments({}), " \"RESTARTING=1\"");
  EXPECT_EQ(RestartArguments({"A"}), " \"A\" \"RESTARTING=1\"");
  // Nothing the command interpreter would act on reaches the script.
  // Nothing the command interpreter would act on reaches the script, nor a line break.
  EXPECT_EQ(ScriptRestartArguments({"19121212-1212", "x&calc", "50%", "a\"b", "c|d", "<e>", "f^",
                                    "x\r\ncalc", "y\ncalc", "tab\there"}),
            " \"19121212-1212\" \"RESTARTING=1\"");
  struct Case {
    const char* name;
    // The script waits, goes into the suite folder, replaces the old file by the new_ one, and
    // starts it from the program folder, whose trailing backslash is dropped.
    std::string file, suite, program, script;
  } cases[] = {
      {"local folders", "floater.exe", "C:\\Users\\Åsa\\Suite\\", "C:\\Program\\",
       "@echo off\r\n"
       "PING 127.0.0.1 -n 4 >NUL\r\n"
       "pushd \"C:\\Users\\\x8F" "sa\\Suite\\\"\r\n"
       "erase floater.exe\r\n"
       "ren \"new_floater.exe\" \"floater.exe\"\r\n"
       "start \"\" /D \"C:\\Program\" floater.exe  \"RESTARTING=1\"\r\n"},
      // cd cannot make a share's folder current; pushd maps it to a drive.
      {"suite folder on a share", "floater.exe", "\\\\server\\users\\u\\Suite\\", "C:\\P\\",
       "@echo off\r\n"
       "PING 127.0.0.1 -n 4 >NUL\r\n"
       "pushd \"\\\\server\\users\\u\\Suite\\\"\r\n"
       "erase floater.exe\r\n"
       "ren \"new_floater.exe\" \"floater.exe\"\r\n"
       "start \"\" /D \"C:\\P\" floater.exe  \"RESTARTING=1\"\r\n"},
      {"file name with a blank", "my floater.exe", "C:\\S\\", "C:\\P\\",
       "@echo off\r\n"
       "PING 127.0.0.1 -n 4 >NUL\r\n"
       "pushd \"C:\\S\\\"\r\n"
       "erase \"my floater.exe\"\r\n"
       "ren \"new_my floater.exe\" \"my floater.exe\"\r\n"
       "start \"\" /D \"C:\\P\" \"my floater.exe\"  \"RESTARTING=1\"\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An empty refusal means a script may be written for these folders.
    EXPECT_EQ(ScriptRefusal(c.file, c.suite, c.program), "");
    EXPECT_EQ(RestartScript(c.file, c.suite, c.program, " \"RESTARTING=1\""), c.script);
  }
  // A "%" is expanded even inside quotes: no script is written for such a folder.
  EXPECT_THAT(ScriptRefusal("floater.exe", "C:\\Users\\100%\\Suite\\", "C:\\P\\"),
              HasSubstr("C:\\Users\\100%\\Suite\\ innehåller tecknet %"));
  // A "%" in the program folder is refused just as it is in the suite folder.
  EXPECT_NE(ScriptRefusal("floater.exe", "C:\\S\\", "C:\\%TEMP%\\"), "");
}

// The currency sign is the byte A4 on the wire whatever the ANSI code page makes of text.
TEST(UpdateHelpersTest, RequestBytes) {
  EXPECT_EQ(RequestBytes("GETNEWVERSION", {"floater.exe", "Åsa-PC", "0"}),
            "\xA4GETNEWVERSION:floater.exe:\xC5sa-PC:0:GETNEWVERSION\xA4");
  EXPECT_EQ(RequestBytes("GETSERVERVERSION", {"WS1", "0"}),
            "\xA4GETSERVERVERSION:WS1:0:GETSERVERVERSION\xA4");
}

TEST(UpdateHelpersTest, VersionComparison) {
  // Missing trailing parts count as zero, while an empty version never matches another.
  EXPECT_TRUE(SameVersion("4.10.3", "4.10.3.0"));
  EXPECT_FALSE(SameVersion("4.10.3.0", "4.10.2.0"));
  EXPECT_FALSE(SameVersion("", "4.10.3.0"));
  EXPECT_TRUE(NewerVersion("4.10.3.0", "4.10.2.0"));
  // Part by part: 4.9.10 is older than 4.10.2, though its digits make a larger number.
  EXPECT_FALSE(NewerVersion("4.9.10.0", "4.10.2.0"));
  // An equal version, spelt shorter, is not newer.
  EXPECT_FALSE(NewerVersion("4.10.2", "4.10.2.0"));
}

TEST(UpdateHelpersTest, PayloadRoundTripAndBadLength) {
  const dbtools::CredentialCipher cipher(kKey);
  for (size_t n : {0u, 7u, 8u, 1001u}) {
    const std::string file(n, '\x4D');
    const std::string payload = EncipherPayload(cipher, file);
    // The payload is padded to whole 8-byte blocks with at least one byte added: 0 and 7 bytes
    // give 8, 8 gives 16, and 1001 gives 1008.
    EXPECT_EQ(payload.size(), 8 * (n / 8 + 1));
    EXPECT_EQ(DecipherPayload(cipher, payload), file);
  }
  // 15 bytes are not whole blocks, so deciphering throws.
  EXPECT_THROW(DecipherPayload(cipher, std::string(15, 'a')), std::runtime_error);
}

TEST_F(UpdateProgramTest, FileVersionFromResourceElseLastWriteTime) {
  TfrmUpdateProgram& c = Client();
  files.files["C:\\a.exe"] = "MZ";
  files.writeTimes["C:\\a.exe"] = 0x5B8D53DD;
  // A version resource gives its joined digits.
  EXPECT_EQ(c.FileVersionNumber(kProgramFolder + "floater.exe", true), 41020);
  // Without a resource the last write time is used when the flag is set; otherwise, or for a
  // missing file, the number is 1.
  EXPECT_EQ(c.FileVersionNumber("C:\\a.exe", true), 0x5B8D53DD);
  EXPECT_EQ(c.FileVersionNumber("C:\\a.exe", false), 1);
  EXPECT_EQ(c.FileVersionNumber("C:\\missing.exe", true), 1);
}

TEST_F(UpdateProgramTest, NewerVersionInManySmallReadsIsStartedFromTheSuiteFolder) {
  parameters = {"19121212-1212"};
  // The newer file is saved in the suite folder and started from there, with the program folder as
  // its working folder.
  EXPECT_EQ(Check(), 1);
  EXPECT_EQ(files.files[kSuite + "floater.exe"], newFile);
  ASSERT_EQ(shell.executed.size(), 1u);
  EXPECT_EQ(shell.executed[0].file, kSuite + "floater.exe");
  EXPECT_EQ(shell.executed[0].parameters, " \"19121212-1212\" \"RESTARTING=1\"");
  EXPECT_EQ(shell.executed[0].folder, kProgramFolder);
  // One request each: server version, offered version, then the file.
  ASSERT_EQ(network.requests.size(), 3u);
  EXPECT_EQ(network.requests[0], "\xA4GETSERVERVERSION:WS1:0:GETSERVERVERSION\xA4");
  EXPECT_EQ(network.requests[1], "\xA4GETNEWVERSION:floater.exe:WS1:0:GETNEWVERSION\xA4");
  EXPECT_EQ(network.requests[2], "\xA4GETNEWCLIENT:floater.exe:WS1:0:GETNEWCLIENT\xA4");
  // Every read of the file started a new time-out period.
  EXPECT_GT(timers.Get("UpdateTimer").starts, 100);
  EXPECT_THAT(network.expired, IsEmpty());
  EXPECT_THAT(messages.notices, IsEmpty());
  EXPECT_EQ(network.elapsed, std::chrono::milliseconds(100));  // the wait before the start
}

TEST_F(UpdateProgramTest, RunningFromTheSuiteFolderRestartsThroughTheScript) {
  // The running copy is the suite copy itself, so it cannot be overwritten while it runs.
  const std::string running = kSuite + "floater.exe";
  files.files[running] = "MZold";
  SetVersion(running, "4.10.2.0");
  parameters = {"a&b", "X"};
  std::string path;
  EXPECT_EQ(Client(running).NxCheckForNewExeFile(path), 1);
  EXPECT_EQ(path, running);
  // The new file is saved beside it as new_floater.exe, and the running file is left untouched.
  EXPECT_EQ(files.files[kSuite + "new_floater.exe"], newFile);
  EXPECT_EQ(files.files[running], "MZold");
  const std::string script = files.files[kTemp + "NX_Restart_floater.exe.bat"];
  EXPECT_THAT(script, HasSubstr("ren \"new_floater.exe\" \"floater.exe\"\r\n"));
  EXPECT_TRUE(NoTemporaryFiles());
  // "a&b" is dropped from the script's arguments and "X" is kept.
  EXPECT_THAT(script, HasSubstr("floater.exe  \"X\" \"RESTARTING=1\"\r\n"));
  ASSERT_EQ(shell.executed.size(), 1u);
  EXPECT_EQ(shell.executed[0].file, kTemp + "NX_Restart_floater.exe.bat");
  EXPECT_EQ(shell.executed[0].folder, kTemp);
  EXPECT_EQ(shell.executed[0].show, dbtools::ShowState::Hidden);
  // The script runs hidden from the temp folder and the program exits with code 0 so the script
  // can replace it.
  EXPECT_THAT(exits, ElementsAre(0));
}

TEST_F(UpdateProgramTest, ServerFetchingThenReadyAsksAgainAndDownloads) {
  fetchReplies = "ERROR: 210 Servern hämtar versionen";
  network.respond = [this](const std::string& request) {
    std::vector<std::string> reads = Serve(request);
    // requests holds two entries during the first version question, so "212 Klar" follows the 210
    // reply in the same answer; the client then asks again and receives the offered version.
    if (Asks(request, "GETNEWVERSION") && network.requests.size() == 2)
      reads.push_back("ERROR: 212 Klar");
    return reads;
  };
  EXPECT_EQ(Check(), 1);
  ASSERT_EQ(network.requests.size(), 4u);
  EXPECT_TRUE(Asks(network.requests[1], "GETNEWVERSION"));
  EXPECT_TRUE(Asks(network.requests[2], "GETNEWVERSION"));
  EXPECT_TRUE(Asks(network.requests[3], "GETNEWCLIENT"));
}

TEST_F(UpdateProgramTest, OlderServersTakeTheFolderCheck) {
  struct Case {
    const char* name;
    std::string reply;
  } cases[] = {{"invalid input", "Error: Invalid input!"},
               {"not a number", ServerVersionReply("okänd")},
               {"below 3980", ServerVersionReply("3.9.7.0")}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    network.requests.clear();
    shell.executed.clear();
    // Every request gets the same single reply, so the client never gets as far as a version or
    // file request.
    network.respond = [&](const std::string&) { return std::vector<std::string>{c.reply}; };
    files.files[kSuite + "floater.exe"] = "MZ";
    SetVersion(kSuite + "floater.exe", "4.10.3.0");
    EXPECT_EQ(Check(), 1);
    EXPECT_EQ(network.requests.size(), 1u);  // no version or file request
    ASSERT_EQ(shell.executed.size(), 1u);
    EXPECT_EQ(shell.executed[0].file, kSuite + "floater.exe");
    // The same version in the suite folder: nothing to do.
    SetVersion(kSuite + "floater.exe", "4.10.2.0");
    EXPECT_EQ(Check(), 0);
  }
}

// With the offered version equal to the installed one, the check stops after the version question
// with 3.
TEST_F(UpdateProgramTest, SameVersionOnTheServerNeedsNoDownload) {
  offered = "4.10.2.0";
  EXPECT_EQ(Check(), 3);
  EXPECT_EQ(network.requests.size(), 2u);
  EXPECT_THAT(shell.executed, IsEmpty());
}

TEST_F(UpdateProgramTest, SilenceEndsTheCheckWithItsMessage) {
  struct Case {
    const char* name;
    bool connectSilent;
    bool fileSilent;
    const char* message;
  } cases[] = {{"no connection", true, false, "inom 5 sekunder"},
               {"no file", false, true, "inom 30 sekunder"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    messages.infos.clear();
    messages.notices.clear();
    network.connectSilent = false;
    // Server version and offered version are answered; the file request gets no reads when the
    // case makes the file silent.
    network.respond = [&](const std::string& request) {
      if (Asks(request, "GETNEWCLIENT") && c.fileSilent) return std::vector<std::string>{};
      return Serve(request);
    };
    TfrmUpdateProgram& client = Client();
    // The server version is asked while the server still answers, and then the silence begins.
    client.AskUpdateServerVersion();  // asked once; then the server falls silent
    network.connectSilent = c.connectSilent;
    std::string path;
    // Each silence ends the check with result 3, one info naming its time-out, and one notice.
    EXPECT_EQ(client.NxCheckForNewExeFile(path), 3);
    ASSERT_EQ(messages.infos.size(), 1u);
    EXPECT_THAT(messages.infos[0], HasSubstr(c.message));
    EXPECT_THAT(messages.notices,
                ElementsAre("Det gick inte kontrollera senaste verionen av floater.exe mot servern!"));
  }
}

TEST_F(UpdateProgramTest, BadPayloadsAreNotInstalled) {
  struct Case {
    const char* name;
    std::string payload;
    const char* notice;
  } cases[] = {
      {"not whole blocks", std::string(13, 'a'), "Error in UpdateSocketRead!\r\rInvalid file format"},
      {"not a program", "", "Felet är: Den mottagna filen är inget Windows-program.\r"},
  };
  // Enciphered markup decodes to whole blocks, but not to a program file.
  cases[1].payload = EncipherPayload(cipher, "<html>not a program</html>");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    messages.notices.clear();
    // The suite copy is removed first, so the check below sees only what this case installed.
    files.files.erase(kSuite + "floater.exe");
    fileReply = "#DATASTART#\xA4RETNEWCLIENT:" + c.payload + ":RETNEWCLIENT\xA4#DATAEND#";
    EXPECT_EQ(Check(), 3);
    EXPECT_FALSE(files.FileExists(kSuite + "floater.exe"));
    EXPECT_THAT(shell.executed, IsEmpty());
    ASSERT_FALSE(messages.notices.empty());
    // The reason may be in the first or the last notice, so both are searched together.
    EXPECT_THAT(messages.notices.front() + messages.notices.back(), HasSubstr(c.notice));
  }
}

TEST_F(UpdateProgramTest, ServerErrorsAreCollectedOrShown) {
  struct Case {
    const char* name;
    std::string error;
    size_t notices;
    const char* last;
  } cases[] = {
      {"failure 213", "ERROR: 213 Filen saknas", 1, "Felet är: 213 Filen saknas\r"},
      {"own text", "ERROR: Licensen har g\xE5tt ut", 2,
       "Det gick inte kontrollera senaste verionen av floater.exe mot servern!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    messages.notices.clear();
    fetchReplies = c.error;
    EXPECT_EQ(Check(), 3);
    ASSERT_EQ(messages.notices.size(), c.notices);
    EXPECT_THAT(messages.notices.back(), HasSubstr(c.last));
  }
  // After the loop the first notice is the server's own text from the second case.
  EXPECT_EQ(messages.notices.front(),
            "Uppdateringsservern svarade med ett eget meddelande:\r\rLicensen har gått ut");
}

TEST_F(UpdateProgramTest, UnsavedFileGivesResultTwo) {
  // Without an installed file the installed version does not block the download, and the read-only
  // target makes saving fail.
  files.files.erase(kProgramFolder + "floater.exe");
  files.readOnly.push_back(kSuite + "NX_ProgressApp.exe");
  std::string path = kSuite + "NX_ProgressApp.exe";
  EXPECT_EQ(Client().NxCheckForNewExeFile(path), 2);
  ASSERT_EQ(messages.notices.size(), 1u);
  EXPECT_EQ(messages.notices[0],
            "Det fanns en ny version av NX_ProgressApp.exe tillgänglig. Den gick dock inte att "
            "spara ner i katalogen \r" + kSuite + "!");
}

// Starting the running copy again would restart the old version, and so at every start.
TEST_F(UpdateProgramTest, RunningFromTheSuiteFolderWithoutRoomForTheNewFileGoesOn) {
  const std::string running = kSuite + "floater.exe";
  files.files[running] = "MZold";
  SetVersion(running, "4.10.2.0");
  // The file cannot be saved, so the old copy runs on without a restart and without an exit, and
  // result 2 is given.
  files.readOnly.push_back(kSuite + "new_floater.exe");
  std::string path;
  EXPECT_EQ(Client(running).NxCheckForNewExeFile(path), 2);
  EXPECT_THAT(shell.executed, IsEmpty());
  EXPECT_THAT(exits, IsEmpty());
  ASSERT_EQ(messages.notices.size(), 1u);
  EXPECT_THAT(messages.notices[0], HasSubstr("gick dock inte att spara ner"));
}

TEST_F(UpdateProgramTest, AnotherProgramsFileIsFetchedIntoTheSuiteFolder) {
  std::string path = kSuite + "NX_ProgressApp.exe";
  // A path of another program fetches that file into the suite folder, but nothing is started and
  // the program does not exit.
  EXPECT_EQ(Client().NxCheckForNewExeFile(path), 3);
  EXPECT_EQ(files.files[kSuite + "NX_ProgressApp.exe"], newFile);
  EXPECT_THAT(shell.executed, IsEmpty());
  EXPECT_THAT(exits, IsEmpty());
}

TEST_F(UpdateProgramTest, RefusedConnectionIsReportedAndTheSocketReplaced) {
  // The connect error's code appears in the error message; the client makes a second socket and
  // sends nothing.
  network.connectError = 10061;
  EXPECT_EQ(Check(), 3);  // the folder check: no suite copy, the file is there
  ASSERT_EQ(messages.errors.size(), 1u);
  EXPECT_THAT(messages.errors[0], HasSubstr("10061"));
  EXPECT_EQ(network.socketsCreated, 2);
  EXPECT_THAT(network.requests, IsEmpty());
}

TEST_F(UpdateProgramTest, ServerEndpointFromTheRowOrAskedFor) {
  Client().SetServerEndpoint();
  // A numeric row address is set as an address; the port is taken from the row.
  EXPECT_THAT(network.endpoints, ElementsAre("address:127.0.0.1", "port:1108"));
  EXPECT_THAT(prompts, IsEmpty());

  serverRow.reset();
  // Without a row the user is asked for host and port; "abc" is not a number, so port 108 is used
  // and written back.
  answers = {"localhost", "abc"};
  network.endpoints.clear();
  client->SetServerEndpoint();
  EXPECT_THAT(network.endpoints, ElementsAre("host:localhost", "port:108"));
  ASSERT_EQ(written.size(), 1u);
  EXPECT_EQ(written[0].host, "localhost");
  EXPECT_EQ(written[0].port, 108);
  ASSERT_EQ(prompts.size(), 2u);
  // The second prompt offers 108 as the default port.
  EXPECT_THAT(prompts[1], HasSubstr("|108"));
}


// Whatever goes wrong with a received file, the installed program stays as it was, nothing is
// left under a temporary name, and the check ends once with the reason after "Felet är:".
TEST_F(UpdateProgramTest, ReceivedFileThatMustNotBeInstalledLeavesTheProgramAsItWas) {
  struct Case {
    const char* name;
    std::string announced, received;
    bool cut;
    const char* reason;
  } cases[] = {
      {"not the announced version", "4.10.3.0", "4.10.2.0", false,
       "Den mottagna filen har version 4.10.2.0, inte version 4.10.3.0 som servern angav."},
      {"no version", "4.10.3.0", "", false, "Den mottagna filen har ingen version"},
      // 4.9.10 makes the larger number, but is older than 4.10.2.
      {"older than the running one", "4.9.10.0", "4.9.10.0", false,
       "version 4.9.10.0, som inte är nyare än den som finns (version 4.10.2.0)"},
      {"cut by the server", "4.10.3.0", "4.10.3.0", true,
       "Anslutningen till uppdateringsservern bröts innan hela filen hade kommit."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    messages.notices.clear();
    network.requests.clear();
    offered = c.announced;
    // The received file's temporary name reads as this version, which can differ from the
    // announced one.
    SetReceivedVersion(c.received);
    fileReply = "#DATASTART#\xA4RETNEWCLIENT:" + EncipherPayload(cipher, newFile) +
                ":RETNEWCLIENT\xA4#DATAEND#";
    network.respond = [&](const std::string& request) {
      std::vector<std::string> reads = Serve(request);
      if (c.cut && Asks(request, "GETNEWCLIENT")) {
        // The cut keeps the first 76 of the 153 reads and then closes the connection.
        reads.resize(reads.size() / 2);
        reads.push_back(fakes::FakeUpdateNetwork::kClose);
      }
      return reads;
    };
    EXPECT_EQ(Check(), 3);
    // The file is requested once, and a refused file is not asked for again.
    EXPECT_EQ(network.requests.size(), 3u);  // one file request: no loop
    EXPECT_FALSE(files.FileExists(kSuite + "floater.exe"));
    EXPECT_TRUE(NoTemporaryFiles());
    EXPECT_EQ(files.files[kProgramFolder + "floater.exe"], "MZold");
    EXPECT_THAT(shell.executed, IsEmpty());
    ASSERT_EQ(messages.notices.size(), 1u);
    EXPECT_THAT(messages.notices[0],
                HasSubstr("Det gick inte kontrollera senaste verionen av floater.exe mot servern!"
                          "\r\rFelet är: "));
    EXPECT_THAT(messages.notices[0], HasSubstr(c.reason));
    EXPECT_THAT(network.expired, IsEmpty());  // ended at once, not by a time-out
  }
}

TEST_F(UpdateProgramTest, FileNobodyAskedForIsIgnored) {
  const std::string unasked = "#DATASTART#\xA4RETNEWCLIENT:" + EncipherPayload(cipher, newFile) +
                              ":RETNEWCLIENT\xA4#DATAEND#\r\n";
  network.respond = [&](const std::string& request) {
    std::vector<std::string> reads = Serve(request);
    // A whole file reply comes before the version answer, without having been asked for.
    if (Asks(request, "GETNEWVERSION")) reads.insert(reads.begin(), unasked);
    return reads;
  };
  offered = "4.10.2.0";
  // The offered version is the installed one, so the unasked file is dropped and no notice is
  // shown.
  EXPECT_EQ(Check(), 3);
  EXPECT_FALSE(files.FileExists(kSuite + "floater.exe"));
  EXPECT_TRUE(NoTemporaryFiles());
  EXPECT_THAT(shell.executed, IsEmpty());
  EXPECT_THAT(messages.notices, IsEmpty());
}

TEST_F(UpdateProgramTest, WithoutASuiteFolderNothingIsDownloadedOrStarted) {
  suiteFolder = "";
  files.files["floater.exe"] = "MZ";  // a relative name must never be taken for the suite copy
  SetVersion("floater.exe", "4.10.3.0");
  EXPECT_EQ(Check(), 3);
  // The version questions are answered, but nothing is fetched without a suite folder.
  EXPECT_EQ(network.requests.size(), 2u);
  EXPECT_THAT(shell.executed, IsEmpty());
  ASSERT_EQ(messages.notices.size(), 1u);
  EXPECT_THAT(messages.notices[0], HasSubstr("Mappen för programsviten är okänd"));
}

// A program that the client restarted does not fetch the same file again within a minute.
TEST_F(UpdateProgramTest, RestartedProgramDoesNotDownloadAgainAtOnce) {
  struct Case {
    const char* name;
    std::vector<std::string> parameters;
    int secondsSinceLastTry;
    bool downloads;
  } cases[] = {{"restarted just now", {"RESTARTING=1"}, 5, false},
               {"restarted a while ago", {"RESTARTING=1"}, 61, true},
               {"started by the user", {}, 5, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    network.requests.clear();
    messages.notices.clear();
    files.files.erase(kSuite + "floater.exe");
    parameters = c.parameters;
    // The last download time is stored in seconds since the epoch, the case's number of seconds
    // before now.
    user["LastDownload_floater.exe"] = std::to_string(
        std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count() -
        c.secondsSinceLastTry);
    // A restarted program that tried 5 seconds ago does not download; 61 seconds ago, or when
    // started by the user, it does, and the time of this download is stored.
    EXPECT_EQ(Check(), c.downloads ? 1 : 3);
    EXPECT_EQ(network.requests.size(), c.downloads ? 3u : 2u);
    if (c.downloads)
      EXPECT_EQ(user["LastDownload_floater.exe"], "1800000000");
    else
      EXPECT_THAT(messages.notices, ElementsAre(HasSubstr("Ingen ny nedladdning")));
  }
}

TEST_F(UpdateProgramTest, NoHostNoConnection) {
  struct Case {
    const char* name;
    std::optional<ServerEndpoint> row;
    const char* reason;
  } cases[] = {{"input box cancelled", std::nullopt, "Ingen adress till uppdateringsservern angavs."},
               {"empty host stored", ServerEndpoint{"  ", 108},
                "Ingen adress till uppdateringsservern finns i raden UPDATESERVER"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    messages.errors.clear();
    serverRow = c.row;
    // Without a host nothing is written back and no endpoint or request is made; the reason is
    // given as an error.
    EXPECT_EQ(Check(), 3);  // the folder check: the program goes on
    EXPECT_THAT(written, IsEmpty());
    EXPECT_THAT(network.endpoints, IsEmpty());
    EXPECT_THAT(network.requests, IsEmpty());
    ASSERT_EQ(messages.errors.size(), 1u);
    EXPECT_THAT(messages.errors[0], HasSubstr(c.reason));
  }
}

TEST_F(UpdateProgramTest, MachineWideSettingsOverrideTheRow) {
  serverRow = ServerEndpoint{"127.0.0.1", 0};
  Client().SetServerEndpoint();
  // A stored port of 0 is taken as 108.
  EXPECT_THAT(network.endpoints, ElementsAre("address:127.0.0.1", "port:108"));  // 0 is 108

  // The machine-wide "host:port" setting is used in place of the database row.
  machine["UpdateServer"] = "localhost:1200";
  network.endpoints.clear();
  Client().SetServerEndpoint();
  EXPECT_THAT(network.endpoints, ElementsAre("host:localhost", "port:1200"));

  // A failed connect names where the address came from.
  network.connectError = 10061;
  // With the refused connection the error names the registry setting as the address's source, and
  // then the database row once the setting is gone.
  EXPECT_EQ(Check(), 3);
  ASSERT_EQ(messages.errors.size(), 1u);
  EXPECT_THAT(messages.errors[0], HasSubstr("inställningen UpdateServer i registret"));
  machine.erase("UpdateServer");
  messages.errors.clear();
  EXPECT_EQ(Check(), 3);
  EXPECT_THAT(messages.errors, ElementsAre(HasSubstr("raden UPDATESERVER i journaldatabasens")));

  // UpdateCheck set to "0" turns the server check off, so no request is sent and result 3 is
  // given.
  machine["UpdateCheck"] = "0";
  network.requests.clear();
  network.connectError = 0;
  EXPECT_EQ(Check(), 3);
  EXPECT_THAT(network.requests, IsEmpty());
}


// The command interpreter expands "%" even inside quotes: no script, nothing installed.
TEST_F(UpdateProgramTest, SuiteFolderWithAPercentSignGetsNoRestartScript) {
  suiteFolder = "C:\\users\\100%\\Suite\\";
  const std::string running = suiteFolder + "floater.exe";
  files.files[running] = "MZold";
  SetVersion(running, "4.10.2.0");
  std::string path;
  EXPECT_EQ(Client(running).NxCheckForNewExeFile(path), 3);
  // The only two files are the installed program and the running copy: the new file is not kept
  // either.
  EXPECT_EQ(files.files.size(), 2u);  // the two programs, nothing more
  EXPECT_EQ(files.files[running], "MZold");
  EXPECT_THAT(shell.executed, IsEmpty());
  EXPECT_THAT(exits, IsEmpty());
  ASSERT_EQ(messages.notices.size(), 1u);
  EXPECT_THAT(messages.notices[0], HasSubstr("innehåller tecknet %"));
}

TEST_F(UpdateProgramTest, WithAKeyOnlyASignedProgramIsInstalled) {
  // With a key, a fourth request fetches floater.exe.sig after the file, and FakeTrust decides
  // whether the pair is installed.
  trust = &clinicKey;
  struct Case {
    const char* name;
    std::string signatureFile;
    bool installed;
  } const cases[] = {
      {"signed", FakeTrust::SignatureFile("floater.exe", "4.10.3.0", newFile), true},
      {"name in other letter case", FakeTrust::SignatureFile("FLOATER.EXE", "4.10.3.0", newFile), true},
      {"the announced version spelt shorter", FakeTrust::SignatureFile("floater.exe", "4.10.3", newFile), true},
      {"another version", FakeTrust::SignatureFile("floater.exe", "4.10.4.0", newFile), false},
      {"other bytes", FakeTrust::SignatureFile("floater.exe", "4.10.3.0", newFile + "x"), false},
      {"another file", FakeTrust::SignatureFile("tovald32.exe", "4.10.3.0", newFile), false},
      {"damaged", "floater release signature 1\r\nfile: floater.exe\r\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    files.files.erase(kSuite + "floater.exe");
    files.files.erase(kSuite + "floater.exe.sig");
    shell.executed.clear();
    messages.notices.clear();
    network.requests.clear();
    signatureFile = c.signatureFile;
    EXPECT_EQ(Check(), c.installed ? 1 : 3);
    ASSERT_EQ(network.requests.size(), 4u);
    EXPECT_EQ(network.requests[3], "\xA4GETNEWCLIENT:floater.exe.sig:WS1:0:GETNEWCLIENT\xA4");
    if (c.installed) {
      EXPECT_EQ(files.files[kSuite + "floater.exe"], newFile);
      EXPECT_EQ(files.files[kSuite + "floater.exe.sig"], c.signatureFile);
      ASSERT_EQ(shell.executed.size(), 1u);
      EXPECT_THAT(messages.notices, IsEmpty());
    } else {
      // A refused pair leaves neither the program nor its signature file in the suite folder.
      EXPECT_FALSE(files.FileExists(kSuite + "floater.exe"));
      EXPECT_FALSE(files.FileExists(kSuite + "floater.exe.sig"));
      EXPECT_THAT(shell.executed, IsEmpty());
      EXPECT_THAT(messages.notices,
                  ElementsAre("Det gick inte kontrollera senaste verionen av floater.exe mot "
                              "servern!\r\rFelet är: Den nya versionen av floater.exe är inte "
                              "signerad av kliniken och installeras inte.\r"));
    }
  }
}

TEST_F(UpdateProgramTest, WithAKeyAServerWithoutTheSignatureInstallsNothing) {
  trust = &clinicKey;
  network.respond = [this](const std::string& request) {
    // The signature request gets error 213, which reaches the notice, and the program is not
    // installed.
    if (Asks(request, ".sig:")) return std::vector<std::string>{"ERROR: 213 Filen saknas"};
    return Serve(request);
  };
  EXPECT_EQ(Check(), 3);
  EXPECT_FALSE(files.FileExists(kSuite + "floater.exe"));
  EXPECT_THAT(shell.executed, IsEmpty());
  ASSERT_EQ(messages.notices.size(), 1u);
  EXPECT_THAT(messages.notices[0], HasSubstr("213 Filen saknas"));
}

TEST_F(UpdateProgramTest, WithAKeyTheRestartScriptFindsTheSignatureBesideTheNewFile) {
  trust = &clinicKey;
  const std::string running = kSuite + "floater.exe";
  files.files[running] = "MZold";
  SetVersion(running, "4.10.2.0");
  // The signature is saved as floater.exe.sig beside new_floater.exe, so after the script's rename
  // it names the new program.
  signatureFile = FakeTrust::SignatureFile("floater.exe", "4.10.3.0", newFile);
  std::string path;
  EXPECT_EQ(Client(running).NxCheckForNewExeFile(path), 1);
  EXPECT_EQ(files.files[kSuite + "new_floater.exe"], newFile);
  EXPECT_EQ(files.files[kSuite + "floater.exe.sig"], signatureFile);
  EXPECT_THAT(exits, ElementsAre(0));
}

TEST_F(UpdateProgramTest, WithAKeyOnlyASignedSuiteCopyIsStarted) {
  trust = &clinicKey;
  const std::string copy = kSuite + "floater.exe";
  const std::string copyBytes = "MZ suite copy";
  struct Case {
    const char* name;
    std::string signatureFile;  // empty: none beside the copy
    bool started;
  } const cases[] = {
      {"signed", FakeTrust::SignatureFile("floater.exe", "4.10.3.0", copyBytes), true},
      {"unsigned", "", false},
      // Signed, but not as the version the copy claims to be.
      {"signed as another version", FakeTrust::SignatureFile("floater.exe", "4.10.4.0", copyBytes),
       false},
      {"signed for other bytes", FakeTrust::SignatureFile("floater.exe", "4.10.3.0", "MZ other"),
       false},
  };
  auto placeCopy = [&](const Case& c) {
    files.files[copy] = copyBytes;
    SetVersion(copy, "4.10.3.0");
    files.files.erase(copy + ".sig");
    // A case with an empty signatureFile leaves no signature file beside the copy.
    if (!c.signatureFile.empty()) files.files[copy + ".sig"] = c.signatureFile;
  };
  // The folder check (an older server): the copy is started, or the user is told.
  serverVersion = "3.9.7.0";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    shell.executed.clear();
    messages.notices.clear();
    placeCopy(c);
    // An unsigned copy, or one signed for another version or other bytes, is not started: the
    // result is 0 with a notice.
    EXPECT_EQ(Check(), c.started ? 1 : 0);
    EXPECT_EQ(shell.executed.size(), c.started ? 1u : 0u);
    if (!c.started) {
      EXPECT_THAT(messages.notices, ElementsAre("Den nya versionen av floater.exe i " + kSuite +
                                                " är inte signerad av kliniken och startas inte."));
    }
  }
  // The server check: a copy of the offered version is started when signed, else fetched anew.
  serverVersion = "4.0.0.0";
  signatureFile = FakeTrust::SignatureFile("floater.exe", "4.10.3.0", newFile);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("server check, ") + c.name);
    shell.executed.clear();
    network.requests.clear();
    placeCopy(c);
    EXPECT_EQ(Check(), 1);
    // A signed copy of the offered version is started after two requests; otherwise the file and
    // its signature are fetched (four requests) and the fresh download is started.
    EXPECT_EQ(network.requests.size(), c.started ? 2u : 4u);
    EXPECT_EQ(files.files[copy], c.started ? copyBytes : newFile);
    ASSERT_EQ(shell.executed.size(), 1u);
    EXPECT_EQ(shell.executed[0].file, copy);
  }
}

}  // namespace
}  // namespace update

// The real floater replaces itself: started from the suite folder with the version check on, it
// fetches the newer program from the update test server, ends, and the restart script starts the
// new one in its place.
#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>
#include <winternl.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/floater_names.h"
#include "app/program_key.h"
#include "dbtools/credentials/credential_cipher.h"
#include "dbtools/database.h"
#include "dbtools/settings_store.h"
#include "dbtools/win32/registry_win32.h"
#include "dbtools/win32/handles.h"
#include "dbtools/win32/wide.h"
#include "e2e/child_process.h"
#include "e2e/install_files.h"
#include "e2e/update_server_process.h"
#include "e2e/window_probe.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;
using ::testing::_;
using ::testing::ElementsAre;

// The folder under the user's roaming application data where the suite keeps its data;
// CreateDirectoryW makes one level at a time, so both levels are created, and failures for folders
// that already exist are ignored. The result ends with a backslash.
std::string SuiteDataFolder() {
  wchar_t appData[MAX_PATH] = {};
  ::SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, 0, appData);
  const std::string folder = win32::Narrow(appData) + "\\Norlent\\Norlent Suite\\";
  ::CreateDirectoryW(win32::Wide(win32::Narrow(appData) + "\\Norlent").c_str(), nullptr);
  ::CreateDirectoryW(win32::Wide(folder).c_str(), nullptr);
  return folder;
}

// GetTempPathW can give a short 8.3 form; the long form is returned, ending with a backslash as
// GetTempPathW gives it.
std::string TempPath() {
  wchar_t temp[MAX_PATH] = {}, longTemp[MAX_PATH] = {};
  ::GetTempPathW(MAX_PATH, temp);
  ::GetLongPathNameW(temp, longTemp, MAX_PATH);
  return win32::Narrow(longTemp);
}

// What a process was started as: its program file and its command line (read from its process
// parameters, as a task manager does).
struct ProcessInfo {
  std::string image;
  std::string commandLine;
};

// Any failure leaves the remaining fields empty: no access leaves both empty, and a failed memory
// read leaves only the image.
ProcessInfo InfoOf(DWORD processId) {
  ProcessInfo info;
  win32::ScopedHandle<win32::KernelHandleTraits> process(
      ::OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, processId));
  if (!process.valid()) return info;
  wchar_t image[MAX_PATH] = {};
  DWORD size = MAX_PATH;
  if (::QueryFullProcessImageNameW(process.get(), 0, image, &size)) info.image = win32::Narrow(image);
  using QueryProcess = LONG(WINAPI*)(HANDLE, PROCESSINFOCLASS, PVOID, ULONG, PULONG);
  const auto query = reinterpret_cast<QueryProcess>(reinterpret_cast<void*>(
      ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationProcess")));
  PROCESS_BASIC_INFORMATION basic{};
  if (!query || query(process.get(), ProcessBasicInformation, &basic, sizeof basic, nullptr) != 0)
    return info;
  // PEB.ProcessParameters, then RTL_USER_PROCESS_PARAMETERS.CommandLine (64-bit layout).
  PVOID parameters = nullptr;
  UNICODE_STRING commandLine{};
  if (!::ReadProcessMemory(process.get(), reinterpret_cast<char*>(basic.PebBaseAddress) + 0x20,
                           &parameters, sizeof parameters, nullptr) ||
      !::ReadProcessMemory(process.get(), reinterpret_cast<char*>(parameters) + 0x70, &commandLine,
                           sizeof commandLine, nullptr))
    return info;
  // UNICODE_STRING.Length counts bytes and the buffer need not end with a NUL, so the string is
  // sized from Length: 40 bytes give 20 characters.
  std::wstring text(commandLine.Length / sizeof(wchar_t), L'\0');
  if (::ReadProcessMemory(process.get(), commandLine.Buffer, text.data(), commandLine.Length, nullptr))
    info.commandLine = win32::Narrow(text);
  return info;
}

// Splits a command line as CommandLineToArgvW does, with the program as the first element; a null
// result gives an empty vector.
std::vector<std::string> ArgumentsOf(const std::string& commandLine) {
  int count = 0;
  LPWSTR* argv = ::CommandLineToArgvW(win32::Wide(commandLine).c_str(), &count);
  std::vector<std::string> arguments;
  for (int i = 0; argv && i < count; ++i) arguments.push_back(win32::Narrow(argv[i]));
  ::LocalFree(argv);
  return arguments;
}

// The product version string from one named string-table block of the version resource; a file
// without a resource or without that block gives an empty string.
std::string ProductVersionOf(const std::string& file) {
  const std::wstring name = win32::Wide(file);
  DWORD handle = 0;
  std::vector<char> data(::GetFileVersionInfoSizeW(name.c_str(), &handle));
  if (data.empty() || !::GetFileVersionInfoW(name.c_str(), 0, static_cast<DWORD>(data.size()), data.data()))
    return {};
  wchar_t* value = nullptr;
  UINT length = 0;
  if (!::VerQueryValueW(data.data(), L"\\StringFileInfo\\041d04b0\\ProductVersion",
                        reinterpret_cast<void**>(&value), &length))
    return {};
  return win32::Narrow(std::wstring(value, length ? length - 1 : 0));
}

// The processes that show a floater main window.
std::vector<DWORD> FloaterProcesses() {
  // EnumWindows visits top-level windows only, and a process with two windows of the main class is
  // listed twice.
  std::vector<DWORD> found;
  ::EnumWindows(
      [](HWND hwnd, LPARAM data) -> BOOL {
        if (ClassOf(hwnd) == app::kMainWindowClass) {
          DWORD owner = 0;
          ::GetWindowThreadProcessId(hwnd, &owner);
          reinterpret_cast<std::vector<DWORD>*>(data)->push_back(owner);
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

// A floater started from `exe` other than the one that ended; 0 when none runs yet.
DWORD RestartedFloater(DWORD ended, const std::string& exe) {
  // The comparison is exact, letter case included, and skips the process that ended.
  for (DWORD id : FloaterProcesses())
    if (id != ended && win32::Narrow(win32::Wide(InfoOf(id).image)) == exe) return id;
  return 0;
}

// The file name that a test's floater installation has.
std::string InstallFileName() { return "floater_upd_" + ProcessTag() + ".exe"; }

// A floater installation in the suite folder (or in another program folder) under a file name of
// its own, with the version check on and the update server's row pointing at the test server.
class SuiteInstall {
 public:
  // Copies the built floater under the installation's file name, makes SQLite journal and dental
  // databases from their schema files, writes a data link for each into the suite folder, and
  // points the registry settings at those links with enciphered credentials.
  explicit SuiteInstall(int serverPort, std::string programFolder = {})
      : suite_(SuiteDataFolder()),
        folder_(programFolder.empty() ? suite_ : programFolder),
        fileName_(InstallFileName()) {
    exe_ = folder_ + fileName_;
    WriteBytes(exe_, ReadBytes(BuildPath("src/floater.exe")));
    // A per-process data folder under the build's bin folder; Win32 calls get it through WinePath,
    // the ODBC string as it stands.
    dataFolder_ = std::string(FLOATER_BIN_DIR) + "/e2e_update_" + ProcessTag();
    ::CreateDirectoryW(win32::Wide(WinePath(dataFolder_)).c_str(), nullptr);
    // The counter of the 'Internet' row and the UPDATESERVER row carry the version check setting
    // and the server's port; only the journal database gets them.
    for (const char* name : {"journal", "dental"}) {
      const std::string odbc =
          "Driver=SQLite3;Database=" + dataFolder_ + "/" + name + ".db;JournalMode=WAL;";
      dbtools::Connection connection;
      connection.ConnectionString = odbc;
      connection.Connect();
      for (const std::string& sql : SchemaStatements(std::string(name) + "_sqlite.sql"))
        connection.Execute(sql);
      if (std::string(name) == "journal") {
        connection.Execute(
            "INSERT INTO FIELDCOUNTERS (TABLENAME, FIELDNAME, COUNTER) VALUES "
            "('Internet', 'AutoUppdateraTovald32', 1), ('UPDATESERVER', '127.0.0.1', " +
            std::to_string(serverPort) + ")");
      }
      WriteDataLink(suite_ + name + ".udl", odbc);
    }
    // Written after both data links exist, so the floater finds them when it starts.
    settings_.WriteSetting("DataProvider", "DefaultDataProvider", suite_ + "journal.udl");
    settings_.WriteSetting("OrvenaDatabase", "BDEAlias", suite_ + "dental.udl");
    const dbtools::CredentialCipher cipher(app::Key());
    settings_.WriteSetting("OrvenaDatabase", "Username", cipher.EncryptCredential("floater"));
    settings_.WriteSetting("OrvenaDatabase", "Password", cipher.EncryptCredential("e2e"));
  }
  // Removes the registry tree from both hives and every file an update may leave: the new_ copy,
  // the .sig file, the restart script and SQLite's -wal and -shm side files. Files that are not
  // there are skipped without error.
  ~SuiteInstall() {
    const std::wstring key =
        win32::Wide(std::string(dbtools::kSettingsRootKey) + settings_.SettingsKey());
    ::RegDeleteTreeW(HKEY_CURRENT_USER, key.c_str());
    ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, key.c_str());
    for (const std::string& file :
         {exe_, suite_ + fileName_, suite_ + fileName_ + ".sig", suite_ + "new_" + fileName_,
          suite_ + "journal.udl", suite_ + "dental.udl", ScriptPath()})
      ::DeleteFileW(win32::Wide(file).c_str());
    for (const char* name : {"journal.db", "dental.db", "journal.db-wal", "journal.db-shm",
                             "dental.db-wal", "dental.db-shm"})
      ::DeleteFileW(win32::Wide(WinePath(dataFolder_ + "/" + name)).c_str());
    ::RemoveDirectoryW(win32::Wide(WinePath(dataFolder_)).c_str());
  }

  // Sets the clinic's public key machine-wide as an administrator does, with the .reg file of
  // "floaterctl update keygen".
  void TrustKeyOf(const std::string& regFile) {
    // regedit /s imports without asking; ASSERT_EQ returns only from this method, so the test
    // carries on after a failed import.
    const ChildResult imported = RunChild("C:\\windows\\regedit.exe", {"/s", regFile});
    ASSERT_EQ(imported.exitCode, 0u) << imported.err;
  }
  const std::string& Exe() const { return exe_; }
  const std::string& Folder() const { return folder_; }
  const std::string& Suite() const { return suite_; }
  const std::string& FileName() const { return fileName_; }
  // One script per installation file name in the temporary folder, so parallel runs with different
  // tags do not share it.
  std::string ScriptPath() const { return TempPath() + "NX_Restart_" + fileName_ + ".bat"; }

 private:
  // Declared before settings_, whose lambda reads folder_ and whose constructor takes registry_.
  std::string suite_, folder_, fileName_, exe_, dataFolder_;
  win32::Win32Registry registry_;
  dbtools::SettingsStore settings_{registry_, [this] { return folder_; }};
};

// A program file packed for the server, as an administrator does it.
ChildResult Pack(const std::string& program, const std::string& package) {
  // Runs floaterctl update pack with the default key; the result carries exit code and error
  // output.
  return RunChild(BuildPath("tools/floaterctl.exe"), {"update", "pack", program, package});
}

// The server's rules that offer 4.10.3.0 of the installed program: `fileRules` answer the file
// requests. The progress application is refreshed too; this server has none newer.
std::string OfferScript(const std::string& fileRules,
                        const std::string& serverVersion = "4.10.0.0") {
  // The floater's version rule names only floater_upd_, the start every installation's file name
  // shares, so it answers whichever tag the install has; the progress application's version of 0
  // offers nothing newer.
  return "on GETSERVERVERSION send \\xA4RETSERVERVERSION:" + serverVersion +
         ":RETSERVERVERSION\\xA4\n"
         "on GETNEWVERSION:floater_upd_ send \\xA4RETNEWVERSION:4.10.3.0:RETNEWVERSION\\xA4\n" +
         fileRules +
         "on GETNEWVERSION:NX_ProgressApp.exe send \\xA4RETNEWVERSION:0:RETNEWVERSION\\xA4\n";
}

TEST(UpdateE2e, FloaterReplacesItselfWithTheNewerVersionThroughTheRestartScript) {
  // The newer program packed as an administrator does it for the server.
  TempFolder work("upd_e2e_");
  const ChildResult packed =
      Pack(BuildPath("tests/floater_next.exe"), work.Path() + "floater_next.bin");
  ASSERT_EQ(packed.exitCode, 0u) << packed.err;
  UpdateServerProcess server(
      OfferScript("on GETNEWCLIENT:floater_upd_ file " + work.Path() + "floater_next.bin 4096\n"));
  SuiteInstall install(server.Port());
  ASSERT_EQ(ProductVersionOf(install.Exe()), "4.10.2.0");

  // Started without arguments in its own folder; it should fetch the update and end by itself.
  ChildProcess old(install.Exe(), {}, install.Folder());
  if (!old.Wait(60s)) FAIL() << "the old floater did not end; its boxes: " << BoxesOf(old.ProcessId());
  EXPECT_EQ(old.ExitCode(), 0u);
  // Taken once the old process has ended, to bound how long the restart script takes.
  const auto ended = std::chrono::steady_clock::now();

  DWORD restarted = 0;
  // The failure message collects the script, whether the new_ file arrived, the current version,
  // the request count and the floaters that run.
  ASSERT_TRUE(WaitFor(
      [&] { return (restarted = RestartedFloater(old.ProcessId(), install.Exe())) != 0; }, 15s))
      << "no floater started from " << install.Exe() << "; script:\n"
      << ReadBytes(install.ScriptPath()) << "new file there: "
      << !ReadBytes(install.Folder() + "new_" + install.FileName()).empty()
      << ", version now: " << ProductVersionOf(install.Exe()) << ", requests: "
      << server.Requests().size() << ", floaters: " << [] {
           std::string all;
           for (DWORD id : FloaterProcesses())
             all += std::to_string(id) + " " + InfoOf(id).image + " [" + InfoOf(id).commandLine + "] ";
           return all;
         }();
  EXPECT_LE(std::chrono::steady_clock::now() - ended, 10s);
  const ProcessInfo info = InfoOf(restarted);
  // Exactly one argument after the program: the script adds RESTARTING=1 to the old, empty
  // argument list.
  EXPECT_THAT(ArgumentsOf(info.commandLine), ElementsAre(_, "RESTARTING=1"));
  EXPECT_EQ(ProductVersionOf(install.Exe()), "4.10.3.0");

  const std::string script = ReadBytes(install.ScriptPath());
  const std::string f = install.FileName();
  // PING -n 4 waits about three seconds before the old file is erased; /D gets the folder without
  // its trailing backslash. Two spaces come before "RESTARTING=1": one after the file name, one
  // that each parameter is written with.
  EXPECT_EQ(script, "@echo off\r\n"
                    "PING 127.0.0.1 -n 4 >NUL\r\n"
                    "pushd \"" + install.Folder() + "\"\r\n"
                    "erase " + f + "\r\n"
                    "ren \"new_" + f + "\" \"" + f + "\"\r\n"
                        "start \"\" /D \"" + install.Folder().substr(0, install.Folder().size() - 1) +
                        "\" " + f + "  \"RESTARTING=1\"\r\n");

  // The new floater asked once more and found itself current: it stays.
  EXPECT_TRUE(WaitFor([&] { return server.Requests().size() >= 7; }, 20s));
  win32::ScopedHandle<win32::KernelHandleTraits> process(
      ::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, restarted));
  ASSERT_TRUE(process.valid());
  // A zero wait that times out means the restarted floater is still running.
  EXPECT_EQ(::WaitForSingleObject(process.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT))
      << BoxesOf(restarted);
  ::TerminateProcess(process.get(), 0);
  ::WaitForSingleObject(process.get(), 5000);
}

// A release as the clinic's administrator makes it: the newer program under the installation's
// file name, signed (for its own product version unless one is given) with a key made for the
// installation, both packed for the server. Returns the .reg file that sets the public key.
std::string SignedRelease(const TempFolder& work, const std::string& programFolder,
                          const std::vector<std::string>& versionOption = {}) {
  // Copies the newer program under the installation's file name, makes a key pair for the given
  // program folder in the work folder, signs the copy, optionally with a version option, and packs
  // both the program and its .sig file for the server.
  const std::string floaterctl = BuildPath("tools/floaterctl.exe");
  const std::string release = work.Path() + InstallFileName();
  WriteBytes(release, ReadBytes(BuildPath("tests/floater_next.exe")));
  const ChildResult keys =
      RunChild(floaterctl, {"update", "keygen", work.Path(), "--program-folder", programFolder});
  EXPECT_EQ(keys.exitCode, 0u) << keys.err;
  std::vector<std::string> sign = {"update", "sign", release, "--key",
                                   work.Path() + "update_private_key.txt"};
  // An empty versionOption signs for the file's own product version.
  sign.insert(sign.end(), versionOption.begin(), versionOption.end());
  const ChildResult signed_ = RunChild(floaterctl, sign);
  EXPECT_EQ(signed_.exitCode, 0u) << signed_.err;
  for (const auto& [from, to] : {std::pair{release, work.Path() + "release.bin"},
                                 std::pair{release + ".sig", work.Path() + "release_sig.bin"}}) {
    const ChildResult packed = Pack(from, to);
    EXPECT_EQ(packed.exitCode, 0u) << packed.err;
  }
  // keygen writes this .reg file beside update_private_key.txt in the work folder.
  return work.Path() + "update_public_key.reg";
}

// The server's rules for a release of SignedRelease, offered as 4.10.3.
std::string SignedReleaseScript(const TempFolder& work, const std::string& serverVersion = "4.10.0.0") {
  // Each rule names the full file name followed by a colon, as in the request fields, so the
  // program file and the .sig file each get their own payload.
  const std::string f = InstallFileName();
  return OfferScript("on GETNEWCLIENT:" + f + ".sig: file " + work.Path() + "release_sig.bin\n"
                     "on GETNEWCLIENT:" + f + ": file " + work.Path() + "release.bin 4096\n",
                     serverVersion);
}

// The first box the process shows whose text holds `part`; empty when none came.
std::string BoxWith(DWORD processId, const std::string& part) {
  // Polls the process's boxes until one holds part or kAppearLimit passes; the whole box text is
  // returned only when it matched.
  std::string found;
  WaitFor([&] {
    found = BoxesOf(processId);
    return found.find(part) != std::string::npos;
  }, kAppearLimit);
  return found.find(part) != std::string::npos ? found : std::string();
}

TEST(UpdateE2e, ASignedReleaseReplacesTheFloaterThroughTheRestartScript) {
  TempFolder work("upd_signed_");
  // The key is made for the suite folder, where this installation lies.
  const std::string regFile = SignedRelease(work, SuiteDataFolder());
  UpdateServerProcess server(SignedReleaseScript(work));
  SuiteInstall install(server.Port());
  install.TrustKeyOf(regFile);

  ChildProcess old(install.Exe(), {}, install.Folder());
  if (!old.Wait(60s)) FAIL() << "the old floater did not end; its boxes: " << BoxesOf(old.ProcessId());
  DWORD restarted = 0;
  ASSERT_TRUE(WaitFor(
      [&] { return (restarted = RestartedFloater(old.ProcessId(), install.Exe())) != 0; }, 15s))
      << "no floater started from " << install.Exe();
  EXPECT_THAT(ArgumentsOf(InfoOf(restarted).commandLine), ElementsAre(_, "RESTARTING=1"));
  EXPECT_EQ(ProductVersionOf(install.Exe()), "4.10.3.0");
  // The signature lies beside the new program, and still verifies there.
  EXPECT_EQ(ReadBytes(install.Exe() + ".sig"), ReadBytes(work.Path() + InstallFileName() + ".sig"));
  EXPECT_FALSE(ReadBytes(install.Exe() + ".sig").empty());
  // Run in the installation's folder, verify checks the new program against its .sig with the
  // imported public key.
  const ChildResult verified = RunChild(BuildPath("tools/floaterctl.exe"),
                                        {"update", "verify", install.Exe()}, install.Folder());
  EXPECT_EQ(verified.out, "verified\n") << verified.err;
  // The fetches of both files, and the new floater's own check.
  EXPECT_TRUE(WaitFor([&] { return server.Requests().size() >= 8; }, 20s));
  win32::ScopedHandle<win32::KernelHandleTraits> process(
      ::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, restarted));
  ASSERT_TRUE(process.valid());
  ::TerminateProcess(process.get(), 0);
  ::WaitForSingleObject(process.get(), 5000);
}

TEST(UpdateE2e, AReleaseThatIsNotSignedForWhatTheServerOffersIsNotInstalled) {
  struct Case {
    const char* name;
    std::vector<std::string> versionOption;
    bool corrupt;
  } const cases[] = {{"signed as another version", {"--version", "4.10.4.0"}, false},
                     {"signature of other bytes", {}, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder work("upd_unsigned_");
    const std::string regFile = SignedRelease(work, SuiteDataFolder(), c.versionOption);
    if (c.corrupt) {
      // Another program under the same name and version: the signature does not cover it.
      std::string other = ReadBytes(BuildPath("tests/floater_next.exe"));
      // One bit in the middle is flipped: same size, name and version resource, different bytes.
      other[other.size() / 2] ^= 1;
      WriteBytes(work.Path() + "other.exe", other);
      // Overwrites the release.bin that SignedRelease packed, leaving the .sig of the original
      // bytes.
      ASSERT_EQ(Pack(work.Path() + "other.exe", work.Path() + "release.bin").exitCode, 0u);
    }
    UpdateServerProcess server(SignedReleaseScript(work));
    SuiteInstall install(server.Port());
    install.TrustKeyOf(regFile);
    const std::string before = ReadBytes(install.Exe());

    ChildProcess floater(install.Exe(), {}, install.Folder());
    const std::string box = BoxWith(floater.ProcessId(), "inte signerad av kliniken");
    EXPECT_THAT(box, ::testing::HasSubstr("Den nya versionen av " + install.FileName() +
                                          " är inte signerad av kliniken och installeras inte."))
        << StateOf(floater);
    // A refused release leaves the floater running on its old version.
    EXPECT_TRUE(floater.Running());
    floater.Kill();
    EXPECT_TRUE(ReadBytes(install.Exe()) == before) << "the installed program was changed";
    // Neither the new_ copy, nor a .sig beside the program, nor a restart script may be left.
    for (const std::string& left : {install.Suite() + "new_" + install.FileName(),
                                    install.Exe() + ".sig", install.ScriptPath()})
      EXPECT_EQ(::GetFileAttributesW(win32::Wide(left).c_str()), INVALID_FILE_ATTRIBUTES) << left;
  }
}

TEST(UpdateE2e, AnUnsignedCopyPlantedInTheSuiteFolderIsNotStarted) {
  TempFolder work("upd_planted_");
  TempFolder program("upd_program_");
  // The key is made for the separate program folder, where this installation lies.
  const std::string regFile = SignedRelease(work, program.Path());
  // An older server: only the suite folder is consulted, where a newer copy lies unsigned.
  UpdateServerProcess server(SignedReleaseScript(work, "3.9.7.0"));
  SuiteInstall install(server.Port(), program.Path());
  install.TrustKeyOf(regFile);
  // An unsigned newer copy under the installation's file name in the suite folder.
  const std::string planted = install.Suite() + install.FileName();
  WriteBytes(planted, ReadBytes(BuildPath("tests/floater_next.exe")));

  ChildProcess floater(install.Exe(), {}, install.Folder());
  const std::string box = BoxWith(floater.ProcessId(), "startas inte");
  EXPECT_THAT(box, ::testing::HasSubstr("Den nya versionen av " + install.FileName() + " i " +
                                        install.Suite() +
                                        " är inte signerad av kliniken och startas inte."))
      << StateOf(floater);
  // No floater may run from the planted path.
  for (DWORD id : FloaterProcesses())
    EXPECT_NE(win32::Narrow(win32::Wide(InfoOf(id).image)), planted);
  EXPECT_TRUE(floater.Running());
  floater.Kill();
}

TEST(UpdateE2e, FloaterCtlPacksAndUnpacksUpdatePayloads) {
  TempFolder work("upd_pack_");
  const std::string program = BuildPath("tests/floater_next.exe");
  auto run = [](const std::vector<std::string>& args) {
    return RunChild(BuildPath("tools/floaterctl.exe"), args);
  };
  // Each round trip runs once with the default key and once with a key given on the command line.
  for (const std::vector<std::string>& key : {std::vector<std::string>{},
                                              {"--key", "000102030405060708090a0b0c0d0e0f"}}) {
    std::vector<std::string> pack = {"update", "pack"}, unpack = {"update", "unpack"};
    pack.insert(pack.end(), key.begin(), key.end());
    unpack.insert(unpack.end(), key.begin(), key.end());
    pack.insert(pack.end(), {program, work.Path() + "p.bin"});
    unpack.insert(unpack.end(), {work.Path() + "p.bin", work.Path() + "back.exe"});
    ASSERT_EQ(run(pack).exitCode, 0u);
    const std::string payload = ReadBytes(work.Path() + "p.bin");
    // The payload is padded to the next multiple of 8, always by at least one byte: 1000 bytes
    // give 1008, and 1003 bytes also give 1008.
    EXPECT_EQ(payload.size(), (ReadBytes(program).size() / 8 + 1) * 8);
    ASSERT_EQ(run(unpack).exitCode, 0u);
    EXPECT_EQ(ReadBytes(work.Path() + "back.exe"), ReadBytes(program));
  }
  WriteBytes(work.Path() + "bad.bin", std::string(13, 'x'));
  const ChildResult bad = run({"update", "unpack", work.Path() + "bad.bin", work.Path() + "x.exe"});
  // 13 bytes is not a multiple of 8; unpack ends with exit code 2.
  EXPECT_EQ(bad.exitCode, 2u);
  std::string line = bad.err;
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  EXPECT_EQ(line, "floaterctl: update unpack: the payload's length (13 bytes) is not a multiple of 8");
}


// A server that announces a version its file does not have: the floater refuses the file once,
// says why, and goes on with the version it has; it neither restarts nor asks again.
TEST(UpdateE2e, FloaterRefusesAFileThatIsNotTheAnnouncedVersionOnce) {
  TempFolder work("upd_e2e_");
  const ChildResult packed = Pack(BuildPath("src/floater.exe"), work.Path() + "same.bin");
  ASSERT_EQ(packed.exitCode, 0u) << packed.err;
  UpdateServerProcess server(
      OfferScript("on GETNEWCLIENT:floater_upd_ file " + work.Path() + "same.bin 4096\n"));
  SuiteInstall install(server.Port());
  const std::string installed = ReadBytes(install.Exe());

  ChildProcess floater(install.Exe(), {}, install.Folder());
  // Felet är: starts the reason in the floater's notice.
  ASSERT_TRUE(WaitFor(
      [&] { return BoxesOf(floater.ProcessId()).find("Felet är:") != std::string::npos; },
      kAppearLimit))
      << StateOf(floater);
  EXPECT_THAT(BoxesOf(floater.ProcessId()),
              ::testing::HasSubstr("Den mottagna filen har version 4.10.2.0, inte version "
                                   "4.10.3.0 som servern angav."));
  // A loop would have asked again by now (it asked 31 times in 40 s).
  ::Sleep(3000);
  const std::vector<std::string> requests = server.Requests();
  // Exactly one file request: the refusal is not followed by another fetch.
  EXPECT_EQ(std::count_if(requests.begin(), requests.end(),
                          [](const std::string& r) {
                            return r.find("GETNEWCLIENT") != std::string::npos;
                          }),
            1)
      << ::testing::PrintToString(requests);
  // The first check's requests, with no second check.
  EXPECT_LE(requests.size(), 4u) << ::testing::PrintToString(requests);
  EXPECT_TRUE(floater.Running());
  EXPECT_EQ(ReadBytes(install.Exe()), installed);
  // ReadBytes gives empty for a missing file: no new_ copy and no restart script were written.
  EXPECT_TRUE(ReadBytes(install.Folder() + "new_" + install.FileName()).empty());
  EXPECT_TRUE(ReadBytes(install.ScriptPath()).empty());
}

}  // namespace
}  // namespace e2e

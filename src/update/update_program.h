#pragma once
// The update client: asks the update server which version of a program file is current, fetches
// a newer one and restarts the program from it. A hidden form owns the socket and the two timers;
// every wait handles window messages until a flag changes, so the program stays responsive.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dbtools/timers.h"
#include "dbtools/credentials/credential_cipher.h"
#include "dbtools/messages.h"
#include "dbtools/progress_display.h"
#include "dbtools/shell.h"
#include "dbtools/version_info.h"
#include "update/ports.h"
#include "update/release_trust.h"
#include "update/reply_reader.h"

namespace update {

inline constexpr int kDefaultServerPort = 108;
// The counters-table row of the server: FIELDNAME holds the host, COUNTER the port.
inline constexpr char kServerRowTable[] = "UPDATESERVER";
// Servers below this version cannot send files: only the suite folder is consulted then.
inline constexpr int kFirstDownloadServerVersion = 3980;
// What an older server's "Invalid input!" stands for.
inline constexpr char kInvalidInputVersion[] = "1.26.0";
inline constexpr char kRestartingArgument[] = "RESTARTING=1";

inline constexpr std::chrono::milliseconds kConnectTime{5000};
inline constexpr std::chrono::milliseconds kReplyTime{5000};
inline constexpr std::chrono::milliseconds kFetchTime{30000};
// The longest one check talks to the server, however the server trickles its bytes.
inline constexpr std::chrono::milliseconds kConversationTime{120000};
// A program restarted after a download does not download the same file again within this time.
inline constexpr std::chrono::seconds kRedownloadPause{60};

// In the update section (kUpdateSection), an administrator's machine-wide values: "UpdateServer"
// ("host:port") in place of the database row, "UpdateCheck" = "0" for no check. The user's: when
// a download of a file was last attempted ("LastDownload_" + file name).
inline constexpr char kMachineServerSetting[] = "UpdateServer";
inline constexpr char kMachineCheckSetting[] = "UpdateCheck";
inline constexpr char kLastDownloadSetting[] = "LastDownload_";

// A version text with its dots removed, as an integer; nothing when that is not a number.
std::optional<int> VersionTextNumber(std::string_view text);
// A packed DOS date and time.
std::uint32_t PackDosDateTime(int year, int month, int day, int hour, int minute, int second);

// The arguments a restarted program gets: each current one as a blank and the argument in double
// quotes, then a blank and "RESTARTING=1" in double quotes.
std::string RestartArguments(const std::vector<std::string>& parameters);
// The same for the restart script: an argument holding a character that the command interpreter
// gives meaning, or a control character (a line break would start a command line of its own), is
// left out, so nothing from outside is ever run as a command.
std::string ScriptRestartArguments(const std::vector<std::string>& parameters);
// The restart script's bytes, ready to write: its lines with CR LF, the folders and arguments in
// the OEM code page (as the command interpreter reads them), the rest in ANSI.
std::string RestartScript(const std::string& fileName, const std::string& suiteDataFolder,
                          const std::string& programFolder, const std::string& scriptArguments);
// Why the restart script cannot be written for these names (the reason, in Swedish), or empty: a
// "%" is expanded by the command interpreter even inside quotes.
std::string ScriptRefusal(const std::string& fileName, const std::string& suiteDataFolder,
                          const std::string& programFolder);

// A request's bytes: "¤" + verb + ":" + each field + ":" + verb + "¤", the text in the ANSI code
// page and each currency sign the single byte A4, whatever that code page is.
std::string RequestBytes(const std::string& verb, const std::vector<std::string>& fields);
// Version texts compared part by part ("4.10.3" is "4.10.3.0"); texts that are not dotted
// numbers are compared as version numbers (dots removed).
bool SameVersion(const std::string& a, const std::string& b);
bool NewerVersion(const std::string& candidate, const std::string& current);

// The file reply's payload: the program file in the block layout of the credential encoding, raw.
std::string EncipherPayload(const dbtools::CredentialCipher& cipher, std::string_view file);
// Raises "Invalid file format" when the payload is not whole blocks.
std::string DecipherPayload(const dbtools::CredentialCipher& cipher, std::string_view payload);
// A Windows program whose own headers place data past its end: a payload cut at a block
// boundary deciphers without error, so only the program's headers tell.
bool ProgramCutShort(std::string_view program);

// The file name of a Windows path, without its folder.
std::string FileNameOf(const std::string& path);
// Two paths name the same file (letter case ignored).
bool SameFileName(const std::string& a, const std::string& b);

struct ServerEndpoint {
  std::string host;
  int port = 0;
};

struct UpdatePorts {
  UpdateSocketFactory& sockets;
  dbtools::Timers& timers;
  EventLoop& loop;
  UpdateFiles& files;
  dbtools::Shell& shell;
  dbtools::VersionResource& versions;
  dbtools::Messages& messages;
  dbtools::ProgressDisplay& progress;
  const dbtools::CredentialCipher& cipher;
  // The running program's file, and the command-line parameters after its name.
  std::string modulePath;
  std::vector<std::string> parameters;
  // The folders, each with a trailing backslash.
  std::function<std::string()> programFolder;
  std::function<std::string()> suiteDataFolder;
  std::function<std::string()> tempFolder;
  std::function<std::string()> workstationName;
  // An administrator's value in the machine part of the registry only (section kUpdateSection);
  // empty when absent.
  std::function<std::string(const std::string& name)> machineSetting;
  // The user's own values of section kUpdateSection; empty when absent.
  std::function<std::string(const std::string& name)> readUserSetting;
  std::function<void(const std::string& name, const std::string& value)> writeUserSetting;
  std::function<std::chrono::system_clock::time_point()> wallClock;
  // The counters-table row of the server: nothing when it is missing; both raise on failure.
  std::function<std::optional<ServerEndpoint>()> readServerRow;
  std::function<void(const ServerEndpoint&)> writeServerRow;
  // An input box: the answer, or the default when the user cancels.
  std::function<std::string(const std::string& caption, const std::string& prompt,
                            const std::string& value)>
      inputBox;
  // Ends the process at once.
  std::function<void(int exitCode)> exitProcess;
  // Identifies the calling program within the suite; the floater is 0.
  int programNumber = 0;
  // Whose program files are installed and started; none (or no key set) trusts the server.
  const ReleaseTrust* trust = nullptr;
};

class TfrmUpdateProgram {
 public:
  explicit TfrmUpdateProgram(UpdatePorts ports);
  ~TfrmUpdateProgram();
  TfrmUpdateProgram(const TfrmUpdateProgram&) = delete;
  TfrmUpdateProgram& operator=(const TfrmUpdateProgram&) = delete;

  // 1: a newer copy has been started, end at once; 3: the file at path can be used; 2: a newer
  // version came but could not be saved; 0: nothing found out or done. Empty path: the running
  // program's file. On return path holds the file that was used when it exists.
  int NxCheckForNewExeFile(std::string& path);
  // The server's version number, asked at most once per run.
  int AskUpdateServerVersion();
  // The reply to a request (its bytes, see RequestBytes); empty when none came.
  std::string SendRequest(const std::string& request);
  // Points the socket at the configured server; false (after a message) when there is none.
  bool SetServerEndpoint();

  void UpdateSocketConnect() {}
  void UpdateSocketRead();
  void UpdateSocketError(int& errorCode);
  void UpdateSocketClose();
  void UpdateTimerTimer();
  void SocketTimerTimer();

  // The version number of a file: its product version without dots, else (when useLastWrite)
  // its last-write time, else 1.
  int FileVersionNumber(const std::string& path, bool useLastWrite);
  // A copy in the suite folder may be started: no key is set, or its signature file beside it
  // verifies for the version the copy says it is.
  bool SuiteCopyTrusted(const std::string& copy);

  std::unique_ptr<dbtools::Timer> SocketTimer;
  std::unique_ptr<dbtools::Timer> UpdateTimer;
  // A framed reply is being collected over several reads, and it carries a program file.
  bool DataNotReady() const { return reader_.InFrame(); }
  bool DataIsNewFile() const { return reader_.CollectingFile(); }

 private:
  void NewSocket();
  std::string WorkstationName();
  int FolderCheck(const std::string& path, int currentVersion);
  int ServerCheck(const std::string& path, int currentVersion);
  // Opens the socket and waits for the connection, a failure or the time-out flag.
  void ConnectAndWait();
  void WaitUntil(const std::function<bool()>& done);
  void StartUpdateTimer(std::chrono::milliseconds interval);
  void StartSuiteCopy();
  // A key is set: every program file must be signed.
  bool SignaturesRequired() const;
  std::string FileRequest(const std::string& fileName);
  void AcceptSignature(const std::string& payload);
  // Installs a file that has passed its signature check, with that signature (nothing when none
  // is required).
  void InstallProgram(const std::string& file, const std::optional<std::string>& signatureFile);
  void HandleReply(const Reply& reply);
  void HandleError(const std::string& message);
  void InstallFile(const std::string& payload);
  // The one place a received file is judged before it is installed: why it must not be (in
  // Swedish), or empty. `written` is the file as written to disk under its temporary name.
  std::string RefusalOf(const std::string& file, const std::string& written);
  std::string NoContactMessage(int seconds) const;
  std::string MachineSetting(const std::string& name) const;
  // Where the server's address was taken from, for messages.
  std::string ServerSource() const;
  // A program restarted by this client tried to download the file within kRedownloadPause.
  bool DownloadedJustNow(const std::string& fileName);
  void RememberDownloadAttempt(const std::string& fileName);
  bool SuiteFolderKnown() const;

  UpdatePorts ports_;
  std::unique_ptr<UpdateSocket> UpdateSocket_;
  ReplyReader reader_;

  std::string programPath_;
  int serverVersion_ = -1;
  std::string replyText_;
  bool replyFlag_ = false;
  bool timeoutFlag_ = false;
  bool replyTimeoutFlag_ = false;
  bool connectFailure_ = false;
  int lastSocketError_ = 0;
  bool serverFetching_ = false;
  bool serverReady_ = false;
  bool failure_ = false;
  std::string errorText_;
  int downloadResult_ = 0;
  // The file request is outstanding: a file reply is accepted only then.
  bool fileRequested_ = false;
  std::string announcedVersion_;   // the server's current-version reply
  std::string currentVersionText_; // the product version of the file at the program path
  bool fromMachineSetting_ = false;
  std::chrono::steady_clock::time_point conversationEnd_{};
  // A received program file waiting for its signature file.
  std::optional<std::string> unsignedProgram_;
};

}  // namespace update

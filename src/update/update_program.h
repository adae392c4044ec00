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

// A version text with its dots removed, as an integer; nothing when that is not a number.
std::optional<int> VersionTextNumber(std::string_view text);
// A packed DOS date and time.
std::uint32_t PackDosDateTime(int year, int month, int day, int hour, int minute, int second);

// The arguments a restarted program gets: each current one as a blank and the argument in double
// quotes, then a blank and "RESTARTING=1" in double quotes.
std::string RestartArguments(const std::vector<std::string>& parameters);
// The same for the restart script: an argument holding a character that the command interpreter
// gives meaning is left out, so nothing from outside is ever run as a command.
std::string ScriptRestartArguments(const std::vector<std::string>& parameters);
// The restart script's bytes, ready to write: its lines with CR LF, the folders and arguments in
// the OEM code page (as the command interpreter reads them), the rest in ANSI.
std::string RestartScript(const std::string& fileName, const std::string& suiteDataFolder,
                          const std::string& programFolder, const std::string& scriptArguments);

// The file reply's payload: the program file in the block layout of the credential encoding, raw.
std::string EncipherPayload(const dbtools::CredentialCipher& cipher, std::string_view file);
// Raises "Invalid file format" when the payload is not whole blocks.
std::string DecipherPayload(const dbtools::CredentialCipher& cipher, std::string_view payload);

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
  // The reply to a request; empty when none came.
  std::string SendRequest(const std::string& request);
  // Points the socket at the configured server.
  void SetServerEndpoint();

  void UpdateSocketConnect() {}
  void UpdateSocketRead();
  void UpdateSocketError(int& errorCode);
  void UpdateTimerTimer();
  void SocketTimerTimer();

  // The version number of a file: its product version without dots, else (when useLastWrite)
  // its last-write time, else 1.
  int FileVersionNumber(const std::string& path, bool useLastWrite);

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
  // With a key set: a program file must be signed; a suite copy is started only when the
  // signature file beside it verifies.
  bool SignaturesRequired() const;
  bool SuiteCopyTrusted(const std::string& copy);
  std::string FileRequest(const std::string& fileName);
  void AcceptSignature(const std::string& payload);
  void InstallProgram(const std::string& file);
  void HandleReply(const Reply& reply);
  void HandleError(const std::string& message);
  void InstallFile(const std::string& payload);
  std::string NoContactMessage(int seconds) const;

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
  // A received program file waiting for its signature file, and that file once it verified.
  std::optional<std::string> unsignedProgram_;
  std::string signatureFile_;
};

}  // namespace update

#include "update/update_program.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <exception>
#include <stdexcept>
#include <utility>

#include "dbtools/codepage.h"
#include "dbtools/text.h"
#include "update/release_signature.h"

namespace update {
namespace {

constexpr char CR = '\r';

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

bool Contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

std::string WithoutDots(std::string_view text) {
  std::string out;
  for (char c : text)
    if (c != '.') out += c;
  return out;
}

// Characters that the command interpreter gives meaning inside a batch file.
bool SafeForScript(const std::string& argument) {
  return argument.find_first_of("\"%^&|<>") == std::string::npos;
}

// A file name with a blank must be quoted on a command line; other names stay as they are.
std::string ScriptFileName(const std::string& fileName) {
  return fileName.find(' ') == std::string::npos ? fileName : "\"" + fileName + "\"";
}

// Four groups of one to three digits, each at most 255.
bool IsDottedIpv4(const std::string& host) {
  int groups = 0;
  std::size_t at = 0;
  while (at <= host.size()) {
    const std::size_t dot = std::min(host.find('.', at), host.size());
    const std::string_view group(host.data() + at, dot - at);
    int value = 0;
    const auto [end, error] = std::from_chars(group.data(), group.data() + group.size(), value);
    if (group.empty() || group.size() > 3 || error != std::errc() ||
        end != group.data() + group.size() || value > 255)
      return false;
    ++groups;
    at = dot + 1;
  }
  return groups == 4;
}

// The text as a whole decimal number; nothing when it is not one.
std::optional<int> ToInteger(const std::string& text) {
  const std::string digits = dbtools::Trim(text);
  int value = 0;
  const char* first = digits.data() + (!digits.empty() && digits[0] == '+' ? 1 : 0);
  const char* last = digits.data() + digits.size();
  const auto [end, error] = std::from_chars(first, last, value);
  if (first == last || error != std::errc() || end != last) return std::nullopt;
  return value;
}

// A folder for a quoted argument of a program that splits its command line the C runtime's way:
// a backslash before the closing quote would escape it and swallow the rest of the line.
std::string QuotableFolder(const std::string& folder) {
  if (!folder.ends_with('\\')) return folder;
  return folder.size() <= 3 ? folder + "." : folder.substr(0, folder.size() - 1);
}

}  // namespace

std::optional<int> VersionTextNumber(std::string_view text) {
  return ToInteger(WithoutDots(text));
}

std::uint32_t PackDosDateTime(int year, int month, int day, int hour, int minute, int second) {
  const auto date = static_cast<std::uint32_t>(((year - 1980) << 9) | (month << 5) | day);
  const auto time = static_cast<std::uint32_t>((hour << 11) | (minute << 5) | (second / 2));
  return (date << 16) | time;
}

std::string RestartArguments(const std::vector<std::string>& parameters) {
  std::string out;
  for (const std::string& p : parameters) out += " \"" + p + "\"";
  return out + " \"" + kRestartingArgument + "\"";
}

std::string ScriptRestartArguments(const std::vector<std::string>& parameters) {
  std::vector<std::string> safe;
  std::copy_if(parameters.begin(), parameters.end(), std::back_inserter(safe), SafeForScript);
  return RestartArguments(safe);
}

std::string RestartScript(const std::string& fileName, const std::string& suiteDataFolder,
                          const std::string& programFolder, const std::string& scriptArguments) {
  const std::string f = dbtools::Utf8ToAnsi(ScriptFileName(fileName));
  std::string script;
  auto line = [&script](const std::string& text) { script += text + "\r\n"; };
  line("@echo off");
  // A local pause of about three seconds while the old program ends: no traffic leaves the
  // computer, and nothing answers early.
  line("PING 127.0.0.1 -n 4 >NUL");
  line(suiteDataFolder.substr(0, 2));
  line("cd \"" + dbtools::Utf8ToOem(suiteDataFolder) + "\"");
  line("erase " + f);
  line("ren new_" + dbtools::Utf8ToAnsi(fileName) + " " + f);
  // The empty title: otherwise the quoted folder is taken for the window's title.
  line("start \"\" /D \"" + dbtools::Utf8ToOem(QuotableFolder(programFolder)) + "\" " + f + " " +
       dbtools::Utf8ToOem(scriptArguments));
  return script;
}

std::string EncipherPayload(const dbtools::CredentialCipher& cipher, std::string_view file) {
  return cipher.EncryptBytes(file);
}

std::string DecipherPayload(const dbtools::CredentialCipher& cipher, std::string_view payload) {
  return cipher.DecryptBytes(payload);
}

std::string FileNameOf(const std::string& path) {
  const std::size_t slash = path.find_last_of("\\/:");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool SameFileName(const std::string& a, const std::string& b) { return Lower(a) == Lower(b); }

TfrmUpdateProgram::TfrmUpdateProgram(UpdatePorts ports) : ports_(std::move(ports)) {
  SocketTimer = ports_.timers.CreateTimer("SocketTimer", kReplyTime, [this] { SocketTimerTimer(); });
  UpdateTimer = ports_.timers.CreateTimer("UpdateTimer", kConnectTime, [this] { UpdateTimerTimer(); });
  NewSocket();
}

TfrmUpdateProgram::~TfrmUpdateProgram() {
  try {
    if (UpdateSocket_) UpdateSocket_->Close();
  } catch (const std::exception&) {
    // Ending anyway.
  }
  SocketTimer->Stop();
  UpdateTimer->Stop();
}

void TfrmUpdateProgram::NewSocket() {
  UpdateSocket_ = ports_.sockets.Create(UpdateSocket::Events{
      .onConnect = [this] { UpdateSocketConnect(); },
      .onRead = [this] { UpdateSocketRead(); },
      .onError = [this](int& code) { UpdateSocketError(code); }});
}

std::string TfrmUpdateProgram::WorkstationName() {
  return ports_.workstationName ? ports_.workstationName() : std::string();
}

void TfrmUpdateProgram::WaitUntil(const std::function<bool()>& done) {
  while (!done()) ports_.loop.WaitForMessages();
}

void TfrmUpdateProgram::StartUpdateTimer(std::chrono::milliseconds interval) {
  UpdateTimer->Stop();
  UpdateTimer->SetInterval(interval);
  UpdateTimer->Start();
}

int TfrmUpdateProgram::FileVersionNumber(const std::string& path, bool useLastWrite) {
  dbtools::TCEVersionInfo info(ports_.versions);
  info.GetInfo(path);
  int number = VersionTextNumber(info.FProductVersion).value_or(1);
  if (number == 1 && useLastWrite) {
    const std::optional<std::uint32_t> age = ports_.files.LastWriteDosTime(path);
    number = age ? static_cast<int>(*age) : 1;
  }
  return number;
}

void TfrmUpdateProgram::SetServerEndpoint() {
  try {
    std::optional<ServerEndpoint> row = ports_.readServerRow();
    if (!row) {
      ServerEndpoint asked;
      asked.host = ports_.inputBox("Uppdateringsserver",
                                   "Uppdateringsserverns adress (IP-adress eller datornamn):", "");
      const std::string port = ports_.inputBox(
          "Uppdateringsserver", "Uppdateringsserverns port:", std::to_string(kDefaultServerPort));
      asked.port = ToInteger(port).value_or(kDefaultServerPort);
      ports_.writeServerRow(asked);
      row = asked;
    }
    if (UpdateSocket_->Connected()) UpdateSocket_->Close();
    const std::string host = dbtools::Trim(row->host);
    if (IsDottedIpv4(host))
      UpdateSocket_->SetAddress(host);
    else
      UpdateSocket_->SetHost(host);
    UpdateSocket_->SetPort(row->port);
  } catch (const std::exception& error) {
    ports_.messages.ShowError(
        std::string("Det gick inte att läsa in inställningarna för uppdateringsservern!") + CR + CR +
        error.what());
  }
}

void TfrmUpdateProgram::ConnectAndWait() {
  reader_.Reset();  // nothing of an earlier connection belongs to this one
  UpdateSocket_->Open();
  WaitUntil([this] { return timeoutFlag_ || UpdateSocket_->Connected() || connectFailure_; });
}

std::string TfrmUpdateProgram::SendRequest(const std::string& request) {
  std::string result;
  ports_.progress.ShowProgressWindow("Hämtar data",
                                     "Programmet hämtar uppgifter från uppdateringsservern...");
  try {
    replyText_.clear();
    replyFlag_ = false;
    if (!UpdateSocket_->Connected()) {
      SetServerEndpoint();
      connectFailure_ = false;
      timeoutFlag_ = false;
      StartUpdateTimer(kConnectTime);
      ConnectAndWait();
      timeoutFlag_ = false;
      UpdateTimer->Stop();
    }
    if (UpdateSocket_->Connected()) {
      SocketTimer->Stop();
      SocketTimer->Start();
      replyTimeoutFlag_ = false;
      UpdateSocket_->SendText(dbtools::Utf8ToAnsi(request));
      WaitUntil([this] { return replyFlag_ || replyTimeoutFlag_; });
      SocketTimer->Stop();
      if (replyFlag_) result = replyText_;
    } else {
      if (connectFailure_) NewSocket();
      ports_.messages.ShowError("Det gick inte att ansluta till uppdateringsservern (felkod " +
                                std::to_string(lastSocketError_) + ")!" + CR + CR +
                                "Kontrollera inställningarna i systemregistret.");
    }
  } catch (const std::exception& error) {
    ports_.messages.ShowError(std::string("Det gick inte att hämta data från uppdateringsservern!") +
                              CR + CR + error.what());
  }
  ports_.progress.CloseProgressWindow();
  return result;
}

int TfrmUpdateProgram::AskUpdateServerVersion() {
  if (serverVersion_ != -1) return serverVersion_;
  const std::string reply = SendRequest("\xC2\xA4GETSERVERVERSION:" + WorkstationName() + ":" +
                                        std::to_string(ports_.programNumber) +
                                        ":GETSERVERVERSION\xC2\xA4");
  serverVersion_ = VersionTextNumber(reply).value_or(0);
  return serverVersion_;
}

void TfrmUpdateProgram::StartSuiteCopy() {
  ports_.shell.Execute("Open", ports_.suiteDataFolder() + FileNameOf(ports_.modulePath),
                       RestartArguments(ports_.parameters), ports_.programFolder(),
                       dbtools::ShowState::Normal);
}

int TfrmUpdateProgram::NxCheckForNewExeFile(std::string& path) {
  int result = 0;
  try {
    programPath_ = path.empty() ? ports_.modulePath : path;
    const std::string f = FileNameOf(programPath_);
    int currentVersion = 0;
    if (ports_.files.FileExists(programPath_)) {
      path = programPath_;
      currentVersion = FileVersionNumber(programPath_, true);
    } else if (ports_.files.FileExists(ports_.programFolder() + f)) {
      path = ports_.programFolder() + f;
      currentVersion = FileVersionNumber(path, true);
    }
    if (AskUpdateServerVersion() < kFirstDownloadServerVersion)
      result = FolderCheck(path, currentVersion);
    else
      result = ServerCheck(path, currentVersion);
  } catch (const std::exception& error) {
    ports_.messages.ShowInfo(std::string("Error in NxCheckForNewExeFile!") + CR + CR + error.what());
  }
  return result;
}

int TfrmUpdateProgram::FolderCheck(const std::string& path, int currentVersion) {
  const std::string suiteFile = ports_.suiteDataFolder() + FileNameOf(programPath_);
  const bool suiteExists = ports_.files.FileExists(suiteFile);
  if (suiteExists && programPath_ == ports_.modulePath) {
    const int suiteVersion =
        FileVersionNumber(ports_.suiteDataFolder() + FileNameOf(ports_.modulePath), false);
    if (currentVersion < suiteVersion) {
      if (!SuiteCopyTrusted(suiteFile)) {
        ports_.messages.ShowNotice("Den nya versionen av " + FileNameOf(suiteFile) + " i " +
                                   ports_.suiteDataFolder() +
                                   " är inte signerad av kliniken och startas inte.");
        return 0;
      }
      StartSuiteCopy();
      return 1;
    }
    return 0;
  }
  if (suiteExists) return currentVersion > FileVersionNumber(suiteFile, true) ? 0 : 3;
  return ports_.files.FileExists(path) ? 3 : 0;
}

std::string TfrmUpdateProgram::NoContactMessage(int seconds) const {
  return "Fick ingen kontakt med uppdateringsservern inom " + std::to_string(seconds) +
         " sekunder!";
}

int TfrmUpdateProgram::ServerCheck(const std::string& path, int currentVersion) {
  const std::string f = FileNameOf(programPath_);
  const std::string suiteFile = ports_.suiteDataFolder() + f;
  const std::string downloading = "Laddar ner ny version av " + f + ", vänta...";
  int result = 0;
  // Ends a wait: stops the timer and names the time-out when it came.
  auto timedOut = [this](int seconds) {
    UpdateTimer->Stop();
    if (timeoutFlag_) ports_.messages.ShowInfo(NoContactMessage(seconds));
  };
  // Asks for the current version and waits; false when the check has ended.
  auto askVersion = [&]() {
    StartUpdateTimer(kReplyTime);
    replyFlag_ = false;
    UpdateSocket_->SendText(dbtools::Utf8ToAnsi("\xC2\xA4GETNEWVERSION:" + f + ":" + WorkstationName() +
                                                ":" + std::to_string(ports_.programNumber) +
                                                ":GETNEWVERSION\xC2\xA4"));
  };

  ports_.progress.ShowProgressWindow("Uppdaterar", downloading);
  try {
    if (UpdateSocket_->Connected()) UpdateSocket_->Close();
    SetServerEndpoint();
    timeoutFlag_ = connectFailure_ = serverFetching_ = serverReady_ = failure_ = false;
    errorText_.clear();
    downloadResult_ = 0;
    StartUpdateTimer(kConnectTime);
    ConnectAndWait();
    if (connectFailure_) NewSocket();
    if (timeoutFlag_) {
      timedOut(5);
    } else if (UpdateSocket_->Connected()) {
      askVersion();
      WaitUntil([this] { return timeoutFlag_ || serverFetching_ || failure_ || replyFlag_; });
      bool going = true;
      if (timeoutFlag_ || failure_) {
        timedOut(5);
        going = false;
      } else if (serverFetching_ && !replyFlag_) {
        ports_.progress.ShowProgressWindow("Uppdaterar",
                                           "Servern laddar ner ny version av " + f + ", vänta...");
        StartUpdateTimer(kFetchTime);
        WaitUntil([this] { return timeoutFlag_ || serverReady_ || failure_; });
        if (timeoutFlag_ || failure_) {
          timedOut(30);
          going = false;
        } else {
          askVersion();
          WaitUntil([this] { return timeoutFlag_ || failure_ || replyFlag_; });
          if (timeoutFlag_ || failure_) {
            timedOut(5);
            going = false;
          }
        }
      }
      if (going) {
        UpdateTimer->Stop();
        const int serverVersion = VersionTextNumber(replyText_).value_or(currentVersion);
        if (currentVersion >= serverVersion) {
          result = 3;
        } else if (ports_.files.FileExists(suiteFile) && programPath_ == ports_.modulePath &&
                   FileVersionNumber(ports_.suiteDataFolder() + FileNameOf(ports_.modulePath),
                                     false) == serverVersion &&
                   SuiteCopyTrusted(suiteFile)) {
          StartSuiteCopy();
          result = 1;
        } else if (programPath_ != ports_.modulePath && ports_.files.FileExists(suiteFile) &&
                   FileVersionNumber(suiteFile, true) == serverVersion) {
          result = 3;
        } else {
          ports_.progress.ShowProgressWindow("Uppdaterar", downloading);
          unsignedProgram_.reset();
          UpdateSocket_->SendText(FileRequest(f));
          StartUpdateTimer(kFetchTime);
          WaitUntil([this] { return timeoutFlag_ || failure_ || downloadResult_ != 0; });
          if (downloadResult_ != 0) {
            result = downloadResult_;
          } else {
            timedOut(30);
          }
        }
      }
    }
  } catch (...) {
    ports_.progress.CloseProgressWindow();
    throw;
  }
  UpdateTimer->Stop();
  ports_.progress.CloseProgressWindow();
  if (result == 0) {
    if (ports_.files.FileExists(path)) {
      std::string text = "Det gick inte kontrollera senaste verionen av " + f + " mot servern!";
      if (!errorText_.empty()) text += std::string(1, CR) + CR + "Felet är: " + errorText_;
      ports_.messages.ShowNotice(text);
      result = 3;
    } else if (!errorText_.empty()) {
      ports_.messages.ShowNotice("Det gick inte att ladda ner senaste versionen av " + f + "!" + CR +
                                 CR + "Felet är: " + errorText_);
    }
  }
  return result;
}

void TfrmUpdateProgram::UpdateSocketRead() {
  try {
    const std::string buffer = UpdateSocket_->ReceiveText();
    if (buffer.empty()) return;
    for (const Reply& reply : reader_.Feed(buffer)) HandleReply(reply);
    // A file that keeps arriving keeps its time-out from expiring.
    if (reader_.CollectingFile() && UpdateTimer->Enabled()) {
      UpdateTimer->Stop();
      UpdateTimer->Start();
    }
  } catch (const std::exception& error) {
    ports_.messages.ShowNotice(std::string("Error in UpdateSocketRead!") + CR + CR + error.what());
  }
}

void TfrmUpdateProgram::HandleReply(const Reply& reply) {
  auto accept = [this](const std::string& text) {
    replyText_ = text;
    replyFlag_ = true;
  };
  switch (reply.kind) {
    case ReplyKind::InvalidInput:
      if (SocketTimer->Enabled() && !replyFlag_) accept(kInvalidInputVersion);
      break;
    case ReplyKind::NewVersion:
      if ((SocketTimer->Enabled() || UpdateTimer->Enabled()) && !replyFlag_)
        accept(dbtools::AnsiToUtf8(reply.text));
      break;
    case ReplyKind::ServerVersion:
      if (SocketTimer->Enabled() && !replyFlag_) accept(dbtools::AnsiToUtf8(reply.text));
      break;
    case ReplyKind::Error:
      if (SocketTimer->Enabled() && !replyFlag_) accept("");
      HandleError(dbtools::AnsiToUtf8(reply.text));
      break;
    case ReplyKind::File:
      if (unsignedProgram_)
        AcceptSignature(reply.text);
      else
        InstallFile(reply.text);
      break;
  }
}

void TfrmUpdateProgram::HandleError(const std::string& message) {
  auto collect = [&] { errorText_ += message + CR; };
  if (Contains(message, "210") || Contains(message, "209")) {
    collect();
    serverFetching_ = true;
  } else if (Contains(message, "212")) {
    collect();
    serverReady_ = true;
  } else if (Contains(message, "213")) {
    collect();
    failure_ = true;
  } else {
    failure_ = true;
    ports_.messages.ShowNotice(std::string("Uppdateringsservern svarade med ett eget meddelande:") +
                               CR + CR + message);
  }
}

void TfrmUpdateProgram::InstallFile(const std::string& payload) {
  // Deciphered before the time-out stops: a payload that fails leaves the wait to end by it.
  const std::string file = DecipherPayload(ports_.cipher, payload);
  UpdateTimer->Stop();
  ports_.loop.ProcessMessages();
  const std::string f = FileNameOf(programPath_);
  // Anything but a Windows program would be started as one: it is never installed.
  if (!file.starts_with("MZ")) {
    errorText_ += std::string("Den mottagna filen är inget Windows-program.") + CR;
    failure_ = true;
    return;
  }
  if (SignaturesRequired()) {
    // Nothing is installed before its signature file has come and verified.
    unsignedProgram_ = file;
    UpdateSocket_->SendText(FileRequest(f + kSignatureSuffix));
    StartUpdateTimer(kFetchTime);
    return;
  }
  InstallProgram(file);
}

void TfrmUpdateProgram::AcceptSignature(const std::string& payload) {
  const std::string program = *std::exchange(unsignedProgram_, std::nullopt);
  const std::string signatureFile = DecipherPayload(ports_.cipher, payload);
  const std::string f = FileNameOf(programPath_);
  // The version the server announced: a signature of another release does not carry over.
  if (!ports_.trust->Verifies(f, replyText_, program, signatureFile)) {
    errorText_ += "Den nya versionen av " + f + " är inte signerad av kliniken och installeras inte." +
                  CR;
    failure_ = true;
    return;
  }
  signatureFile_ = signatureFile;
  InstallProgram(program);
}

void TfrmUpdateProgram::InstallProgram(const std::string& file) {
  UpdateTimer->Stop();
  const std::string arguments = RestartArguments(ports_.parameters);
  const std::string f = FileNameOf(programPath_);
  const std::string suite = ports_.suiteDataFolder();
  const bool replacingRunningFile =
      SameFileName(programPath_, suite + f) && SameFileName(programPath_, ports_.modulePath);
  auto notSaved = [&] {
    ports_.messages.ShowNotice("Det fanns en ny version av " + f +
                               " tillgänglig. Den gick dock inte att spara ner i katalogen " + CR +
                               suite + "!");
    downloadResult_ = 2;
  };
  try {
    if (replacingRunningFile) {
      // The running file cannot be replaced while it runs: a script does it once we have ended.
      ports_.progress.ShowProgress("Startar ny version", "Startar ny version av " + f + ". Vänta...",
                                   1);
      const std::string temp = ports_.tempFolder();
      const std::string script = temp + "NX_Restart_" + f + ".bat";
      ports_.files.RemoveFile(script);
      ports_.files.RemoveFile(suite + "new_" + f);
      ports_.files.WriteFile(suite + "new_" + f, file);
      // In its place already: until the script has swapped the programs, the old copy does not
      // verify with it, and is not started by anyone who checks.
      if (SignaturesRequired()) ports_.files.WriteFile(suite + f + kSignatureSuffix, signatureFile_);
      ports_.files.WriteFile(script,
                             RestartScript(f, suite, ports_.programFolder(),
                                           ScriptRestartArguments(ports_.parameters)));
      ports_.shell.Execute("Open", script, "", temp, dbtools::ShowState::Hidden);
      ports_.exitProcess(0);
      downloadResult_ = 1;
      return;
    }
    ports_.files.RemoveFile(suite + f);
    ports_.files.WriteFile(suite + f, file);
    if (SignaturesRequired()) ports_.files.WriteFile(suite + f + kSignatureSuffix, signatureFile_);
  } catch (const std::exception&) {
    // Starting the running file again would only restart the old version, at every start.
    if (replacingRunningFile) return notSaved();
    // Otherwise what counts is whether a file of that name is in the suite folder afterwards.
  }
  ports_.loop.Sleep(std::chrono::milliseconds(100));
  int result;
  if (ports_.files.FileExists(suite + f) && SameFileName(programPath_, ports_.modulePath)) {
    ports_.shell.Execute("Open", suite + FileNameOf(ports_.modulePath), arguments,
                         ports_.programFolder(), dbtools::ShowState::Normal);
    result = 1;
  } else if (ports_.files.FileExists(suite + f)) {
    result = 3;
  } else {
    return notSaved();
  }
  downloadResult_ = result;
}

bool TfrmUpdateProgram::SignaturesRequired() const {
  return ports_.trust && ports_.trust->KeySet();
}

bool TfrmUpdateProgram::SuiteCopyTrusted(const std::string& copy) {
  if (!SignaturesRequired()) return true;
  const std::optional<std::string> bytes = ports_.files.ReadFile(copy);
  const std::optional<std::string> signatureFile = ports_.files.ReadFile(copy + kSignatureSuffix);
  if (!bytes || !signatureFile) return false;
  // The signed version must be the one the copy says it is, which is what made it look newer.
  const std::optional<ReleaseSignature> signature = ParseReleaseSignature(*signatureFile);
  if (!signature || VersionTextNumber(signature->version) != FileVersionNumber(copy, false))
    return false;
  return ports_.trust->Verifies(FileNameOf(copy), signature->version, *bytes, *signatureFile);
}

std::string TfrmUpdateProgram::FileRequest(const std::string& fileName) {
  return dbtools::Utf8ToAnsi("\xC2\xA4GETNEWCLIENT:" + fileName + ":" + WorkstationName() + ":" +
                             std::to_string(ports_.programNumber) + ":GETNEWCLIENT\xC2\xA4");
}

void TfrmUpdateProgram::UpdateSocketError(int& errorCode) {
  connectFailure_ = true;
  lastSocketError_ = errorCode;
  errorCode = 0;
}

void TfrmUpdateProgram::UpdateTimerTimer() {
  timeoutFlag_ = true;
  UpdateTimer->Stop();
  UpdateSocket_->Close();
  reader_.Reset();
}

void TfrmUpdateProgram::SocketTimerTimer() {
  replyTimeoutFlag_ = true;
  SocketTimer->Stop();
}

}  // namespace update

/*
 * Checks whether a newer build of a program file exists, fetches it and installs it. For a server
 * too old to send files, the program file is compared with its copy in the suite data folder.
 * Otherwise the update server is asked for the current version and the file is downloaded, and
 * when the clinic's key is set, its signature file is downloaded and verified too.
 * TfrmUpdateProgram runs the socket conversation as a series of blocking steps: each sends a
 * request and then pumps messages in WaitUntil until a flag changes. The socket events,
 * HandleReply, HandleError, InstallProgram and the two timers set those flags (timeoutFlag_,
 * replyFlag_, serverFetching_, serverReady_, failure_, downloadResult_). Results are 1 when a
 * newer copy has been started, 2 when a new version could not be saved, 3 when the existing file
 * may be used, and 0 otherwise.
 */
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

// Separates the paragraphs of the messages shown to the user.
constexpr char CR = '\r';

std::string Lower(std::string text) {
  // The cast to unsigned char keeps ANSI bytes above 0x7F from reaching tolower as negative
  // values, which is undefined behaviour.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

bool Contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// Turns "4.10.3" into "4103", the integer form that VersionTextNumber compares.
std::string WithoutDots(std::string_view text) {
  std::string out;
  for (char c : text)
    if (c != '.') out += c;
  return out;
}

// Characters that the command interpreter gives meaning inside a batch file, and control
// characters: a CR or LF would end the line and start a command of its own.
bool SafeForScript(const std::string& argument) {
  // Used to filter restart parameters for the batch script: an argument holding any of these
  // characters is dropped, not escaped. A quote would close the argument's own quotes.
  return argument.find_first_of("\"%^&|<>") == std::string::npos &&
         std::none_of(argument.begin(), argument.end(),
                      [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

// A file name with a blank or a character the command interpreter acts on must be quoted on a
// command line; other names stay as they are.
std::string ScriptFileName(const std::string& fileName) {
  // "my app.exe" becomes "\"my app.exe\"", while "app.exe" is returned as it is.
  return fileName.find_first_of(" &^|<>()") == std::string::npos ? fileName
                                                                  : "\"" + fileName + "\"";
}

// A dotted version text's numbers without trailing zero parts; nothing when it is not one.
std::optional<std::vector<int>> VersionParts(const std::string& text) {
  std::vector<int> parts;
  std::size_t at = 0;
  const std::string trimmed = dbtools::Trim(text);
  if (trimmed.empty()) return std::nullopt;
  for (;;) {
    // The group runs from at up to the next dot or the end of the text.
    const std::size_t dot = std::min(trimmed.find('.', at), trimmed.size());
    int value = 0;
    const char* first = trimmed.data() + at;
    const char* last = trimmed.data() + dot;
    const auto [end, error] = std::from_chars(first, last, value);
    // Rejects an empty group ("4..1" or a trailing "4."), a number too large for int, and trailing
    // non-digits ("3a").
    if (first == last || error != std::errc() || end != last) return std::nullopt;
    parts.push_back(value);
    if (dot == trimmed.size()) break;
    at = dot + 1;
  }
  while (!parts.empty() && parts.back() == 0) parts.pop_back();
  return parts;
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
template <typename Number = int>
std::optional<Number> ToInteger(const std::string& text) {
  const std::string digits = dbtools::Trim(text);
  Number value = 0;
  // from_chars does not accept a leading '+', so it is skipped: " +42 " gives 42. "+", "" and
  // "42x" give nothing, and so does a value out of the type's range.
  const char* first = digits.data() + (!digits.empty() && digits[0] == '+' ? 1 : 0);
  const char* last = digits.data() + digits.size();
  const auto [end, error] = std::from_chars(first, last, value);
  if (first == last || error != std::errc() || end != last) return std::nullopt;
  return value;
}

// A download stamp: whole seconds since the clock's epoch.
long long SecondsOf(std::chrono::system_clock::time_point time) {
  // Stored as decimal text in a user setting and read back with ToInteger<long long>.
  return std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch()).count();
}

// A folder for a quoted argument of a program that splits its command line the C runtime's way:
// a backslash before the closing quote would escape it and swallow the rest of the line.
std::string QuotableFolder(const std::string& folder) {
  // "C:\\Prog\\" becomes "C:\\Prog", but "C:\\" becomes "C:\\.", since a bare "C:" would mean the
  // drive's current folder.
  if (!folder.ends_with('\\')) return folder;
  return folder.size() <= 3 ? folder + "." : folder.substr(0, folder.size() - 1);
}

}  // namespace

std::optional<int> VersionTextNumber(std::string_view text) {
  // "4.10.3" gives 4103. A text with any character other than digits and dots gives nothing.
  return ToInteger(WithoutDots(text));
}

std::uint32_t PackDosDateTime(int year, int month, int day, int hour, int minute, int second) {
  // The date takes the high 16 bits and the time the low 16. The year counts from 1980 in 7 bits,
  // the month takes 4 bits and the day 5. The hour takes 5 bits, the minute 6, and the seconds are
  // halved into 5. With fields in range, a later moment packs to a larger number.
  const auto date = static_cast<std::uint32_t>(((year - 1980) << 9) | (month << 5) | day);
  const auto time = static_cast<std::uint32_t>((hour << 11) | (minute << 5) | (second / 2));
  return (date << 16) | time;
}

std::string RequestBytes(const std::string& verb, const std::vector<std::string>& fields) {
  // Example: verb "GETSERVERVERSION" with fields {"WS1","7"} gives A4 +
  // "GETSERVERVERSION:WS1:7:GETSERVERVERSION" + A4. The verb is repeated as the closing word.
  std::string text = verb + ":";
  for (const std::string& field : fields) text += field + ":";
  // Only the text goes through the code page: under a UTF-8 ANSI code page "¤" would be two
  // bytes, and the server knows the sign only as the single byte A4.
  // Appended piece by piece: GCC 12 warns of a false overlap for "\xA4" + ... + "\xA4".
  std::string bytes = "\xA4";
  bytes += dbtools::Utf8ToAnsi(text + verb);
  bytes += '\xA4';
  return bytes;
}

bool SameVersion(const std::string& a, const std::string& b) {
  // When both texts are dotted versions, their parts are compared. Otherwise the dot-free numbers
  // are compared, and a must have one, so two unreadable texts (two empty ones included) never
  // match.
  const auto partsA = VersionParts(a), partsB = VersionParts(b);
  if (partsA && partsB) return *partsA == *partsB;
  return VersionTextNumber(a) && VersionTextNumber(a) == VersionTextNumber(b);
}

bool NewerVersion(const std::string& candidate, const std::string& current) {
  // A missing number counts as 0 in the fallback, so an unreadable candidate is never newer than a
  // readable positive current version.
  const auto partsA = VersionParts(candidate), partsB = VersionParts(current);
  if (partsA && partsB) return *partsA > *partsB;
  return VersionTextNumber(candidate).value_or(0) > VersionTextNumber(current).value_or(0);
}

std::string RestartArguments(const std::vector<std::string>& parameters) {
  std::string out;
  // Each parameter is wrapped in quotes and the restarting marker goes last: {"a b"} gives ` "a b"
  // "<marker>"`. DownloadedJustNow looks for that marker.
  for (const std::string& p : parameters) out += " \"" + p + "\"";
  return out + " \"" + kRestartingArgument + "\"";
}

std::string ScriptRestartArguments(const std::vector<std::string>& parameters) {
  std::vector<std::string> safe;
  // Unsafe parameters are left out of the script's command line rather than escaped.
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
  // pushd also reaches a folder on a network share (\\server\share\...), which cd cannot, and
  // switches the drive itself.
  line("pushd \"" + dbtools::Utf8ToOem(suiteDataFolder) + "\"");
  // The erase comes first because ren fails when its target name already exists.
  line("erase " + f);
  const std::string name = dbtools::Utf8ToAnsi(fileName);
  // Both names are always quoted here, whatever characters they hold.
  line("ren \"new_" + name + "\" \"" + name + "\"");
  // The empty title: otherwise the quoted folder is taken for the window's title.
  line("start \"\" /D \"" + dbtools::Utf8ToOem(QuotableFolder(programFolder)) + "\" " + f + " " +
       dbtools::Utf8ToOem(scriptArguments));
  return script;
}

std::string ScriptRefusal(const std::string& fileName, const std::string& suiteDataFolder,
                          const std::string& programFolder) {
  // In a batch file % introduces a variable, so any path holding it stops the install. The first
  // such path in the order suite folder, program folder, file name is named in the message, and an
  // empty result means none does.
  for (const std::string& path : {suiteDataFolder, programFolder, fileName})
    if (path.find('%') != std::string::npos)
      return "Sökvägen " + path +
             " innehåller tecknet %, som kommandotolken inte kan ta emot. Den nya versionen "
             "installerades inte.";
  return {};
}

std::string EncipherPayload(const dbtools::CredentialCipher& cipher, std::string_view file) {
  // The payload is enciphered on the wire in both directions with the same cipher.
  return cipher.EncryptBytes(file);
}

std::string DecipherPayload(const dbtools::CredentialCipher& cipher, std::string_view payload) {
  return cipher.DecryptBytes(payload);
}

bool ProgramCutShort(std::string_view program) {
  // Reads a little-endian value of size bytes at offset at. It gives nothing when any byte lies
  // past the end, which the checks below treat as cut short.
  auto read = [&program](std::uint64_t at, std::size_t size) -> std::optional<std::uint32_t> {
    if (at > program.size() || program.size() - at < size) return std::nullopt;
    std::uint32_t value = 0;
    for (std::size_t i = size; i-- > 0;) value = value << 8 | static_cast<unsigned char>(program[at + i]);
    return value;
  };
  // Offset 0x3C of the DOS header holds the file offset of the PE signature. A file too short to
  // hold it counts as cut short.
  const auto header = read(0x3C, 4);
  if (!header) return true;
  // A DOS program without the newer header says nothing more about its length.
  if (read(*header, 4) != 0x00004550u) return false;  // "PE\0\0"
  // The 20-byte COFF header follows the 4-byte signature, and the optional header follows the COFF
  // header.
  const std::uint64_t coff = std::uint64_t{*header} + 4, optional = coff + 20;
  // The section count is at COFF offset 2 and the optional header's size at offset 16.
  const auto sections = read(coff + 2, 2);
  const auto optionalSize = read(coff + 16, 2);
  if (!sections || !optionalSize) return true;
  // Each part the headers place in the file: the sections' data, the symbol table with its
  // string table, and the certificate table (whose address is a file offset).
  std::uint64_t end = optional + *optionalSize + std::uint64_t{*sections} * 40;
  for (std::uint32_t i = 0; i < *sections; ++i) {
    const std::uint64_t entry = optional + *optionalSize + std::uint64_t{i} * 40;
    const auto rawSize = read(entry + 16, 4);
    const auto rawStart = read(entry + 20, 4);
    if (!rawSize || !rawStart) return true;
    // A section with raw size 0 has no bytes in the file, so its start is ignored.
    if (*rawSize != 0) end = std::max(end, std::uint64_t{*rawStart} + *rawSize);
  }
  // The symbol table's offset is at COFF offset 8 and its count at 12. Each symbol takes 18 bytes,
  // and the string table follows it, starting with its own 4-byte size.
  const auto symbols = read(coff + 8, 4);
  const auto symbolCount = read(coff + 12, 4);
  if (!symbols || !symbolCount) return true;
  if (*symbols != 0) {
    const std::uint64_t strings = std::uint64_t{*symbols} + std::uint64_t{*symbolCount} * 18;
    const auto stringsSize = read(strings, 4);
    if (!stringsSize) return true;
    end = std::max(end, strings + *stringsSize);
  }
  const auto magic = read(optional, 2);
  if (!magic) return true;
  // The certificate table is data directory entry 4, at 8 bytes per entry. The directories start
  // 96 bytes into a PE32 optional header, or 112 bytes into a PE32+ one (magic 0x20B).
  const std::uint64_t certificates = optional + (*magic == 0x20B ? 112 : 96) + 4 * 8;
  // The entry is read only when the optional header is long enough to hold it.
  if (certificates + 8 <= optional + *optionalSize) {
    const auto start = read(certificates, 4);
    const auto size = read(certificates + 4, 4);
    if (!start || !size) return true;
    if (*start != 0 && *size != 0) end = std::max(end, std::uint64_t{*start} + *size);
  }
  // Example: the sections reach 0x5000 but only 0x4800 bytes arrived, so the result is true.
  return end > program.size();
}

std::string FileNameOf(const std::string& path) {
  // "C:\\a\\b.exe" gives "b.exe". ':' also splits, so "C:b.exe" gives "b.exe" too.
  const std::size_t slash = path.find_last_of("\\/:");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Compares the whole strings with ASCII case folding. It is used on full paths as well as file
// names.
bool SameFileName(const std::string& a, const std::string& b) { return Lower(a) == Lower(b); }

TfrmUpdateProgram::TfrmUpdateProgram(UpdatePorts ports) : ports_(std::move(ports)) {
  // The timers' callbacks and the socket's events capture this, so they call back into this
  // object.
  SocketTimer = ports_.timers.CreateTimer("SocketTimer", kReplyTime, [this] { SocketTimerTimer(); });
  UpdateTimer = ports_.timers.CreateTimer("UpdateTimer", kConnectTime, [this] { UpdateTimerTimer(); });
  NewSocket();
}

TfrmUpdateProgram::~TfrmUpdateProgram() {
  try {
    // Errors from closing are swallowed because an exception leaving a destructor would end the
    // program.
    if (UpdateSocket_) UpdateSocket_->Close();
  } catch (const std::exception&) {
    // Ending anyway.
  }
  SocketTimer->Stop();
  UpdateTimer->Stop();
}

void TfrmUpdateProgram::NewSocket() {
  // Replaces the socket after a socket error, so the next attempt starts on a fresh one. Each
  // event goes to its member handler.
  UpdateSocket_ = ports_.sockets.Create(UpdateSocket::Events{
      .onConnect = [this] { UpdateSocketConnect(); },
      .onRead = [this] { UpdateSocketRead(); },
      .onError = [this](int& code) { UpdateSocketError(code); },
      .onClose = [this] { UpdateSocketClose(); }});
}

std::string TfrmUpdateProgram::WorkstationName() {
  return ports_.workstationName ? ports_.workstationName() : std::string();
}

// Pumps messages so that socket and timer events run and set the flags the predicate reads. The
// wait has no bound of its own, so callers first start a timer whose flag is in the predicate.
void TfrmUpdateProgram::WaitUntil(const std::function<bool()>& done) {
  while (!done()) ports_.loop.WaitForMessages();
}

void TfrmUpdateProgram::StartUpdateTimer(std::chrono::milliseconds interval) {
  // Stopping first makes Start count the full new interval.
  UpdateTimer->Stop();
  UpdateTimer->SetInterval(interval);
  UpdateTimer->Start();
}

int TfrmUpdateProgram::FileVersionNumber(const std::string& path, bool useLastWrite) {
  dbtools::TCEVersionInfo info(ports_.versions);
  info.GetInfo(path);
  // A missing or unreadable product version gives 1. With useLastWrite, 1 (a version text of "1"
  // included) is replaced by the file's packed last-write time, or stays 1 when that cannot be
  // read.
  int number = VersionTextNumber(info.FProductVersion).value_or(1);
  if (number == 1 && useLastWrite) {
    const std::optional<std::uint32_t> age = ports_.files.LastWriteDosTime(path);
    number = age ? static_cast<int>(*age) : 1;
  }
  return number;
}

std::string TfrmUpdateProgram::MachineSetting(const std::string& name) const {
  // The value is trimmed, and no port reads the same as no setting.
  return ports_.machineSetting ? dbtools::Trim(ports_.machineSetting(name)) : std::string();
}

std::string TfrmUpdateProgram::ServerSource() const {
  // The source is named in error messages so the user knows where to correct the address.
  return fromMachineSetting_
             ? std::string("den datorgemensamma inställningen ") + kMachineServerSetting +
                   " i registret (HKEY_LOCAL_MACHINE)"
             : std::string("raden ") + kServerRowTable + " i journaldatabasens tabell FIELDCOUNTERS";
}

bool TfrmUpdateProgram::SetServerEndpoint() {
  // Any failure is shown and turns into false, with the socket's endpoint unchanged.
  try {
    std::optional<ServerEndpoint> endpoint;
    const std::string machine = MachineSetting(kMachineServerSetting);
    fromMachineSetting_ = !machine.empty();
    if (fromMachineSetting_) {
      // "srv:8080" gives host "srv" and port 8080. "srv" and "srv:x" give port 0, which becomes
      // the default port below.
      const std::size_t colon = machine.rfind(':');
      endpoint = ServerEndpoint{machine.substr(0, colon),
                                colon == std::string::npos
                                    ? 0
                                    : ToInteger(machine.substr(colon + 1)).value_or(0)};
    } else {
      // Read only when the machine-wide setting is empty.
      endpoint = ports_.readServerRow();
    }
    if (!endpoint) {
      ServerEndpoint asked;
      asked.host = dbtools::Trim(ports_.inputBox(
          "Uppdateringsserver", "Uppdateringsserverns adress (IP-adress eller datornamn):", ""));
      // A cancelled box stores nothing: an empty host would be kept for every workstation, and
      // an empty name resolves to this computer.
      if (asked.host.empty())
        throw std::runtime_error("Ingen adress till uppdateringsservern angavs.");
      const std::string port = ports_.inputBox(
          "Uppdateringsserver", "Uppdateringsserverns port:", std::to_string(kDefaultServerPort));
      // An answer that is not a number falls back to the default port.
      asked.port = ToInteger(port).value_or(kDefaultServerPort);
      ports_.writeServerRow(asked);
      endpoint = asked;
    }
    // A setting such as ":9000", or a stored row with a blank host, ends here with an empty host.
    const std::string host = dbtools::Trim(endpoint->host);
    if (host.empty())
      throw std::runtime_error("Ingen adress till uppdateringsservern finns i " + ServerSource() +
                               ".");
    // Closing before the address changes makes the next Open use the new endpoint.
    if (UpdateSocket_->Connected()) UpdateSocket_->Close();
    // A dotted IPv4 address is set as an address. Anything else is set as a host name to be
    // resolved.
    if (IsDottedIpv4(host))
      UpdateSocket_->SetAddress(host);
    else
      UpdateSocket_->SetHost(host);
    UpdateSocket_->SetPort(endpoint->port == 0 ? kDefaultServerPort : endpoint->port);
    return true;
  } catch (const std::exception& error) {
    ports_.messages.ShowError(
        std::string("Det gick inte att läsa in inställningarna för uppdateringsservern!") + CR + CR +
        error.what());
    return false;
  }
}

void TfrmUpdateProgram::ConnectAndWait() {
  // The caller starts UpdateTimer first: when it fires it sets timeoutFlag_, the only bound on
  // this wait besides connecting or a socket error.
  reader_.Reset();  // nothing of an earlier connection belongs to this one
  UpdateSocket_->Open();
  WaitUntil([this] { return timeoutFlag_ || UpdateSocket_->Connected() || connectFailure_; });
}

std::string TfrmUpdateProgram::SendRequest(const std::string& request) {
  // The result is empty when there is no server, the connection fails, the reply times out or an
  // exception is shown.
  std::string result;
  ports_.progress.ShowProgressWindow("Hämtar data",
                                     "Programmet hämtar uppgifter från uppdateringsservern...");
  try {
    replyText_.clear();
    replyFlag_ = false;
    // The endpoint is read only when no connection is open, so an open connection is reused.
    const bool haveServer = UpdateSocket_->Connected() || SetServerEndpoint();
    if (!UpdateSocket_->Connected() && haveServer) {
      connectFailure_ = false;
      timeoutFlag_ = false;
      StartUpdateTimer(kConnectTime);
      ConnectAndWait();
      // Cleared so that a connect time-out does not end a later wait.
      timeoutFlag_ = false;
      UpdateTimer->Stop();
    }
    if (UpdateSocket_->Connected()) {
      // Restarting SocketTimer gives the reply its full time. HandleReply takes most replies only
      // while SocketTimer runs.
      SocketTimer->Stop();
      SocketTimer->Start();
      replyTimeoutFlag_ = false;
      UpdateSocket_->SendText(request);
      WaitUntil([this] { return replyFlag_ || replyTimeoutFlag_; });
      SocketTimer->Stop();
      if (replyFlag_) result = replyText_;
    } else if (haveServer) {
      // A socket error leaves the old socket unusable, so it is replaced for the next request.
      if (connectFailure_) NewSocket();
      ports_.messages.ShowError("Det gick inte att ansluta till uppdateringsservern (felkod " +
                                std::to_string(lastSocketError_) + ")!" + CR + CR +
                                "Kontrollera adressen i " + ServerSource() + ".");
    }
  } catch (const std::exception& error) {
    ports_.messages.ShowError(std::string("Det gick inte att hämta data från uppdateringsservern!") +
                              CR + CR + error.what());
  }
  ports_.progress.CloseProgressWindow();
  return result;
}

int TfrmUpdateProgram::AskUpdateServerVersion() {
  // -1 means not yet asked. A failed or unreadable reply is kept as 0, so the server is asked only
  // once.
  if (serverVersion_ != -1) return serverVersion_;
  const std::string reply = SendRequest(RequestBytes(
      "GETSERVERVERSION", {WorkstationName(), std::to_string(ports_.programNumber)}));
  serverVersion_ = VersionTextNumber(reply).value_or(0);
  return serverVersion_;
}

void TfrmUpdateProgram::StartSuiteCopy() {
  // The suite folder's copy of the running program starts with this run's parameters plus the
  // restarting marker, in the program folder.
  ports_.shell.Execute("Open", ports_.suiteDataFolder() + FileNameOf(ports_.modulePath),
                       RestartArguments(ports_.parameters), ports_.programFolder(),
                       dbtools::ShowState::Normal);
}

int TfrmUpdateProgram::NxCheckForNewExeFile(std::string& path) {
  // path is in and out: empty means the running module, and on return path names the file
  // examined. An exception is shown and gives 0.
  int result = 0;
  try {
    programPath_ = path.empty() ? ports_.modulePath : path;
    const std::string f = FileNameOf(programPath_);
    int currentVersion = 0;
    currentVersionText_.clear();
    // When neither location holds the file, path keeps the caller's text and currentVersion stays
    // 0, so any offered version looks newer.
    auto examine = [&](const std::string& file) {
      path = file;
      currentVersion = FileVersionNumber(file, true);
      dbtools::TCEVersionInfo info(ports_.versions);
      info.GetInfo(file);
      currentVersionText_ = info.FProductVersion;
    };
    if (ports_.files.FileExists(programPath_))
      examine(programPath_);
    else if (ports_.files.FileExists(ports_.programFolder() + f))
      examine(ports_.programFolder() + f);
    // The administrator has turned the check off for this computer.
    if (MachineSetting(kMachineCheckSetting) == "0") return ports_.files.FileExists(path) ? 3 : 0;
    // Older servers cannot send files, so the suite folder's copy is the only source then.
    if (AskUpdateServerVersion() < kFirstDownloadServerVersion)
      result = FolderCheck(path, currentVersion);
    else
      result = ServerCheck(path, currentVersion);
  } catch (const std::exception& error) {
    ports_.messages.ShowInfo(std::string("Error in NxCheckForNewExeFile!") + CR + CR + error.what());
  }
  return result;
}

bool TfrmUpdateProgram::SuiteFolderKnown() const {
  // Without it the suite copy's path would be the bare file name, relative to whatever folder
  // is current.
  return !dbtools::Trim(ports_.suiteDataFolder()).empty();
}

bool TfrmUpdateProgram::DownloadedJustNow(const std::string& fileName) {
  const bool restarted = std::find(ports_.parameters.begin(), ports_.parameters.end(),
                                   std::string(kRestartingArgument)) != ports_.parameters.end();
  // Applies only to a run started with the restarting marker that has a stored stamp for this
  // file.
  if (!restarted || !ports_.readUserSetting || !ports_.wallClock) return false;
  const std::optional<long long> stamp =
      ToInteger<long long>(ports_.readUserSetting(kLastDownloadSetting + fileName));
  if (!stamp) return false;
  const long long now = SecondsOf(ports_.wallClock());
  // With a 60-second pause, a stamp of 1000 and now at 1030 give true. A stamp in the future,
  // after the clock has gone back, gives false.
  return now >= *stamp && now - *stamp < kRedownloadPause.count();
}

void TfrmUpdateProgram::RememberDownloadAttempt(const std::string& fileName) {
  if (!ports_.writeUserSetting || !ports_.wallClock) return;
  // The stamp is written before the file is asked for, so the restart that follows a download
  // finds it.
  ports_.writeUserSetting(kLastDownloadSetting + fileName,
                          std::to_string(SecondsOf(ports_.wallClock())));
}

int TfrmUpdateProgram::FolderCheck(const std::string& path, int currentVersion) {
  // Without a suite folder there is nothing to compare with: an existing file is used as it is.
  if (!SuiteFolderKnown()) return ports_.files.FileExists(path) ? 3 : 0;
  const std::string suiteFile = ports_.suiteDataFolder() + FileNameOf(programPath_);
  const bool suiteExists = ports_.files.FileExists(suiteFile);
  // The running program is replaced only when the checked path is exactly the module's own path.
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
  // For another program's file, the suite copy is used (3) unless the file checked is newer than
  // it.
  if (suiteExists) return currentVersion > FileVersionNumber(suiteFile, true) ? 0 : 3;
  return ports_.files.FileExists(path) ? 3 : 0;
}

std::string TfrmUpdateProgram::NoContactMessage(int seconds) const {
  // The caller passes the seconds to name, matching the wait it gave up on.
  return "Fick ingen kontakt med uppdateringsservern inom " + std::to_string(seconds) +
         " sekunder!";
}

// The conversation: connect, then ask GETNEWVERSION. When the server first fetches the version
// itself it says so with error 209 or 210, then 212 when it is ready, and the version is asked
// again. The reply then decides: up to date, start or use the suite copy, or download. A download
// ends through downloadResult_, set by InstallProgram, or through failure_.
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
  const std::vector<std::string> fields = {f, WorkstationName(),
                                           std::to_string(ports_.programNumber)};
  auto askVersion = [&]() {
    StartUpdateTimer(kReplyTime);
    replyFlag_ = false;
    UpdateSocket_->SendText(RequestBytes("GETNEWVERSION", fields));
  };

  ports_.progress.ShowProgressWindow("Uppdaterar", downloading);
  try {
    // Closing first starts the conversation on a fresh connection, and ConnectAndWait empties the
    // reader.
    if (UpdateSocket_->Connected()) UpdateSocket_->Close();
    timeoutFlag_ = connectFailure_ = serverFetching_ = serverReady_ = failure_ = false;
    fileRequested_ = false;
    errorText_.clear();
    downloadResult_ = 0;
    // conversationEnd_ limits how long an arriving file keeps UpdateTimer alive in
    // UpdateSocketRead.
    conversationEnd_ = ports_.loop.Now() + kConversationTime;
    const bool haveServer = SetServerEndpoint();
    if (haveServer) {
      StartUpdateTimer(kConnectTime);
      ConnectAndWait();
    }
    if (connectFailure_) NewSocket();
    if (!haveServer) {
      // Told already; the program goes on with the version it has.
    } else if (timeoutFlag_) {
      timedOut(5);
    } else if (UpdateSocket_->Connected()) {
      askVersion();
      // Ends on the version reply, the server's fetching notice (209 or 210), a failure or the
      // time-out.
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
        // Kept so that RefusalOf and AcceptSignature can hold the received file and signature to
        // it.
        announcedVersion_ = replyText_;
        // An unreadable reply counts as the current version: "" gives serverVersion equal to
        // currentVersion, so the result is 3 and nothing is downloaded.
        const int serverVersion = VersionTextNumber(replyText_).value_or(currentVersion);
        if (currentVersion >= serverVersion) {
          result = 3;
        } else if (!SuiteFolderKnown()) {
          errorText_ += std::string("Mappen för programsviten är okänd, så den nya versionen kan "
                                    "inte sparas.") + CR;
        } else if (DownloadedJustNow(f)) {
          // Restarted after a download, and the server still offers a newer version: fetching it
          // again would only restart again.
          errorText_ += "Programmet startades nyss om efter en nedladdning av " + f +
                        ", och servern erbjuder ändå en nyare version. Ingen ny nedladdning görs "
                        "förrän om en minut." + CR;
        } else if (ports_.files.FileExists(suiteFile) && programPath_ == ports_.modulePath &&
                   FileVersionNumber(ports_.suiteDataFolder() + FileNameOf(ports_.modulePath),
                                     false) == serverVersion &&
                   SuiteCopyTrusted(suiteFile)) {
          // The suite copy is already the announced version and verifies, so it is started instead
          // of downloading.
          StartSuiteCopy();
          result = 1;
        } else if (programPath_ != ports_.modulePath && ports_.files.FileExists(suiteFile) &&
                   FileVersionNumber(suiteFile, true) == serverVersion) {
          // For another program's file, a suite copy of the announced version is used as it is.
          result = 3;
        } else {
          ports_.progress.ShowProgressWindow("Uppdaterar", downloading);
          RememberDownloadAttempt(f);
          // Cleared so that the first file to arrive is taken as the program, not as a signature
          // file.
          unsignedProgram_.reset();
          fileRequested_ = true;
          UpdateSocket_->SendText(FileRequest(f));
          StartUpdateTimer(kFetchTime);
          // InstallProgram sets downloadResult_. A refusal, an oversized reply or a connection
          // closed mid-file sets failure_.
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
    // Cleared on every exit so that a file arriving late is never installed.
    fileRequested_ = false;
    ports_.progress.CloseProgressWindow();
    throw;
  }
  fileRequested_ = false;
  UpdateTimer->Stop();
  ports_.progress.CloseProgressWindow();
  if (result == 0) {
    // With an existing file the check falls back to it (3) after the notice.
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
    // An empty read completes nothing.
    if (buffer.empty()) return;
    for (const Reply& reply : reader_.Feed(buffer)) HandleReply(reply);
    // A requested file that keeps arriving keeps its time-out from expiring, within the bound of
    // the whole conversation.
    if (reader_.CollectingFile() && fileRequested_ && UpdateTimer->Enabled() &&
        ports_.loop.Now() < conversationEnd_) {
      UpdateTimer->Stop();
      UpdateTimer->Start();
    }
  } catch (const ReplyTooLarge& error) {
    // The reader has already forgotten everything. Closing drops the rest of the stream, and
    // failure_ ends the wait.
    errorText_ += std::string(error.what()) + "." + CR;
    failure_ = true;
    UpdateSocket_->Close();
  } catch (const std::exception& error) {
    ports_.messages.ShowNotice(std::string("Error in UpdateSocketRead!") + CR + CR + error.what());
  }
}

void TfrmUpdateProgram::HandleReply(const Reply& reply) {
  // A reply is taken only while a wait for it is open and only once: the first sets replyFlag_ and
  // later ones are ignored.
  auto accept = [this](const std::string& text) {
    replyText_ = text;
    replyFlag_ = true;
  };
  switch (reply.kind) {
    case ReplyKind::InvalidInput:
      // An older server's answer is accepted as the text kInvalidInputVersion.
      if (SocketTimer->Enabled() && !replyFlag_) accept(kInvalidInputVersion);
      break;
    case ReplyKind::NewVersion:
      // UpdateTimer also counts here because ServerCheck waits for this reply under UpdateTimer,
      // not SocketTimer.
      if ((SocketTimer->Enabled() || UpdateTimer->Enabled()) && !replyFlag_)
        accept(dbtools::AnsiToUtf8(reply.text));
      break;
    case ReplyKind::ServerVersion:
      if (SocketTimer->Enabled() && !replyFlag_) accept(dbtools::AnsiToUtf8(reply.text));
      break;
    case ReplyKind::Error:
      // Ends a SendRequest wait with empty text, then acts on the error's code.
      if (SocketTimer->Enabled() && !replyFlag_) accept("");
      HandleError(dbtools::AnsiToUtf8(reply.text));
      break;
    case ReplyKind::File:
      // Only the file asked for: one that comes otherwise is not installed, nor started.
      if (!fileRequested_) break;
      // While a program is held, the next file is the signature file asked for after it.
      if (unsignedProgram_)
        AcceptSignature(reply.text);
      else
        InstallFile(reply.text);
      break;
  }
}

void TfrmUpdateProgram::HandleError(const std::string& message) {
  auto collect = [&] { errorText_ += message + CR; };
  // The codes are searched anywhere in the message: "ERROR: 210 ..." sets serverFetching_, and the
  // text is kept in errorText_ for later notices.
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
    // An unknown message ends the conversation and is shown to the user at once.
    failure_ = true;
    ports_.messages.ShowNotice(std::string("Uppdateringsservern svarade med ett eget meddelande:") +
                               CR + CR + message);
  }
}

std::string TfrmUpdateProgram::RefusalOf(const std::string& file, const std::string& written) {
  // Anything but a Windows program would be started as one.
  if (!file.starts_with("MZ")) return "Den mottagna filen är inget Windows-program.";
  dbtools::TCEVersionInfo info(ports_.versions);
  info.GetInfo(written);
  // A product version with no number counts as none.
  const std::string received = VersionTextNumber(info.FProductVersion) ? info.FProductVersion : "";
  const std::string shown = received.empty() ? "ingen version" : "version " + received;
  // A server whose file is not the version it announced would be asked again at every start.
  if (!SameVersion(received, announcedVersion_))
    return "Den mottagna filen har " + shown + ", inte version " + announcedVersion_ +
           " som servern angav.";
  // Skipped when the current version is unknown, for example when no file existed.
  if (!currentVersionText_.empty() && !NewerVersion(received, currentVersionText_))
    return "Den mottagna filen har " + shown + ", som inte är nyare än den som finns (version " +
           currentVersionText_ + ").";
  return {};
}

void TfrmUpdateProgram::InstallFile(const std::string& payload) {
  // Deciphered before the time-out stops: a payload that fails leaves the wait to end by it.
  const std::string file = DecipherPayload(ports_.cipher, payload);
  fileRequested_ = false;  // one file per request
  UpdateTimer->Stop();
  ports_.loop.ProcessMessages();
  if (SignaturesRequired()) {
    // Nothing is installed before its signature file has come and verified.
    unsignedProgram_ = file;
    // Set again so that the coming signature file is accepted, with a fresh fetch timer.
    fileRequested_ = true;
    UpdateSocket_->SendText(FileRequest(FileNameOf(programPath_) + kSignatureSuffix));
    StartUpdateTimer(kFetchTime);
    return;
  }
  InstallProgram(file, std::nullopt);
}

void TfrmUpdateProgram::AcceptSignature(const std::string& payload) {
  const std::string signatureFile = DecipherPayload(ports_.cipher, payload);
  // The held program is taken and cleared in one step, so a further file is not taken as its
  // signature.
  const std::string program = *std::exchange(unsignedProgram_, std::nullopt);
  fileRequested_ = false;
  UpdateTimer->Stop();
  const std::string f = FileNameOf(programPath_);
  // Signed for the version the server announced (in any spelling of it: "4.10.3" is
  // "4.10.3.0"): a signature of another release does not carry over.
  const std::optional<ReleaseSignature> parsed = ParseReleaseSignature(signatureFile);
  // The announced version must match the signed one, and the trust port must verify the name,
  // version and exact bytes. Any failure sets failure_, which ends ServerCheck's wait.
  if (!parsed || !SameVersion(parsed->version, announcedVersion_) ||
      !ports_.trust->Verifies(f, parsed->version, program, signatureFile)) {
    errorText_ += "Den nya versionen av " + f + " är inte signerad av kliniken och installeras inte." +
                  CR;
    failure_ = true;
    return;
  }
  InstallProgram(program, signatureFile);
}

// The file is written to a temporary file beside its target and checked by RefusalOf. Then the
// signature file and the program replace their targets, and the new version is started or a
// restart script is run. The outcome goes to downloadResult_ (1, 2 or 3), or to failure_ with a
// reason.
void TfrmUpdateProgram::InstallProgram(const std::string& file,
                                       const std::optional<std::string>& signatureFile) {
  const std::string arguments = RestartArguments(ports_.parameters);
  const std::string f = FileNameOf(programPath_);
  const std::string suite = ports_.suiteDataFolder();
  // replacingRunningFile holds when the running program is the suite folder's own file, which
  // cannot be overwritten while it runs.
  const bool runningProgram = SameFileName(programPath_, ports_.modulePath);
  const bool replacingRunningFile = runningProgram && SameFileName(programPath_, suite + f);
  auto refuse = [this](const std::string& reason) {
    errorText_ += reason + CR;
    failure_ = true;
  };
  auto notSaved = [&] {
    // An older copy of another program's file can still be used (when nothing must be signed);
    // the running program's is not started in place of the new one, which would go back a
    // version.
    if (!runningProgram && !signatureFile && ports_.files.FileExists(suite + f)) {
      downloadResult_ = 3;
      return;
    }
    ports_.messages.ShowNotice("Det fanns en ny version av " + f +
                               " tillgänglig. Den gick dock inte att spara ner i katalogen " + CR +
                               suite + "!");
    downloadResult_ = 2;
  };
  auto removeQuietly = [this](const std::string& path) {
    try {
      ports_.files.RemoveFile(path);
    } catch (const std::exception&) {
      // Nothing more can be done about it here.
    }
  };
  if (replacingRunningFile) {
    // The check is needed only when a script will run.
    if (const std::string reason = ScriptRefusal(f, suite, ports_.programFolder()); !reason.empty())
      return refuse(reason);
  }
  // The running file cannot be replaced while it runs: a script does it once we have ended.
  const std::string target = suite + (replacingRunningFile ? "new_" : "") + f;
  // The signature goes beside the name the program will be started by. Until a script has
  // swapped the programs, the old copy does not verify with it, and is not started by a check.
  const std::string signature = suite + f + kSignatureSuffix;
  std::string temporary;
  try {
    temporary = ports_.files.WriteTemporaryBeside(target, file);
  } catch (const std::exception&) {
    return notSaved();
  }
  if (const std::string reason = RefusalOf(file, temporary); !reason.empty()) {
    removeQuietly(temporary);
    return refuse(reason);
  }
  try {
    // The signature replaces its target before the program does.
    if (signatureFile) {
      const std::string signatureTemporary =
          ports_.files.WriteTemporaryBeside(signature, *signatureFile);
      try {
        ports_.files.ReplaceFile(signatureTemporary, signature);
      } catch (const std::exception&) {
        removeQuietly(signatureTemporary);
        throw;
      }
    }
    ports_.files.ReplaceFile(temporary, target);
  } catch (const std::exception&) {
    removeQuietly(temporary);
    return notSaved();
  }
  if (replacingRunningFile) {
    ports_.progress.ShowProgress("Startar ny version", "Startar ny version av " + f + ". Vänta...",
                                 1);
    const std::string temp = ports_.tempFolder();
    const std::string script = temp + "NX_Restart_" + f + ".bat";
    try {
      ports_.files.RemoveFile(script);
      ports_.files.WriteFile(script, RestartScript(f, suite, ports_.programFolder(),
                                                   ScriptRestartArguments(ports_.parameters)));
    } catch (const std::exception&) {
      removeQuietly(script);
      // The new_ copy is removed too, so a failed restart leaves no stray replacement.
      removeQuietly(target);
      return notSaved();
    }
    // The hidden script waits, swaps the files and starts the new version once this process has
    // exited and freed the file.
    ports_.shell.Execute("Open", script, "", temp, dbtools::ShowState::Hidden);
    ports_.exitProcess(0);
    downloadResult_ = 1;
    return;
  }
  ports_.loop.Sleep(std::chrono::milliseconds(100));
  // A running program outside the suite folder is replaced by starting the new suite copy with the
  // same arguments. For another program's file, 3 tells the caller to use the suite copy.
  if (runningProgram) {
    ports_.shell.Execute("Open", suite + FileNameOf(ports_.modulePath), arguments,
                         ports_.programFolder(), dbtools::ShowState::Normal);
    downloadResult_ = 1;
  } else {
    downloadResult_ = 3;
  }
}

bool TfrmUpdateProgram::SignaturesRequired() const {
  // Without a trust port nothing needs a signature.
  return ports_.trust && ports_.trust->KeySet();
}

bool TfrmUpdateProgram::SuiteCopyTrusted(const std::string& copy) {
  if (!SignaturesRequired()) return true;
  const std::optional<std::string> bytes = ports_.files.ReadFile(copy);
  const std::optional<std::string> signatureFile = ports_.files.ReadFile(copy + kSignatureSuffix);
  // A missing copy or signature file means the copy is not trusted.
  if (!bytes || !signatureFile) return false;
  // The signed version must be the one the copy says it is, which is what made it look newer.
  const std::optional<ReleaseSignature> signature = ParseReleaseSignature(*signatureFile);
  // Example: a copy with product version "4.10.3" and a signature for "4.10.3" both give 4103 and
  // go on to verification.
  if (!signature || VersionTextNumber(signature->version) != FileVersionNumber(copy, false))
    return false;
  return ports_.trust->Verifies(FileNameOf(copy), signature->version, *bytes, *signatureFile);
}

std::string TfrmUpdateProgram::FileRequest(const std::string& fileName) {
  return RequestBytes("GETNEWCLIENT",
                      {fileName, WorkstationName(), std::to_string(ports_.programNumber)});
}

void TfrmUpdateProgram::UpdateSocketError(int& errorCode) {
  // connectFailure_ ends ConnectAndWait's wait, and the code is kept for the connect-failure
  // message.
  connectFailure_ = true;
  lastSocketError_ = errorCode;
  errorCode = 0;
}

void TfrmUpdateProgram::UpdateSocketClose() {
  try {
    // Measured before Finish, which forgets the half-received file.
    const bool halfFile = reader_.CollectingFile() && fileRequested_;
    // An error line without a line end ends with the connection.
    for (const Reply& reply : reader_.Finish()) HandleReply(reply);
    if (halfFile) {
      errorText_ += std::string("Anslutningen till uppdateringsservern bröts innan hela filen "
                                "hade kommit.") + CR;
      failure_ = true;
    }
  } catch (const std::exception& error) {
    ports_.messages.ShowNotice(std::string("Error in UpdateSocketRead!") + CR + CR + error.what());
  }
}

void TfrmUpdateProgram::UpdateTimerTimer() {
  // timeoutFlag_ ends whichever wait is open. Closing the socket keeps a late reply from arriving
  // afterwards.
  timeoutFlag_ = true;
  UpdateTimer->Stop();
  UpdateSocket_->Close();
  // An error line still waiting for its end is taken as it came; a half file is dropped.
  for (const Reply& reply : reader_.Finish()) HandleReply(reply);
}

void TfrmUpdateProgram::SocketTimerTimer() {
  // Ends SendRequest's wait. With replyFlag_ still false the request returns empty.
  replyTimeoutFlag_ = true;
  SocketTimer->Stop();
}

}  // namespace update

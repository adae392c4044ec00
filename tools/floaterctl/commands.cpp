/*
 * Implements floaterctl's command line. RunFloaterCtl matches the first argument against the
 * kCommands table and runs the chosen handler on the remaining arguments. It turns a thrown
 * CommandError into one line on the error stream plus that error's exit code, and any other
 * std::exception into kExitBadInput. Handlers parse their own arguments and write results to
 * context.out. Each optional capability in Context (signer, trustFor, settings, versions,
 * dicomCount, switchLogFolder) is tested before it is used. The update command hands keygen, sign
 * and verify to their own functions and does pack and unpack itself, deciphering and then checking
 * what it unpacks.
 */
#include "floaterctl/commands.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <ostream>

#include "app/program_key.h"
#include "app/switch_log.h"
#include "dbtools/credentials/credential_cipher.h"
#include "dbtools/settings_store.h"
#include "dbtools/strconv.h"
#include "dbtools/text.h"
#include "dbtools/version_info.h"
#include "dicom/data_set.h"
#include "update/release_signature.h"
#include "update/release_trust.h"
#include "update/update_program.h"

namespace floaterctl {
namespace {

// One entry of the dispatch table: RunFloaterCtl compares name with the first argument and calls
// run with the arguments after it, and PrintUsage prints usage after the name.
struct Command {
  const char* name;
  const char* usage;  // the arguments after the name
  int (*run)(const Args& args, Context& context);
};

// One line per top-level command.
constexpr Command kCommands[] = {
    {"credential", "encrypt|decrypt [--key HEX32] TEXT", RunCredentialCommand},
    {"setting", "read SECTION NAME | write SECTION NAME VALUE", RunSettingCommand},
    {"update",
     "pack|unpack [--key HEX32] FILE OUT | keygen OUTDIR [--program-folder FOLDER] |\n"
     "      sign FILE [--key PRIVATEKEYFILE] [--version V] |\n"
     "      verify FILE [--public-key BASE64] [--version V]",
     RunUpdateCommand},
    {"dicom", "dump FILE | count PERSONNR", RunDicomCommand},
    {"log", "show [--from YYYY-MM-DD] [--personnr N] [--folder DIR]", RunLogCommand},
};

// Goes to the error stream with exit 2 when there are no arguments, and to context.out with exit 0
// when help is asked for.
void PrintUsage(std::ostream& stream) {
  stream << "usage:\n";
  for (const Command& command : kCommands) {
    stream << "  floaterctl " << command.name << ' ' << command.usage << '\n';
  }
  stream << "exit codes:\n"
            "  0 done\n"
            "  1 not found: nothing to print (a setting that is not set)\n"
            "  2 bad command line or input\n"
            "  3 the system refused: a write, a connection\n";
}

// Scripts read an error as one line; system and driver messages may hold several.
std::string OneLine(std::string text) {
  // Each CR and LF becomes a space rather than being removed, so a CRLF pair leaves two spaces and
  // words on either side never run together.
  for (char& c : text)
    if (c == '\r' || c == '\n') c = ' ';
  return text;
}

// Value of one hexadecimal digit in either letter case, or -1 for anything else; 'b' and 'B' both
// give 11.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Turns exactly 2 * key.size() hex digits into key bytes, high digit first, so "0aFF..." gives
// 0x0A, 0xFF, and so on. Any other length, or any non-hex digit, throws CommandError.
dbtools::CredentialCipher::Key ParseKey(const std::string& hex) {
  dbtools::CredentialCipher::Key key{};
  bool valid = hex.size() == 2 * key.size();
  for (size_t i = 0; valid && i < key.size(); ++i) {
    const int high = HexDigit(hex[2 * i]);
    const int low = HexDigit(hex[2 * i + 1]);
    valid = high >= 0 && low >= 0;
    // Also runs for a pair holding a -1 digit, but the loop then stops and the throw below
    // discards the key.
    key[i] = static_cast<uint8_t>(high << 4 | low);
  }
  if (!valid) throw CommandError("--key needs 32 hexadecimal digits");
  return key;
}

// The bytes are taken as UTF-8, so non-ASCII names reach the file system intact instead of being
// read in the system's narrow encoding.
std::filesystem::path PathOf(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

// Binary mode keeps the file's bytes exactly, CRs included.
std::string ReadWholeFile(const std::string& name) {
  std::ifstream in(PathOf(name), std::ios::binary);
  if (!in) throw CommandError("cannot read \"" + name + "\"");
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Truncates any existing file. A failed write or flush throws with kExitRefused, because the
// system refused the write rather than the input being bad.
void WriteWholeFile(const std::string& name, const std::string& bytes) {
  std::ofstream out(PathOf(name), std::ios::binary | std::ios::trunc);
  if (!out.write(bytes.data(), static_cast<std::streamsize>(bytes.size())) || !out.flush())
    throw CommandError("cannot write \"" + name + "\"", kExitRefused);
}

// Passing an error_code keeps exists() from throwing, so a path that cannot be checked counts as
// not existing.
bool FileExists(const std::string& name) {
  std::error_code error;
  return std::filesystem::exists(PathOf(name), error);
}

// The same file, as far as the names tell (Windows does not tell letter case apart).
bool SamePath(const std::string& a, const std::string& b) {
  // weakly_canonical resolves the part of each path that exists and normalises the rest, then A to
  // Z are lowered, so "C:\Out\a.exe" and "c:\out\A.EXE" compare equal. Letters outside ASCII are
  // not folded.
  std::error_code error;
  auto normal = [&error](const std::string& name) {
    std::u8string text = std::filesystem::weakly_canonical(PathOf(name), error).u8string();
    for (char8_t& c : text)
      if (c >= u8'A' && c <= u8'Z') c = static_cast<char8_t>(c - u8'A' + u8'a');
    return text;
  };
  return normal(a) == normal(b);
}

// The version a release is signed for unless one is given: the file's own product version.
std::string ProductVersionOf(const std::string& file, Context& context, const std::string& command) {
  // With no versions source, or when the file yields no product version or only kInfoNotAvailable,
  // the user must pass --version. The command name prefixes the error.
  if (context.versions) {
    dbtools::TCEVersionInfo info(*context.versions);
    info.GetInfo(file);
    if (!info.FProductVersion.empty() && info.FProductVersion != dbtools::kInfoNotAvailable)
      return info.FProductVersion;
  }
  throw CommandError(command + ": \"" + file + "\" has no product version; give --version");
}

// The name keygen writes into OUTDIR, and sign's default --key, which is then looked up in the
// current folder.
constexpr char kPrivateKeyFileName[] = "update_private_key.txt";
constexpr char kPublicKeyRegFileName[] = "update_public_key.reg";

// A .reg file that sets the public key machine-wide, as regedit and group policy import it.
std::string PublicKeyRegFile(const std::string& settingsKey, const std::string& publicKey) {
  // The key path comes from UpdateRegistryKey placed under HKEY_LOCAL_MACHINE, and the value name
  // from kPublicKeyValue. Lines end in CRLF, as .reg files use.
  const std::string text = "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\" +
                           update::UpdateRegistryKey(settingsKey) + "]\r\n\"" +
                           update::kPublicKeyValue + "\"=\"" + publicKey + "\"\r\n";
  std::string bytes = "\xFF\xFE";  // UTF-16 with its byte-order mark: any folder name survives
  // Each UTF-16 unit is written low byte first, which matches the FF FE mark for little-endian
  // UTF-16.
  for (char16_t unit : dbtools::Utf8ToUtf16(text)) {
    bytes += static_cast<char>(unit & 0xFF);
    bytes += static_cast<char>(unit >> 8);
  }
  return bytes;
}

// An option "NAME VALUE" of OneOperandWithOptions; `missing` is the error for a NAME without its
// VALUE (the usage when null).
struct Option {
  const char* name;
  std::string* value;
  const char* missing = nullptr;
};

// The one operand of keygen, sign and verify, with their options in any order around it; no
// operand, a second one or an option without its value raises `usage`.
std::string OneOperandWithOptions(const Args& args, std::initializer_list<Option> options,
                                  const char* usage) {
  // An option's value is always the next argument, even when it looks like an option: "--key
  // --version" sets the key file to "--version".
  std::string operand;
  for (size_t i = 0; i < args.size(); ++i) {
    const Option* option = nullptr;
    for (const Option& o : options)
      if (args[i] == o.name) option = &o;
    if (option) {
      // The option is the last argument, so report its own missing-value error when it has one,
      // otherwise the usage.
      if (++i == args.size()) throw CommandError(option->missing ? option->missing : usage);
      *option->value = args[i];
    } else if (operand.empty()) {
      operand = args[i];
    } else {
      throw CommandError(usage);
    }
  }
  if (operand.empty()) throw CommandError(usage);
  return operand;
}

// update keygen OUTDIR [--program-folder FOLDER]
int RunKeygen(const Args& args, Context& context) {
  std::string programFolder;
  const std::string outDir = OneOperandWithOptions(
      args,
      {{"--program-folder", &programFolder, "update keygen: --program-folder needs a folder"}},
      "update keygen: usage: update keygen OUTDIR [--program-folder FOLDER]");
  if (!context.signer) throw CommandError("update keygen: no cryptography on this system");
  std::string settingsKey;
  // The settings key comes from the folder given, otherwise from the current installation's
  // settings store. With neither, there is no registry key for the .reg file to set.
  if (!programFolder.empty()) {
    settingsKey = dbtools::MakeSettingsKey(programFolder);
  } else if (context.settings) {
    settingsKey = context.settings->SettingsKey();
  } else {
    throw CommandError("update keygen: give the installation's folder with --program-folder");
  }
  // Joins a file name to OUTDIR and converts it back to the UTF-8 std::string that the file
  // helpers take.
  auto inOutDir = [&outDir](const char* name) {
    const std::u8string path = (PathOf(outDir) / name).u8string();
    return std::string(path.begin(), path.end());
  };
  const std::string keyFile = inOutDir(kPrivateKeyFileName);
  // A key made once protects every workstation: never overwritten by accident.
  if (FileExists(keyFile)) throw CommandError("update keygen: \"" + keyFile + "\" already exists");
  const update::ReleaseKey key = context.signer->GenerateKey();
  const std::string publicKey = update::FormatPublicKey(key.publicPoint);
  // The private key is written before the .reg file. If the second write fails, the key file
  // already exists, so a rerun stops at the check above instead of replacing it.
  WriteWholeFile(keyFile, update::FormatPrivateKeyFile(key));
  WriteWholeFile(inOutDir(kPublicKeyRegFileName), PublicKeyRegFile(settingsKey, publicKey));
  // Only the public key goes to standard output, for scripts to capture.
  context.out << publicKey << '\n';
  return 0;
}

// update sign FILE [--key PRIVATEKEYFILE] [--version V]: writes FILE.sig.
int RunSign(const Args& args, Context& context) {
  const char* usage = "update sign: usage: update sign FILE [--key PRIVATEKEYFILE] [--version V]";
  std::string keyFile = kPrivateKeyFileName, version;
  const std::string file =
      OneOperandWithOptions(args, {{"--key", &keyFile}, {"--version", &version}}, usage);
  if (!context.signer) throw CommandError("update sign: no cryptography on this system");
  // The signature goes next to FILE, named FILE plus kSignatureSuffix.
  const std::string output = file + update::kSignatureSuffix;
  // Both clashes are checked before anything is read, so a mistaken --key or FILE cannot overwrite
  // the private key or the release itself.
  if (SamePath(output, keyFile) || SamePath(output, file))
    throw CommandError("update sign: the signature would overwrite \"" + output + "\"");
  const std::string bytes = ReadWholeFile(file);
  // A key file that does not parse stops the command here, before any version lookup.
  const std::optional<update::ReleaseKey> key = update::ParsePrivateKeyFile(ReadWholeFile(keyFile));
  if (!key) throw CommandError("update sign: \"" + keyFile + "\" is not a private key file");
  if (version.empty()) version = ProductVersionOf(file, context, "update sign");
  // Sign gets the same name, version and bytes that are stored in the signature record beside its
  // result.
  const std::string name = update::FileNameOf(file);
  update::ReleaseSignature signature{name, version,
                                     context.signer->Sign(*key, name, version, bytes)};
  WriteWholeFile(output, update::FormatReleaseSignature(signature));
  context.out << output << '\n';
  return 0;
}

// update verify FILE [--public-key BASE64] [--version V]: FILE.sig as the update client checks
// it, by default with the machine's public key.
int RunVerify(const Args& args, Context& context) {
  const char* usage = "update verify: usage: update verify FILE [--public-key BASE64] [--version V]";
  std::string publicKey, version;
  const std::string file =
      OneOperandWithOptions(args, {{"--public-key", &publicKey}, {"--version", &version}}, usage);
  if (!context.trustFor) throw CommandError("update verify: no cryptography on this system");
  // An explicit --public-key wins. Otherwise the machine-wide key is read from the settings store,
  // when there is one.
  if (publicKey.empty() && context.settings) publicKey = update::ReadMachinePublicKey(*context.settings);
  // The key must parse before any file is read, so an empty or malformed key is reported as
  // missing.
  if (!update::ParsePublicKey(publicKey))
    throw CommandError("update verify: no public key (give --public-key or set it machine-wide)");
  const std::string bytes = ReadWholeFile(file);
  // Reads FILE plus kSignatureSuffix, the name that RunSign writes.
  const std::string signatureFile = ReadWholeFile(file + update::kSignatureSuffix);
  if (version.empty()) version = ProductVersionOf(file, context, "update verify");
  // Verifies gets the name, version and bytes the way RunSign passed them to Sign, together with
  // the signature file's text.
  if (!context.trustFor(publicKey)->Verifies(update::FileNameOf(file), version, bytes, signatureFile))
    throw CommandError("update verify: \"" + file + update::kSignatureSuffix + "\" does not verify");
  context.out << "verified\n";
  return 0;
}

}  // namespace

// An empty command line prints the usage to err with exit 2. A request for help prints it to
// context.out with exit 0.
int RunFloaterCtl(const Args& args, Context context, std::ostream& err) {
  if (args.empty()) {
    PrintUsage(err);
    return 2;
  }
  if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
    PrintUsage(context.out);
    return 0;
  }
  // Handlers report failures by throwing. A CommandError carries its own exit code, and any other
  // std::exception becomes kExitBadInput, each as one line.
  try {
    for (const Command& command : kCommands) {
      // Matching is exact and case-sensitive, and the handler sees only the arguments after the
      // command name.
      if (args[0] == command.name) return command.run(Args(args.begin() + 1, args.end()), context);
    }
    throw CommandError("unknown command \"" + args[0] + "\" (try floaterctl --help)");
  } catch (const CommandError& e) {
    err << "floaterctl: " << OneLine(e.what()) << '\n';
    return e.ExitCode();
  } catch (const std::exception& e) {
    err << "floaterctl: " << OneLine(e.what()) << '\n';
    return kExitBadInput;
  }
}

// credential encrypt|decrypt [--key HEX32] TEXT, with --key anywhere; "--" ends the options, for
// a text that begins with "--".
int RunCredentialCommand(const Args& args, Context& context) {
  Args operands;
  // app::Key() is the default key, replaced only by --key.
  dbtools::CredentialCipher::Key key = app::Key();
  bool keyGiven = false;
  bool optionsEnded = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Arguments shorter than two characters, any argument not starting with "--" (single-dash ones
    // included), and everything after "--" are operands. So "credential encrypt -- --secret"
    // encrypts "--secret".
    if (optionsEnded || arg.size() < 2 || arg.compare(0, 2, "--") != 0) {
      operands.push_back(arg);
    } else if (arg == "--") {
      optionsEnded = true;
    } else if (arg == "--key") {
      // A second --key is refused rather than silently replacing the first.
      if (keyGiven) throw CommandError("credential: --key given twice");
      if (++i == args.size()) throw CommandError("--key needs 32 hexadecimal digits");
      key = ParseKey(args[i]);
      keyGiven = true;
    } else {
      throw CommandError("credential: unknown option \"" + arg + "\"");
    }
  }
  // Exactly two operands are needed, the action then TEXT; "encrypt a b" has too many.
  if (operands.empty()) throw CommandError("credential: missing encrypt or decrypt");
  const std::string& action = operands[0];
  if (action != "encrypt" && action != "decrypt") {
    throw CommandError("credential: unknown command \"" + action + "\"");
  }
  if (operands.size() < 2) throw CommandError("credential " + action + ": missing TEXT");
  if (operands.size() > 2) throw CommandError("credential " + action + ": too many arguments");

  const dbtools::CredentialCipher cipher(key);
  context.out << (action == "encrypt" ? cipher.EncryptCredential(operands[1])
                                      : cipher.DecryptCredential(operands[1]))
              << '\n';
  return 0;
}

// setting read SECTION NAME | setting write SECTION NAME VALUE: the program's settings of the
// installation whose folder is the current one, as the floater itself reads and writes them.
int RunSettingCommand(const Args& args, Context& context) {
  if (!context.settings) throw CommandError("setting: there is no settings store on this system");
  // An empty value, whether stored blank or missing, gives kExitNotFound, so scripts can tell "not
  // set" from a failure.
  if (args.size() == 3 && args[0] == "read") {
    // Blank and missing are the same to the floater; "ERROR" would pass for a value.
    const std::string value = context.settings->ReadSettingDef(args[1], args[2], "");
    if (value.empty())
      throw CommandError("setting read: " + args[1] + " " + args[2] + " is not set", kExitNotFound);
    context.out << value << '\n';
    return 0;
  }
  if (args.size() == 4 && args[0] == "write") {
    const dbtools::SettingWritten written = context.settings->WriteSetting(args[1], args[2], args[3]);
    // Success requires the value to be stored both for this user and machine-wide. A partial write
    // still fails with kExitRefused, and the message names which half landed.
    if (written.forUser && written.machineWide) return 0;
    // The registry's own error text is used when there is one, otherwise a generic reason.
    std::string reason = context.settings->LastRegistryError();
    if (reason.empty()) reason = "the registry did not store the value";
    const char* what = written.forUser       ? "written for this user, not machine-wide: "
                       : written.machineWide ? "written machine-wide, not for this user: "
                                             : "not written: ";
    throw CommandError(std::string("setting write: ") + what + reason, kExitRefused);
  }
  throw CommandError("setting: usage: setting read SECTION NAME | setting write SECTION NAME VALUE");
}

// update pack|unpack [--key HEX32] FILE OUT: a program file as the update server sends it (the
// bytes between the file reply's markers), and back.
int RunUpdateCommand(const Args& args, Context& context) {
  // keygen, sign and verify have their own parsers; anything else must be pack or unpack.
  if (!args.empty() && args[0] == "keygen") return RunKeygen(Args(args.begin() + 1, args.end()), context);
  if (!args.empty() && args[0] == "sign") return RunSign(Args(args.begin() + 1, args.end()), context);
  if (!args.empty() && args[0] == "verify") return RunVerify(Args(args.begin() + 1, args.end()), context);
  Args operands;
  dbtools::CredentialCipher::Key key = app::Key();
  // --key may stand anywhere and takes the next argument as its value. Here a repeated --key
  // replaces the earlier one.
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--key") {
      if (++i == args.size()) throw CommandError("--key needs 32 hexadecimal digits");
      key = ParseKey(args[i]);
    } else {
      operands.push_back(args[i]);
    }
  }
  if (operands.size() != 3 || (operands[0] != "pack" && operands[0] != "unpack"))
    throw CommandError("update: usage: update pack|unpack [--key HEX32] FILE OUT");
  const std::string& action = operands[0];
  const std::string& file = operands[1];
  // OUT may not name FILE, so the input is never replaced by its own packed or unpacked form.
  if (SamePath(file, operands[2]))
    throw CommandError("update " + action + ": OUT \"" + operands[2] + "\" is FILE itself");
  const dbtools::CredentialCipher cipher(key);
  const std::string input = ReadWholeFile(file);
  std::string output;
  if (action == "pack") {
    output = update::EncipherPayload(cipher, input);
  } else {
    // The payload is handled in 8-byte blocks, so a 1003-byte file is rejected before any
    // deciphering.
    if (input.size() % 8 != 0)
      throw CommandError("update unpack: the payload's length (" + std::to_string(input.size()) +
                         " bytes) is not a multiple of 8");
    // Any exception from DecipherPayload is replaced by a message naming the two likely causes.
    try {
      output = update::DecipherPayload(cipher, input);
    } catch (const std::exception&) {
      throw CommandError("update unpack: \"" + file +
                         "\" is cut short or made with another key: its last block's count is impossible");
    }
    // The server sends program files and their signatures; anything else is a cut package (a
    // count byte that happened to look possible) or another key's.
    const bool program = output.starts_with("MZ");
    // The output must begin with "MZ", the mark of a Windows executable, or parse as a release
    // signature.
    if (!program && !update::ParseReleaseSignature(output))
      throw CommandError("update unpack: \"" + file +
                         "\" is cut short or made with another key: it holds no Windows program");
    // Even an output starting with MZ is rejected when ProgramCutShort finds the program shorter
    // than its headers declare.
    if (program && update::ProgramCutShort(output))
      throw CommandError("update unpack: \"" + file +
                         "\" is cut short: the program inside is shorter than its headers say");
  }
  WriteWholeFile(operands[2], output);
  return 0;
}

// The count asks every source for exactly this patient: a DICOM query takes an empty id, '*' and
// '?' as patterns and '\\' as a separator of several ids, and each would count other patients.
std::string CheckedPersonnr(const std::string& text) {
  // Surrounding whitespace is trimmed. The trimmed number is returned, while the messages quote
  // the text as given.
  const std::string number = dbtools::Trim(text);
  if (number.empty()) throw CommandError("dicom count: the personal identity number is empty");
  if (number.find_first_of("*?\\") != std::string::npos)
    throw CommandError("dicom count: \"" + text +
                       "\" holds *, ? or \\, which would count other patients' images");
  // The count inserts a hyphen before the last four digits when there is none, and takes it
  // out again for the sources that store numbers without one.
  std::string digits = number;
  // A hyphen fifth from the end is dropped only for this check: "19121212-1212" gives 12 digits
  // and "121212-1212" gives 10, and the returned number keeps its hyphen.
  if (digits.size() > 5 && digits[digits.size() - 5] == '-') digits.erase(digits.size() - 5, 1);
  const bool allDigits = std::all_of(digits.begin(), digits.end(),
                                     [](char c) { return c >= '0' && c <= '9'; });
  // A hyphen anywhere else leaves a non-digit and fails, as does any digit count other than 10 or
  // 12.
  if (!allDigits || (digits.size() != 10 && digits.size() != 12))
    throw CommandError("dicom count: \"" + text +
                       "\" is not a personal identity number (10 or 12 digits, a hyphen before "
                       "the last four if any)");
  return number;
}

// One line per element, in the order Elements() gives: the tag text and VR, then an item count
// when items is at least 0 ("1 item", "3 items"), a byte count for binary values, or the value
// text. An empty value prints nothing after the VR.
void DumpDataSet(const std::string& path, std::ostream& out) {
  dicom::DataSet set;
  set.LoadFromFile(path);
  for (const auto& [tag, element] : set.Elements()) {
    out << dicom::TagText(tag) << ' ' << element.vr;
    if (element.items >= 0) {
      out << ' ' << element.items << (element.items == 1 ? " item" : " items");
    } else if (element.binary) {
      out << ' ' << element.length << " bytes";
    } else if (!element.value.empty()) {
      out << ' ' << element.value;
    }
    out << '\n';
  }
}

int RunDicomCommand(const Args& args, Context& context) {
  if (args.size() == 2 && args[0] == "dump") {
    DumpDataSet(args[1], context.out);
    return 0;
  }
  if (args.size() == 2 && args[0] == "count") {
    const std::string personnr = CheckedPersonnr(args[1]);
    // The number is checked before the database is looked for, so bad input is reported as such
    // even where there is no database.
    if (!context.dicomCount) throw CommandError("dicom count: no journal database here");
    // The exit code is whatever the count function returns.
    return context.dicomCount(personnr, context.out);
  }
  throw CommandError("dicom: usage: dicom dump FILE | dicom count PERSONNR");
}

// log show [--from YYYY-MM-DD] [--personnr N] [--folder DIR]: the switch log's lines, oldest
// month first, as they stand in the files.
int RunLogCommand(const Args& args, Context& context) {
  const std::string usage =
      "log: usage: log show [--from YYYY-MM-DD] [--personnr N] [--folder DIR]";
  if (args.empty() || args[0] != "show") throw CommandError(usage);
  std::string from, personnr, folder;
  // Options follow "show" as NAME VALUE pairs. A name without a value, or an unknown name, gives
  // the usage.
  for (size_t i = 1; i < args.size(); i += 2) {
    if (i + 1 >= args.size()) throw CommandError(usage);
    const std::string& value = args[i + 1];
    if (args[i] == "--from") {
      // Only the shape is checked: ten characters, hyphens at positions 4 and 7, digits or hyphens
      // elsewhere. So "9999-99-99" passes.
      const bool date = value.size() == 10 && value[4] == '-' && value[7] == '-' &&
                        std::all_of(value.begin(), value.end(),
                                    [](char c) { return c == '-' || (c >= '0' && c <= '9'); });
      if (!date) throw CommandError("log: --from needs a date as YYYY-MM-DD");
      from = value;
    } else if (args[i] == "--personnr") {
      if (value.empty()) throw CommandError("log: --personnr needs a number");
      personnr = value;
    } else if (args[i] == "--folder") {
      folder = value;
    } else {
      throw CommandError(usage);
    }
  }
  // --folder wins; otherwise the folder comes from switchLogFolder when that is available.
  if (folder.empty() && context.switchLogFolder) folder = context.switchLogFolder();
  if (folder.empty()) throw CommandError("log: no suite folder here; give --folder DIR");
  std::vector<std::pair<std::pair<int, int>, std::filesystem::path>> files;
  std::error_code error;
  // With an error_code, a folder that cannot be read ends the loop instead of throwing, and the
  // error is reported after it. Only files whose names SwitchLogMonth accepts are kept, paired
  // with the key it returns.
  for (const auto& entry : std::filesystem::directory_iterator(PathOf(folder), error)) {
    const std::u8string name = entry.path().filename().u8string();
    if (const auto month = app::SwitchLogMonth(std::string(name.begin(), name.end())))
      files.emplace_back(*month, entry.path());
  }
  if (error) throw CommandError("log: cannot read the folder \"" + folder + "\"");
  // Pairs sort by that month key first, which gives the oldest-first order; the path only breaks
  // ties.
  std::sort(files.begin(), files.end());
  for (const auto& [month, path] : files) {
    std::ifstream in(path, std::ios::binary);
    for (std::string line; std::getline(in, line);) {
      const std::optional<app::SwitchLogRecord> record = app::ParseSwitchLogLine(line);
      // Lines that do not parse are skipped, as well as those that fail the --from and --personnr
      // filters.
      if (!record || !app::SwitchLogRecordMatches(*record, from, personnr)) continue;
      // In binary mode getline keeps a CR before each LF. Parsing sees the line as stored, and the
      // CR is dropped only before printing.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      context.out << line << '\n';
    }
  }
  return 0;
}

}  // namespace floaterctl

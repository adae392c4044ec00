#include "floaterctl/commands.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>

#include "app/program_key.h"
#include "app/switch_log.h"
#include "dbtools/credentials/credential_cipher.h"
#include "dbtools/settings_store.h"
#include "dicom/data_set.h"
#include "update/update_program.h"

namespace floaterctl {
namespace {

struct Command {
  const char* name;
  const char* usage;  // the arguments after the name
  int (*run)(const Args& args, Context& context);
};

// One line per top-level command.
constexpr Command kCommands[] = {
    {"credential", "encrypt|decrypt [--key HEX32] TEXT", RunCredentialCommand},
    {"setting", "read SECTION NAME | write SECTION NAME VALUE", RunSettingCommand},
    {"update", "pack|unpack [--key HEX32] FILE OUT", RunUpdateCommand},
    {"dicom", "dump FILE | count PERSONNR", RunDicomCommand},
    {"log", "show [--from YYYY-MM-DD] [--personnr N] [--folder DIR]", RunLogCommand},
};

void PrintUsage(std::ostream& stream) {
  stream << "usage:\n";
  for (const Command& command : kCommands) {
    stream << "  floaterctl " << command.name << ' ' << command.usage << '\n';
  }
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

dbtools::CredentialCipher::Key ParseKey(const std::string& hex) {
  dbtools::CredentialCipher::Key key{};
  bool valid = hex.size() == 2 * key.size();
  for (size_t i = 0; valid && i < key.size(); ++i) {
    const int high = HexDigit(hex[2 * i]);
    const int low = HexDigit(hex[2 * i + 1]);
    valid = high >= 0 && low >= 0;
    key[i] = static_cast<uint8_t>(high << 4 | low);
  }
  if (!valid) throw CommandError("--key needs 32 hexadecimal digits");
  return key;
}

std::filesystem::path PathOf(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string ReadWholeFile(const std::string& name) {
  std::ifstream in(PathOf(name), std::ios::binary);
  if (!in) throw CommandError("cannot read \"" + name + "\"");
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteWholeFile(const std::string& name, const std::string& bytes) {
  std::ofstream out(PathOf(name), std::ios::binary | std::ios::trunc);
  if (!out.write(bytes.data(), static_cast<std::streamsize>(bytes.size())) || !out.flush())
    throw CommandError("cannot write \"" + name + "\"");
}

}  // namespace

int RunFloaterCtl(const Args& args, std::ostream& out, std::ostream& err,
                  dbtools::SettingsStore* settings,
                  std::function<int(const std::string&, std::ostream&)> dicomCount,
                  std::function<std::string()> switchLogFolder) {
  if (args.empty()) {
    PrintUsage(err);
    return 2;
  }
  if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
    PrintUsage(out);
    return 0;
  }
  try {
    for (const Command& command : kCommands) {
      if (args[0] == command.name) {
        Context context{out, settings, dicomCount, switchLogFolder};
        return command.run(Args(args.begin() + 1, args.end()), context);
      }
    }
    throw CommandError("unknown command \"" + args[0] + "\" (try floaterctl --help)");
  } catch (const std::exception& e) {
    err << "floaterctl: " << e.what() << '\n';
    return 2;
  }
}

// credential encrypt|decrypt [--key HEX32] TEXT, with --key anywhere; "--" ends the options, for
// a text that begins with "--".
int RunCredentialCommand(const Args& args, Context& context) {
  Args operands;
  dbtools::CredentialCipher::Key key = app::Key();
  bool keyGiven = false;
  bool optionsEnded = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (optionsEnded || arg.size() < 2 || arg.compare(0, 2, "--") != 0) {
      operands.push_back(arg);
    } else if (arg == "--") {
      optionsEnded = true;
    } else if (arg == "--key") {
      if (keyGiven) throw CommandError("credential: --key given twice");
      if (++i == args.size()) throw CommandError("--key needs 32 hexadecimal digits");
      key = ParseKey(args[i]);
      keyGiven = true;
    } else {
      throw CommandError("credential: unknown option \"" + arg + "\"");
    }
  }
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
  if (args.size() == 3 && args[0] == "read") {
    context.out << context.settings->ReadSetting(args[1], args[2]) << '\n';
    return 0;
  }
  if (args.size() == 4 && args[0] == "write") {
    context.settings->WriteSetting(args[1], args[2], args[3]);
    return 0;
  }
  throw CommandError("setting: usage: setting read SECTION NAME | setting write SECTION NAME VALUE");
}

// update pack|unpack [--key HEX32] FILE OUT: a program file as the update server sends it (the
// bytes between the file reply's markers), and back.
int RunUpdateCommand(const Args& args, Context& context) {
  Args operands;
  dbtools::CredentialCipher::Key key = app::Key();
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
  const dbtools::CredentialCipher cipher(key);
  const std::string input = ReadWholeFile(operands[1]);
  std::string output;
  if (operands[0] == "pack") {
    output = update::EncipherPayload(cipher, input);
  } else {
    if (input.size() % 8 != 0)
      throw CommandError("update unpack: the payload's length (" + std::to_string(input.size()) +
                         " bytes) is not a multiple of 8");
    output = update::DecipherPayload(cipher, input);
  }
  WriteWholeFile(operands[2], output);
  return 0;
}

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
    if (!context.dicomCount) throw CommandError("dicom count: no journal database here");
    return context.dicomCount(args[1], context.out);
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
  for (size_t i = 1; i < args.size(); i += 2) {
    if (i + 1 >= args.size()) throw CommandError(usage);
    const std::string& value = args[i + 1];
    if (args[i] == "--from") {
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
  if (folder.empty() && context.switchLogFolder) folder = context.switchLogFolder();
  if (folder.empty()) throw CommandError("log: no suite folder here; give --folder DIR");
  std::vector<std::pair<std::pair<int, int>, std::filesystem::path>> files;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(PathOf(folder), error)) {
    const std::u8string name = entry.path().filename().u8string();
    if (const auto month = app::SwitchLogMonth(std::string(name.begin(), name.end())))
      files.emplace_back(*month, entry.path());
  }
  if (error) throw CommandError("log: cannot read the folder \"" + folder + "\"");
  std::sort(files.begin(), files.end());
  for (const auto& [month, path] : files) {
    std::ifstream in(path, std::ios::binary);
    for (std::string line; std::getline(in, line);) {
      const std::optional<app::SwitchLogRecord> record = app::ParseSwitchLogLine(line);
      if (!record || !app::SwitchLogRecordMatches(*record, from, personnr)) continue;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      context.out << line << '\n';
    }
  }
  return 0;
}

}  // namespace floaterctl

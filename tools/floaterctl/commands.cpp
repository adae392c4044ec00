#include "floaterctl/commands.h"

#include <ostream>

#include "app/program_key.h"
#include "dbtools/credentials/credential_cipher.h"
#include "dbtools/settings_store.h"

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

}  // namespace

int RunFloaterCtl(const Args& args, std::ostream& out, std::ostream& err,
                  dbtools::SettingsStore* settings) {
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
        Context context{out, settings};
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

}  // namespace floaterctl

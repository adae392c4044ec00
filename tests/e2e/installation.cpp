#include "e2e/installation.h"

#include <shlobj.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "dbtools/database.h"
#include "dbtools/win32/wide.h"
#include "fakes/test_databases.h"

namespace e2e {

std::string ReadFile(const std::string& path) {
  std::ifstream in(std::filesystem::path(win32::Wide(path)), std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteFile(const std::string& path, const std::string& bytes, bool append) {
  std::ofstream out(std::filesystem::path(win32::Wide(path)),
                    std::ios::binary | (append ? std::ios::app : std::ios::trunc));
  out << bytes;
}

// The Unix path of a Windows path, for the host's database drivers.
std::string UnixPathOf(const std::string& windowsPath) {
  using Convert = char*(__cdecl*)(const wchar_t*);
  const auto convert = reinterpret_cast<Convert>(reinterpret_cast<void*>(
      ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (!convert) throw std::runtime_error("not running under Wine: no Unix paths");
  char* unix = convert(win32::Wide(windowsPath).c_str());
  if (!unix) throw std::runtime_error("no Unix path for " + windowsPath);
  std::string result = unix;
  ::HeapFree(::GetProcessHeap(), 0, unix);
  return result;
}

// The statements of a generated SQL script: one ends where a line ends with ";". The script's
// own transaction is left out; each statement commits by itself.
std::vector<std::string> Statements(const std::string& script) {
  std::vector<std::string> statements;
  std::istringstream lines(script);
  std::string line;
  std::string current;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line.rfind("--", 0) == 0) continue;
    current += line + "\n";
    if (line.back() == ';') {
      if (current != "BEGIN;\n" && current != "COMMIT;\n") statements.push_back(current);
      current.clear();
    }
  }
  return statements;
}

void Exec(const std::string& connectionString, const std::vector<std::string>& statements) {
  dbtools::Connection connection;
  connection.ConnectionString = connectionString;
  connection.Limits = fakes::FixtureLimits();
  connection.Connect();
  for (const std::string& statement : statements) connection.Execute(statement);
}

std::string DataLinksFolder() {
  wchar_t common[MAX_PATH] = {};
  if (FAILED(::SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILES_COMMON, nullptr, 0, common)))
    throw std::runtime_error("no common program files folder");
  const std::wstring folder = std::wstring(common) + L"\\System\\Ole DB\\Data Links";
  ::SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);
  return win32::Narrow(folder) + "\\";
}

// The value of a key of an ODBC connection string (letter case ignored); empty when absent.
std::string OdbcValueOf(const std::string& connection, const std::string& key) {
  std::istringstream parts(connection);
  std::string part;
  while (std::getline(parts, part, ';')) {
    const size_t equals = part.find('=');
    if (equals == std::string::npos || equals != key.size()) continue;
    bool same = true;
    for (size_t i = 0; i < key.size(); ++i)
      same = same && std::tolower(static_cast<unsigned char>(part[i])) ==
                         std::tolower(static_cast<unsigned char>(key[i]));
    if (same) return part.substr(equals + 1);
  }
  return {};
}

// The connection string without its login (the keys "Uid" and "Pwd", letter case ignored).
std::string WithoutLogin(const std::string& connection) {
  std::istringstream parts(connection);
  std::string part;
  std::string result;
  while (std::getline(parts, part, ';')) {
    std::string key = part.substr(0, part.find('='));
    for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (key != "uid" && key != "pwd") result += part + ";";
  }
  return result;
}

// A data-link file as the data-link editor writes it: UTF-16 with a byte-order mark.
// With a user the login is stored in it, as the editor does when told to keep the password.
void WriteDataLink(const std::string& path, const std::string& extendedProperties,
                   const std::string& user, const std::string& password) {
  const std::string login = user.empty() ? "Persist Security Info=False;"
                                         : "Persist Security Info=True;User ID=" + user +
                                               ";Password=" + password + ";";
  const std::wstring text =
      win32::Wide("[oledb]\r\n; Everything after this line is an OLE DB initstring\r\n"
                  "Provider=MSDASQL.1;" + login + "Extended Properties=\"" +
                  extendedProperties + "\"\r\n");
  std::string bytes = "\xFF\xFE";
  for (wchar_t unit : text) {
    bytes += static_cast<char>(unit & 0xFF);
    bytes += static_cast<char>((unit >> 8) & 0xFF);
  }
  WriteFile(path, bytes);
}

int Occurrences(const std::string& text, const std::string& part) {
  int count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    ++count;
  return count;
}

}  // namespace e2e

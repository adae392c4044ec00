/*
 * Reads the SQL schema scripts of the source tree as separate statements and writes UTF-16
 * data-link files that name an ODBC connection.
 */
#include "e2e/install_files.h"

#include <fstream>

#include "dbtools/win32/wide.h"
#include "e2e/child_process.h"
#include "e2e/update_server_process.h"

namespace e2e {

std::vector<std::string> SchemaStatements(const std::string& name) {
  std::ifstream in(WinePath(std::string(FLOATER_SOURCE_DIR) + "/tools/schema/" + name));
  std::vector<std::string> statements;
  std::string line, current;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Blank lines and lines starting with "--" are skipped. A statement ends at a line ending in
    // ';', and text after the last ';' is dropped.
    if (line.empty() || line.rfind("--", 0) == 0) continue;
    current += line + "\n";
    if (line.back() == ';') {
      statements.push_back(current);
      current.clear();
    }
  }
  return statements;
}

void WriteDataLink(const std::string& path, const std::string& odbc) {
  const std::wstring text =
      win32::Wide("[oledb]\r\n; Everything after this line is an OLE DB initstring\r\n"
                  "Provider=MSDASQL.1;Persist Security Info=False;Extended Properties=\"" +
                  odbc + "\"\r\n");
  // "\xFF\xFE" is the little-endian byte-order mark; each UTF-16 unit then follows as its low byte
  // and then its high byte.
  std::string bytes = "\xFF\xFE";
  for (wchar_t unit : text) {
    bytes += static_cast<char>(unit & 0xFF);
    bytes += static_cast<char>((unit >> 8) & 0xFF);
  }
  WriteBytes(path, bytes);
}

}  // namespace e2e

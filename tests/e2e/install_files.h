#pragma once
// The files of a test installation: the schema scripts of the source tree and data-link files.
#include <string>
#include <vector>

namespace e2e {

// The statements of a schema script of the source tree (tools/schema/NAME).
std::vector<std::string> SchemaStatements(const std::string& name);
// A data-link file naming an ODBC connection, UTF-16 with a byte-order mark.
void WriteDataLink(const std::string& path, const std::string& odbc);

}  // namespace e2e

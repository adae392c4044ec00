// Data-link files come from the shared Data Links folder, where anyone may put anything: reading
// one, editing its login and translating it for ODBC must cope with any bytes.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "dbtools/data_link.h"
#include "dbtools/oledb_translation.h"
#include "dbtools/strconv.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::string value = dbtools::ReadIniText(dbtools::DecodeTextFile(bytes), "oledb", "Provider");
  if (dbtools::Utf16Length(value) > dbtools::kMaxIniValueLength) __builtin_trap();

  std::string connection = "Provider=" + value;
  dbtools::SetConnectionValue(connection, "User ID=", ";", "u");
  if (dbtools::GetConnectionValue(connection, "User ID=", ";") != "u") __builtin_trap();
  dbtools::SetConnectionValue(connection, "Password=", ";", "p;q");
  try {
    dbtools::OdbcConnectionString(connection, [] {
      return std::vector<std::string>{"ODBC Driver 18 for SQL Server"};
    });
  } catch (const std::runtime_error&) {
  }
  return 0;
}

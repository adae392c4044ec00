/*
 * Finds the engine's journal schema script under tools/schema in the source tree and runs it on
 * the test database one statement at a time, in file order. A statement is everything up to a line
 * that ends in a semicolon.
 */
#include "fakes/journal_schema.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace fakes {

void LoadJournalSchema(TestDatabase& db) {
  // The three parent_path steps climb from this file through tests/fakes to the source root.
  std::string path =
      std::filesystem::path(__FILE__).parent_path().parent_path().parent_path().generic_string() +
      (db.Engine() == DbEngine::Sqlite ? "/tools/schema/journal_sqlite.sql"
                                       : "/tools/schema/journal_postgresql.sql");
#ifdef _WIN32
  if (!path.empty() && path[0] == '/') path = "Z:" + path;
#endif
  std::ifstream in(std::filesystem::path(path), std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  // Statements end with ";" at the end of a line; comment lines are dropped.
  std::string line, current;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const auto first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line.compare(first, 2, "--") == 0) continue;
    current += line + "\n";
    if (line.back() == ';') {
      // Erasing from the last ';' drops it and the newline after it. Text after the final ';' of
      // the file is never run.
      current.erase(current.find_last_of(';'));
      db.Exec(current);
      current.clear();
    }
  }
}

}  // namespace fakes

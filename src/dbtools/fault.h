#pragma once
// Which fault an error is, so that a fault that lasts is told once and not at every attempt.
#include <exception>
#include <string>

namespace dbtools {

// The kind of an error: the database not answering in time, the link to it gone, a database
// error of one SQLSTATE class (its first two characters), or any other error by its text.
std::string FaultClass(const std::exception& error);

// Remembers the fault last told, so that while one fault lasts only its first occurrence is.
class FaultMemory {
 public:
  // True when this fault (the place it happened and its class) differs from the one last told;
  // it is then the one remembered.
  bool IsNew(const std::string& where, const std::exception& error);
  // Work succeeded: the next fault is new, whatever it is.
  void Clear() { last_.clear(); }

 private:
  std::string last_;
};

}  // namespace dbtools

#pragma once
// Data-link files and the connection strings they hold: reading INI-style values the way the
// system's profile-string reader does, and the plain key-value edits the toolkit makes on an
// OLE DB initialisation string.
#include <cstddef>
#include <string>
#include <string_view>

#include "dbtools/file_store.h"

namespace dbtools {

// The profile-string reader fills a buffer of 255 characters, one of them the terminating zero.
inline constexpr size_t kMaxIniValueLength = 254;

// The text of a file as UTF-8: UTF-16 (little or big endian, by its byte-order mark), UTF-8 (with
// or without its mark), and otherwise ANSI.
std::string DecodeTextFile(std::string_view bytes);

// The value of key in section of an INI-style text, as the system's profile-string reader gives
// it: section and key compared without regard to letter case, blanks around both trimmed, one pair
// of enclosing quotes removed, at most kMaxIniValueLength UTF-16 units. Empty when absent.
std::string ReadIniText(std::string_view text, std::string_view section, std::string_view key);

// ReadIniText on the decoded content of a file; empty when the file cannot be read.
std::string ReadIniValue(FileStore& files, const std::string& fileName, const std::string& section,
                         const std::string& key);

// The text after the first occurrence of key (exact letter case) up to the next terminator, or to
// the end; empty when key does not occur.
std::string GetConnectionValue(const std::string& text, const std::string& key,
                               const std::string& terminator);

// Replaces the value after the first occurrence of key (up to the next terminator, or to the end);
// a missing key is appended after ";" unless the value is empty.
void SetConnectionValue(std::string& text, const std::string& key, const std::string& terminator,
                        const std::string& value);

}  // namespace dbtools

/*
 * Declares the file store port on Win32; each override of dbtools::FileStore is defined in
 * file_store_win32.cpp on the wide-character file API.
 */
#pragma once
#include "dbtools/file_store.h"

namespace win32 {

class Win32FileStore : public dbtools::FileStore {
 public:
  bool FileExists(const std::string& path) override;
  std::optional<std::string> ReadBytes(const std::string& path) override;
  bool CreateFolders(const std::string& path) override;
  void CreateEmptyFile(const std::string& path) override;
  void WriteBytes(const std::string& path, const std::string& bytes) override;
  void RemoveFile(const std::string& path) override;
};

}  // namespace win32

#pragma once
// A folder of real DICOM files as an image archive holds them, for the Win32 test of the folder
// count and its benchmark: sub-folders of small images and, one in ten, a large volume whose
// pixel data is left a hole of the file (sparse), so thousands of them take little disk; and its
// removal afterwards.
#include <windows.h>

#include <cstdint>
#include <string>

#include "dbtools/win32/wide.h"
#include "dicom/codec.h"

namespace fakes {

struct DicomFolder {
  int folders = 20;
  int filesPerFolder = 100;
  std::string patient = "19121212-1212";  // every other file's
  std::string otherPatient = "19990101-0000";
};

namespace dicomfolder {

inline void U16(std::string& out, std::uint16_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>(v >> 8);
}

inline void Text(std::string& out, std::uint16_t g, std::uint16_t e, const char* vr, std::string value) {
  if (value.size() % 2) value += std::string(vr) == "UI" ? '\0' : ' ';
  U16(out, g);
  U16(out, e);
  out += vr;
  U16(out, static_cast<std::uint16_t>(value.size()));
  out += value;
}

inline void RemoveTree(const std::wstring& folder) {
  WIN32_FIND_DATAW data;
  HANDLE find = ::FindFirstFileW((folder + L"\\*").c_str(), &data);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = data.cFileName;
      if (name == L"." || name == L"..") continue;
      if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) RemoveTree(folder + L"\\" + name);
      else ::DeleteFileW((folder + L"\\" + name).c_str());
    } while (::FindNextFileW(find, &data));
    ::FindClose(find);
  }
  ::RemoveDirectoryW(folder.c_str());
}

}  // namespace dicomfolder

// The bytes of an explicit VR little endian file up to its pixel data's value; `pixelBytes`
// of it follow.
inline std::string DicomFileHeader(const std::string& patient, int serial, std::uint32_t pixelBytes) {
  using dicomfolder::Text;
  using dicomfolder::U16;
  std::string meta;
  Text(meta, 0x0002, 0x0010, "UI", dicom::kExplicitLittleEndian);
  std::string out(128, '\0');
  out += "DICM";
  U16(out, 0x0002);
  U16(out, 0x0000);
  out += "UL";
  U16(out, 4);
  U16(out, static_cast<std::uint16_t>(meta.size()));
  U16(out, 0);
  out += meta;
  Text(out, 0x0008, 0x0005, "CS", "ISO_IR 100");
  Text(out, 0x0008, 0x0016, "UI", "1.2.840.10008.5.1.4.1.1.1.3");
  Text(out, 0x0008, 0x0018, "UI", "1.2.826.0.1.3680043.2.1." + std::to_string(serial));
  Text(out, 0x0008, 0x0060, "CS", "IO");
  Text(out, 0x0010, 0x0010, "PN", "Andersson^Anna");
  Text(out, 0x0010, 0x0020, "LO", patient);
  Text(out, 0x0020, 0x000D, "UI", "1.2.826.0.1.3680043.2.2");
  Text(out, 0x0020, 0x000E, "UI", "1.2.826.0.1.3680043.2.3");
  U16(out, 0x7FE0);
  U16(out, 0x0010);
  out += "OW";
  U16(out, 0);
  U16(out, static_cast<std::uint16_t>(pixelBytes));
  U16(out, static_cast<std::uint16_t>(pixelBytes >> 16));
  return out;
}

// Writes the header and sets the file's end after the pixel data, which stays a hole.
inline bool WriteDicomFile(const std::string& path, const std::string& patient, int serial,
                           std::uint32_t pixelBytes) {
  const std::string header = DicomFileHeader(patient, serial, pixelBytes);
  HANDLE file = ::CreateFileW(win32::Wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  bool ok = ::WriteFile(file, header.data(), static_cast<DWORD>(header.size()), &written, nullptr);
  LARGE_INTEGER end;
  end.QuadPart = static_cast<LONGLONG>(header.size()) + pixelBytes;
  ok = ok && ::SetFilePointerEx(file, end, nullptr, FILE_BEGIN) && ::SetEndOfFile(file);
  ::CloseHandle(file);
  return ok;
}

// The path of file `serial` (from 1) of the folder below `root`.
inline std::string DicomFolderFile(const DicomFolder& folder, const std::string& root, int serial) {
  return root + "\\p" + std::to_string((serial - 1) / folder.filesPerFolder) + "\\" +
         std::to_string(serial) + ".dcm";
}

// Makes the folder below `root` (which must exist): every tenth file 5 to 20 MB, the others
// 512 bytes of pixel data; odd-numbered files are the patient's. Returns the bytes the files
// hold, 0 when one could not be written.
inline std::uint64_t WriteDicomFolder(const DicomFolder& folder, const std::string& root) {
  std::uint64_t total = 0;
  for (int f = 0; f < folder.folders; ++f)
    ::CreateDirectoryW(win32::Wide(root + "\\p" + std::to_string(f)).c_str(), nullptr);
  for (int serial = 1; serial <= folder.folders * folder.filesPerFolder; ++serial) {
    const std::uint32_t pixels =
        serial % 10 == 0 ? (5u << 20) + static_cast<std::uint32_t>(serial * 7919 % (15 << 20)) / 2 * 2 : 512;
    const std::string& patient = serial % 2 ? folder.patient : folder.otherPatient;
    if (!WriteDicomFile(DicomFolderFile(folder, root, serial), patient, serial, pixels)) return 0;
    total += DicomFileHeader(patient, serial, pixels).size() + pixels;
  }
  return total;
}

// Removes `root` and everything below it.
inline void RemoveDicomFolder(const std::string& root) { dicomfolder::RemoveTree(win32::Wide(root)); }

}  // namespace fakes

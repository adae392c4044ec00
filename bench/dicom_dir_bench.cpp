// The count of a patient's files in a DICOM folder: 2 000 files in 20 sub-folders, one in ten
// a large volume (5 to 20 MB of pixel data, written sparse), half of them the patient's. Its
// first count (every file opened, read up to the patient) and its second (nothing changed, so
// no file opened) beside the anchor: listing the same tree bare with FindFirstFileW.
//
// Usage: dicom_dir_bench [FOLDER]; the folder is made and removed again (default: a new folder
// in the temporary folder).
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench_util.h"
#include "dbtools/query_toolkit.h"
#include "dbtools/settings_store.h"
#include "dbtools/win32/files_win32.h"
#include "dbtools/win32/shell_win32.h"
#include "dbtools/win32/wide.h"
#include "dicom/codec.h"
#include "dicom/image_manager.h"
#include "fakes/fake_messages.h"
#include "fakes/fake_registry.h"
#include "fakes/fake_workstation.h"

namespace {

constexpr int kFolders = 20;
constexpr int kFilesPerFolder = 100;
constexpr char kPatient[] = "19121212-1212";
constexpr char kGoalFirst[] = "<= 30x";
constexpr char kGoalSecond[] = "<= 1.5x";

void U16(std::string& out, std::uint16_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>(v >> 8);
}
void U32(std::string& out, std::uint32_t v) {
  U16(out, static_cast<std::uint16_t>(v));
  U16(out, static_cast<std::uint16_t>(v >> 16));
}
void Text(std::string& out, std::uint16_t g, std::uint16_t e, const char* vr, std::string value) {
  if (value.size() % 2) value += vr[0] == 'U' && vr[1] == 'I' ? '\0' : ' ';
  U16(out, g);
  U16(out, e);
  out += vr;
  U16(out, static_cast<std::uint16_t>(value.size()));
  out += value;
}

// The file's bytes up to its pixel data's value; `pixelBytes` of it follow.
std::string FileHeader(const std::string& patient, int serial, std::uint32_t pixelBytes) {
  std::string meta;
  Text(meta, 0x0002, 0x0010, "UI", dicom::kExplicitLittleEndian);
  std::string out(128, '\0');
  out += "DICM";
  meta.insert(0, [&] {
    std::string length;
    U16(length, 0x0002);
    U16(length, 0x0000);
    length += "UL";
    U16(length, 4);
    U32(length, static_cast<std::uint32_t>(meta.size()));
    return length;
  }());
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
  U32(out, pixelBytes);
  return out;
}

// Writes the header and leaves the pixel data a hole of the file's size: the disk holds little.
bool WriteFile(const std::string& path, const std::string& header, std::uint32_t pixelBytes) {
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

// The anchor: the tree listed bare, names and sizes.
size_t ListBare(const std::wstring& folder) {
  size_t files = 0;
  WIN32_FIND_DATAW data;
  HANDLE find = ::FindFirstFileW((folder + L"\\*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return 0;
  do {
    const std::wstring name = data.cFileName;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      if (name != L"." && name != L"..") files += ListBare(folder + L"\\" + name);
    } else if (data.nFileSizeLow || data.nFileSizeHigh) {
      ++files;
    }
  } while (::FindNextFileW(find, &data));
  ::FindClose(find);
  return files;
}

void RemoveTree(const std::wstring& folder) {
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

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::string first = "DICOM folder count, 2 000 files (200 of 5-20 MB), first count (vs bare listing)";
  const std::string second = "DICOM folder count, 2 000 files (200 of 5-20 MB), second count (vs bare listing)";
  std::string folder;
  if (argc > 1) {
    folder = win32::NarrowZ(argv[1]);
  } else {
    wchar_t temp[MAX_PATH];
    ::GetTempPathW(MAX_PATH, temp);
    folder = win32::NarrowZ(temp) + "floater_dicom_dir_bench";
  }
  const std::wstring wideFolder = win32::Wide(folder);
  RemoveTree(wideFolder);
  ::CreateDirectoryW(wideFolder.c_str(), nullptr);

  // The tree: 5 to 20 MB for every tenth file, a few hundred bytes of pixel data for the others.
  std::uint64_t total = 0;
  int serial = 0;
  for (int f = 0; f < kFolders; ++f) {
    const std::string sub = folder + "\\p" + std::to_string(f);
    ::CreateDirectoryW(win32::Wide(sub).c_str(), nullptr);
    for (int i = 0; i < kFilesPerFolder; ++i) {
      ++serial;
      const std::uint32_t pixels =
          serial % 10 == 0 ? (5u << 20) + static_cast<std::uint32_t>(serial * 7919 % (15 << 20)) / 2 * 2 : 512;
      const std::string patient = serial % 2 ? kPatient : "19990101-0000";
      const std::string header = FileHeader(patient, serial, pixels);
      if (!WriteFile(sub + "\\" + std::to_string(serial) + ".dcm", header, pixels)) {
        bench::MissingRow(first, "could not write the folder", kGoalFirst);
        bench::MissingRow(second, "could not write the folder", kGoalSecond);
        RemoveTree(wideFolder);
        return 0;
      }
      total += header.size() + pixels;
    }
  }
  bench::Detail("folder " + folder + ": " + std::to_string(serial) + " files, " +
                bench::Format("%.0f MB", static_cast<double>(total) / (1 << 20)));

  fakes::FakeMessages messages;
  dbtools::DatabaseToolkit toolkit{messages};
  fakes::FakeRegistry registry;
  dbtools::SettingsStore settings{registry, [] { return std::string("C:\\Floater\\"); }};
  fakes::FakeWorkstation workstation;
  win32::Win32Files files;
  win32::Win32Shell shell;
  dicom::NetworkToolkit dicomToolkit;
  dicom::ImageSystem images(dicom::ImagePorts{toolkit, settings, workstation, messages, files, shell,
                                              dicomToolkit, {}, {}},
                            {});
  const int expected = kFolders * kFilesPerFolder / 2;

  // The earlier way, once, for the log: every file read whole.
  const double whole = bench::TimeMs([&] {
    for (int f = 0; f < kFolders; ++f)
      for (int i = 1; i <= kFilesPerFolder; ++i) {
        try {
          dicom::ReadDicomFile(folder + "\\p" + std::to_string(f) + "\\" +
                               std::to_string(f * kFilesPerFolder + i) + ".dcm");
        } catch (const dicom::DicomError&) {
        }
      }
  });
  bench::Detail(bench::Format("every file read whole, once: %.0f ms", whole));

  std::vector<double> firsts, seconds, anchors, portListings;
  bool right = true;
  for (int round = 0; round < 6; ++round) {
    dicom::DicomDirHandler source(images);
    source.dicomdirkatalog = folder + "\\";
    std::int32_t counted = 0;
    const double anchor = bench::TimeMs([&] { ListBare(wideFolder); });
    const double firstMs = bench::TimeMs([&] { counted = source.GetImageCount(kPatient); });
    right = right && counted == expected;
    const double secondMs = bench::TimeMs([&] { counted = source.GetImageCount(kPatient); });
    right = right && counted == expected;
    const double portListing =
        bench::TimeMs([&] { dbtools::FindFilesWithStamps(files, messages, folder + "\\", ""); });
    if (round == 0) continue;  // warm-up
    anchors.push_back(anchor);
    portListings.push_back(portListing);
    firsts.push_back(firstMs);
    seconds.push_back(secondMs);
  }
  RemoveTree(wideFolder);
  if (!right) {
    bench::MissingRow(first, "the count was not " + std::to_string(expected), kGoalFirst);
    bench::MissingRow(second, "the count was not " + std::to_string(expected), kGoalSecond);
    return 0;
  }
  bench::Detail("bare listing: " + bench::Summary(anchors));
  bench::Detail("listing through the files port (part of every count): " + bench::Summary(portListings));
  bench::Detail("first count: " + bench::Summary(firsts));
  bench::Detail("second count: " + bench::Summary(seconds));
  const double anchor = bench::Median(anchors);
  bench::Row(first, bench::Format("%.1f ms", bench::Median(firsts)), bench::Format("%.1f ms", anchor),
             bench::Median(firsts) / anchor, kGoalFirst);
  bench::Row(second, bench::Format("%.1f ms", bench::Median(seconds)), bench::Format("%.1f ms", anchor),
             bench::Median(seconds) / anchor, kGoalSecond);
  return 0;
}

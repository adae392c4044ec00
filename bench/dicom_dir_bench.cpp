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
#include "fakes/dicom_folder.h"
#include "fakes/fake_messages.h"
#include "fakes/fake_registry.h"
#include "fakes/fake_workstation.h"

namespace {

constexpr char kPatient[] = "19121212-1212";
constexpr char kGoalFirst[] = "<= 30x";
constexpr char kGoalSecond[] = "<= 1.5x";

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
  fakes::RemoveDicomFolder(folder);
  ::CreateDirectoryW(wideFolder.c_str(), nullptr);

  const fakes::DicomFolder tree;
  const std::uint64_t total = fakes::WriteDicomFolder(tree, folder);
  const int serials = tree.folders * tree.filesPerFolder;
  if (total == 0) {
    bench::MissingRow(first, "could not write the folder", kGoalFirst);
    bench::MissingRow(second, "could not write the folder", kGoalSecond);
    fakes::RemoveDicomFolder(folder);
    return 0;
  }
  bench::Detail("folder " + folder + ": " + std::to_string(serials) + " files, " +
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
  const int expected = serials / 2;

  // The earlier way, once, for the log: every file read whole.
  const double whole = bench::TimeMs([&] {
    for (int serial = 1; serial <= serials; ++serial) {
      try {
        dicom::ReadDicomFile(fakes::DicomFolderFile(tree, folder, serial));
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
  fakes::RemoveDicomFolder(folder);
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

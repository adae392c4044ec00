// The count over a real folder of DICOM files through the real files adapter and file reader:
// 2 000 files, one in ten a large volume. A second count must open no file: while every file is
// locked against reading it still counts them all.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "dbtools/environment.h"
#include "dbtools/query_toolkit.h"
#include "dbtools/settings_store.h"
#include "dbtools/win32/files_win32.h"
#include "dbtools/win32/handles.h"
#include "dbtools/win32/shell_win32.h"
#include "dbtools/win32/wide.h"
#include "dicom/codec.h"
#include "dicom/image_manager.h"
#include "fakes/dicom_folder.h"
#include "fakes/fake_messages.h"
#include "fakes/fake_registry.h"
#include "fakes/fake_workstation.h"

namespace win32 {
namespace {

class DicomFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = dbtools::GetTempFolder(files) + "dicom_folder_test_" + std::to_string(::GetCurrentProcessId());
    ASSERT_TRUE(::CreateDirectoryW(Wide(root).c_str(), nullptr)) << root;
    ASSERT_NE(fakes::WriteDicomFolder(tree, root), 0u);
  }
  void TearDown() override { fakes::RemoveDicomFolder(root); }

  fakes::DicomFolder tree;
  std::string root;
  Win32Files files;
  Win32Shell shell;
  fakes::FakeMessages messages;
  dbtools::DatabaseToolkit toolkit{messages};
  fakes::FakeRegistry registry;
  dbtools::SettingsStore settings{registry, [] { return std::string("C:\\Floater\\"); }};
  fakes::FakeWorkstation workstation;
  dicom::NetworkToolkit dicomToolkit;
  dicom::ImageSystem images{
      dicom::ImagePorts{toolkit, settings, workstation, messages, files, shell, dicomToolkit, {}, {}}, {}};
};

TEST_F(DicomFolderTest, ASecondCountOpensNoFileAndAChangedFileIsReadAgain) {
  dicom::DicomDirHandler source(images);
  source.dicomdirkatalog = root + "\\";
  const int fileCount = tree.folders * tree.filesPerFolder;
  ASSERT_EQ(source.GetImageCount(tree.patient), fileCount / 2);

  std::vector<UniqueHandle> locks;
  for (int serial = 1; serial <= fileCount; ++serial) {
    locks.emplace_back(::CreateFileW(Wide(fakes::DicomFolderFile(tree, root, serial)).c_str(), GENERIC_READ,
                                     0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(locks.back().valid()) << serial;
  }
  ASSERT_THROW(dicom::ReadDicomFileHead(fakes::DicomFolderFile(tree, root, 1), 0x00100020),
               dicom::FileAccessError)
      << "the lock must keep the reader out";
  EXPECT_EQ(source.GetImageCount(tree.patient), fileCount / 2);
  locks.clear();

  // Another patient's file written anew as the patient's: read again, and counted.
  ASSERT_TRUE(fakes::WriteDicomFile(fakes::DicomFolderFile(tree, root, 2), tree.patient, 2, 1024));
  EXPECT_EQ(source.GetImageCount(tree.patient), fileCount / 2 + 1);
  EXPECT_TRUE(messages.errors.empty());
}

}  // namespace
}  // namespace win32

// floaterctl dicom: the dump of a file as the reader sees it, and its errors.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "dicom/codec.h"
#include "dicom/dicom_bytes.h"
#include "floaterctl/commands.h"

namespace floaterctl {
namespace {

// Writes an explicit little-endian file. FileStart's file meta group comes first, and the dump
// prints its elements before the writer's own.
TEST(FloaterCtlDicom, DumpPrintsOneElementALine) {
  dicomtest::Writer w;
  w.Text(0x0008, 0x0060, "CS", "IO");
  // A sequence of undefined length holds two empty items and then its delimiter, which are the
  // well-known item and sequence-delimitation tags. The dump prints it as a single line with the
  // item count.
  w.Header(0x0008, 0x1140, "SQ", 0xFFFFFFFF);
  for (int i = 0; i < 2; ++i) {
    w.Tag(0xFFFE, 0xE000);
    w.U32(0);
  }
  w.Tag(0xFFFE, 0xE0DD);
  w.U32(0);
  // The trailing space is padding that the dump trims, as the expected PN and DS lines show.
  w.Text(0x0010, 0x0010, "PN", "Öberg^Åsa ");
  w.Text(0x0020, 0x0032, "DS", "1.5\\-2 ");
  w.Us(0x0028, 0x0010, 512);
  w.Header(0x7FE0, 0x0010, "OW", 4);
  w.U32(0);
  const auto path = std::filesystem::temp_directory_path() / "floaterctl_dump_test.dcm";
  {
    std::ofstream out(path, std::ios::binary);
    out << dicomtest::FileStart(dicom::kExplicitLittleEndian) + w.out;
  }
  std::ostringstream out, err;
  EXPECT_EQ(RunFloaterCtl({"dicom", "dump", path.string()}, out, err), 0);
  EXPECT_EQ(out.str(),
            "(0002,0000) UL 42\n"
            "(0002,0001) OB 2 bytes\n"
            "(0002,0010) UI 1.2.840.10008.1.2.1\n"
            "(0008,0060) CS IO\n"
            "(0008,1140) SQ 2 items\n"
            "(0010,0010) PN Öberg^Åsa\n"
            "(0020,0032) DS 1.5\\-2\n"
            "(0028,0010) US 512\n"
            "(7fe0,0010) OW 4 bytes\n");
  EXPECT_EQ(err.str(), "");
  std::filesystem::remove(path);

  // With the file gone, the same command fails with code 2, prints nothing on standard output and
  // writes exactly one error line.
  std::ostringstream out2, err2;
  EXPECT_EQ(RunFloaterCtl({"dicom", "dump", path.string()}, out2, err2), 2);
  EXPECT_EQ(out2.str(), "");
  const std::string error = err2.str();
  EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), 1);
  EXPECT_EQ(error.rfind("floaterctl: Cannot open file", 0), 0u);
}

}  // namespace
}  // namespace floaterctl

// The data set operations and the file reader on hand-made streams in every encoding.
#include "dicom/codec.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "dicom/data_set.h"
#include "dicom_bytes.h"

namespace dicom {
namespace {

using dicomtest::FileStart;
using dicomtest::Writer;
using ::testing::HasSubstr;

TEST(DataSet, SetValueKeepsOrReplacesAndValuesReadBack) {
  DataSet set;
  set.SetValue(0x00100020, "19121212-1212", true);
  set.SetValue(0x00100020, "other", false);
  EXPECT_EQ(set.GetValue(0x00100020), "19121212-1212");
  set.SetValueAt(0x0010, 0x0020, "", true);
  EXPECT_TRUE(set.HasElement(0x00100020));
  EXPECT_FALSE(set.HasValue(0x00100020));
  EXPECT_FALSE(set.HasValueAt(0x0020, 0x1204));
  EXPECT_EQ(set.GetValue(0x00201204), "");  // absent reads as empty text
  set.SetValue(0x00201204, " 42", true);
  EXPECT_EQ(set.GetIntValue(0x00201204), 42);
}

TEST(DataSet, GetIntValueRaisesForAbsentAndNonNumbers) {
  DataSet set;
  set.SetValue(0x00201204, "4x", true);
  set.SetValue(0x00201206, "99999999999", true);
  for (Tag tag : {Tag{0x00201204}, Tag{0x00201206}, Tag{0x00201208}}) {
    SCOPED_TRACE(TagText(tag));
    EXPECT_THROW(set.GetIntValue(tag), DicomError);
  }
}

struct EncodingCase {
  const char* name;
  const char* syntax;
  bool explicitVr;
  bool bigEndian;
};

class FileEncodings : public ::testing::TestWithParam<EncodingCase> {};

// A file with padded values, numbers, a defined-length sequence holding an undefined-length item
// and an undefined-length sequence with a nested one: the elements after each sequence must
// still be read.
TEST_P(FileEncodings, ReadsElementsAcrossSequences) {
  const EncodingCase& c = GetParam();
  Writer w{c.explicitVr, c.bigEndian};
  w.Text(0x0008, 0x0016, "UI", "1.2.840.10008.5.1.4.1.1.1.3");
  w.Text(0x0008, 0x0060, "CS", "IO ");
  // (0008,1140) SQ of defined length: one item of undefined length.
  Writer item{c.explicitVr, c.bigEndian};
  item.Text(0x0008, 0x1150, "UI", "1.2.3");
  Writer seq{c.explicitVr, c.bigEndian};
  seq.Tag(0xFFFE, 0xE000);
  seq.U32(0xFFFFFFFF);
  seq.out += item.out;
  seq.Tag(0xFFFE, 0xE00D);
  seq.U32(0);
  w.Header(0x0008, 0x1140, "SQ", std::uint32_t(seq.out.size()));
  w.out += seq.out;
  w.Text(0x0010, 0x0010, "PN", "Andersson^Anna");
  w.Text(0x0010, 0x0020, "LO", "191212121212");
  // (0040,0275) SQ of undefined length: two items, the second holding a nested sequence.
  w.Header(0x0040, 0x0275, "SQ", 0xFFFFFFFF);
  w.Tag(0xFFFE, 0xE000);
  w.U32(std::uint32_t(item.out.size()));
  w.out += item.out;
  w.Tag(0xFFFE, 0xE000);
  w.U32(0xFFFFFFFF);
  w.Header(0x0008, 0x1140, "SQ", 0xFFFFFFFF);
  w.Tag(0xFFFE, 0xE0DD);
  w.U32(0);
  w.Tag(0xFFFE, 0xE00D);
  w.U32(0);
  w.Tag(0xFFFE, 0xE0DD);
  w.U32(0);
  w.Us(0x0028, 0x0010, 512);
  w.Text(0x0020, 0x000D, "UI", "1.2.826.0.1.3680043.2.1");

  const DataSet set = ParseDicomFile(FileStart(c.syntax) + w.out);
  EXPECT_EQ(set.GetValue(0x00020010), c.syntax);
  EXPECT_EQ(set.GetValue(0x00080060), "IO");
  EXPECT_EQ(set.GetValue(0x00100020), "191212121212");
  EXPECT_EQ(set.Get(0x00081140)->items, 1);
  EXPECT_EQ(set.Get(0x00400275)->items, 2);
  EXPECT_FALSE(set.HasElement(0x00081150));  // inside a sequence only
  EXPECT_EQ(set.GetIntValue(0x00280010), 512);
  EXPECT_EQ(set.GetValue(0x0020000D), "1.2.826.0.1.3680043.2.1");
}

INSTANTIATE_TEST_SUITE_P(
    Syntaxes, FileEncodings,
    ::testing::Values(EncodingCase{"ImplicitLE", kImplicitLittleEndian, false, false},
                      EncodingCase{"ExplicitLE", kExplicitLittleEndian, true, false},
                      EncodingCase{"ExplicitBE", kExplicitBigEndian, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DicomFile, EncapsulatedPixelDataIsSteppedOver) {
  Writer w;
  w.Text(0x0010, 0x0020, "LO", "P1");
  w.Header(0x7FE0, 0x0010, "OB", 0xFFFFFFFF);
  w.Tag(0xFFFE, 0xE000);
  w.U32(0);  // empty offset table
  w.Tag(0xFFFE, 0xE000);
  w.U32(4);
  w.out += std::string("\xFE\xFF\xDD\xE0", 4);  // fragment bytes that look like a delimiter
  w.Tag(0xFFFE, 0xE0DD);
  w.U32(0);
  const DataSet set = ParseDicomFile(FileStart("1.2.840.10008.1.2.4.50") + w.out);
  EXPECT_EQ(set.GetValue(0x00100020), "P1");
  EXPECT_TRUE(set.Get(0x7FE00010)->binary);
}

TEST(DicomFile, FileWithoutPreambleIsRead) {
  Writer w{false, false};
  w.Text(0x0008, 0x0018, "UI", "1.2.3.4");
  w.Text(0x0010, 0x0020, "LO", "P2");
  EXPECT_EQ(ParseDicomFile(w.out).GetValue(0x00100020), "P2");
}

TEST(DicomFile, MalformedInputRaisesClearErrors) {
  Writer truncated;
  truncated.Text(0x0010, 0x0020, "LO", "191212121212");
  truncated.out.resize(truncated.out.size() - 3);
  Writer badSequence;
  badSequence.Header(0x0008, 0x1140, "SQ", 0xFFFFFFFF);
  badSequence.Tag(0xFFFE, 0xE000);
  badSequence.U32(0xFFFFFFFF);  // item never ends
  Writer nested;  // sequences nested past any real file
  for (int i = 0; i < 100; ++i) {
    nested.Header(0x0008, 0x1140, "SQ", 0xFFFFFFFF);
    nested.Tag(0xFFFE, 0xE000);
    nested.U32(0xFFFFFFFF);
  }
  const struct {
    const char* name;
    std::string bytes;
    const char* message;
  } cases[] = {
      {"not dicom", std::string(200, 'x'), "Not a DICOM file"},
      {"empty", "", "Not a DICOM file"},
      {"truncated value", FileStart(kExplicitLittleEndian) + truncated.out, "runs past the end"},
      {"deflated", FileStart(kDeflatedExplicitLittleEndian) + truncated.out, "deflated"},
      {"unknown syntax", FileStart("1.9.9") + truncated.out, "Unknown transfer syntax"},
      {"item without end", FileStart(kExplicitLittleEndian) + badSequence.out, "without delimiter"},
      {"deep nesting", FileStart(kExplicitLittleEndian) + nested.out, "nested too deeply"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      ParseDicomFile(c.bytes);
      ADD_FAILURE() << "no error";
    } catch (const DicomError& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.message));
    }
  }
}

TEST(DicomFile, LoadFromFileReadsAndReportsMissingFiles) {
  const auto path = std::filesystem::temp_directory_path() / "floater_codec_test.dcm";
  Writer w;
  w.Text(0x0010, 0x0020, "LO", "P3");
  {
    std::ofstream out(path, std::ios::binary);
    out << FileStart(kExplicitLittleEndian) + w.out;
  }
  DataSet set;
  set.LoadFromFile(path.string());
  EXPECT_EQ(set.GetValue(0x00100020), "P3");
  std::filesystem::remove(path);
  EXPECT_THROW(set.LoadFromFile(path.string()), DicomError);
}

TEST(ImplicitLittleEndian, EncodingPadsValuesAndReadsBack) {
  DataSet set;
  set.SetValue(0x00080052, "IMAGE", true);
  set.SetValue(0x0020000D, "1.2.3", true);
  set.SetValue(0x00000100, "32", true);
  const Bytes bytes = EncodeImplicitLittleEndian(set);
  const std::string expected(
      "\x00\x00\x00\x01\x02\x00\x00\x00\x20\x00"
      "\x08\x00\x52\x00\x06\x00\x00\x00IMAGE "
      "\x20\x00\x0D\x00\x06\x00\x00\x00" "1.2.3\0", 38);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), expected);
  const DataSet back = DecodeDataSet(expected, Encoding{});
  EXPECT_EQ(back.GetValue(0x00080052), "IMAGE");
  EXPECT_EQ(back.GetValue(0x0020000D), "1.2.3");
  EXPECT_EQ(back.GetIntValue(0x00000100), 32);
}

}  // namespace
}  // namespace dicom

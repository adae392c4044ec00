// The data set operations and the file reader on hand-made streams in every encoding.
#include "dicom/codec.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <zlib.h>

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
  // With true the third argument replaces a held value; with false an existing value is kept, as
  // the read-back shows.
  set.SetValue(0x00100020, "other", false);
  EXPECT_EQ(set.GetValue(0x00100020), "19121212-1212");
  // An empty value keeps the element present but without a value, so HasElement and HasValue give
  // different answers.
  set.SetValueAt(0x0010, 0x0020, "", true);
  EXPECT_TRUE(set.HasElement(0x00100020));
  EXPECT_FALSE(set.HasValue(0x00100020));
  EXPECT_FALSE(set.HasValueAt(0x0020, 0x1204));
  EXPECT_EQ(set.GetValue(0x00201204), "");  // absent reads as empty text
  set.SetValue(0x00201204, " 42", true);
  // GetIntValue skips the leading space, so " 42" reads as 42.
  EXPECT_EQ(set.GetIntValue(0x00201204), 42);
}

TEST(DataSet, GetIntValueRaisesForAbsentAndNonNumbers) {
  DataSet set;
  set.SetValue(0x00201204, "4x", true);
  // "4x" has trailing non-digits, and the eleven-digit value raises too, so neither is cut to a
  // partial or wrapped number. The third tag is absent.
  set.SetValue(0x00201206, "99999999999", true);
  for (Tag tag : {Tag{0x00201204}, Tag{0x00201206}, Tag{0x00201208}}) {
    SCOPED_TRACE(TagText(tag));
    EXPECT_THROW(set.GetIntValue(tag), DicomError);
  }
}

// Describes one transfer syntax per run. The name becomes the test's suffix, the syntax goes into
// the meta group, and the flags make the Writer emit matching bytes.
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
  // The data set must be written in the syntax FileStart names, or the reader would decode it with
  // the wrong rules.
  Writer w{c.explicitVr, c.bigEndian};
  w.Text(0x0008, 0x0016, "UI", "1.2.840.10008.5.1.4.1.1.1.3");
  w.Text(0x0008, 0x0060, "CS", "IO ");
  // (0008,1140) SQ of defined length: one item of undefined length.
  Writer item{c.explicitVr, c.bigEndian};
  // This element lives only inside items, so the check on (0008,1150) shows that the reader keeps
  // item contents out of the top level.
  item.Text(0x0008, 0x1150, "UI", "1.2.3");
  Writer seq{c.explicitVr, c.bigEndian};
  seq.Tag(0xFFFE, 0xE000);
  // Starts an item of undefined length, closed below by the item delimiter (FFFE,E00D) with length
  // 0.
  seq.U32(0xFFFFFFFF);
  seq.out += item.out;
  seq.Tag(0xFFFE, 0xE00D);
  seq.U32(0);
  // The sequence length counts exactly the item bytes, so the reader must end the sequence by that
  // count; no sequence delimiter follows.
  w.Header(0x0008, 0x1140, "SQ", std::uint32_t(seq.out.size()));
  w.out += seq.out;
  w.Text(0x0010, 0x0010, "PN", "Andersson^Anna");
  w.Text(0x0010, 0x0020, "LO", "191212121212");
  // (0040,0275) SQ of undefined length: two items, the second holding a nested sequence.
  w.Header(0x0040, 0x0275, "SQ", 0xFFFFFFFF);
  w.Tag(0xFFFE, 0xE000);
  // The first item has a defined length and holds the same bytes as the item above.
  w.U32(std::uint32_t(item.out.size()));
  w.out += item.out;
  w.Tag(0xFFFE, 0xE000);
  // The second item has undefined length. It holds an empty nested sequence of undefined length,
  // closed by that sequence's own E0DD before the item's E00D.
  w.U32(0xFFFFFFFF);
  w.Header(0x0008, 0x1140, "SQ", 0xFFFFFFFF);
  w.Tag(0xFFFE, 0xE0DD);
  w.U32(0);
  w.Tag(0xFFFE, 0xE00D);
  w.U32(0);
  // This E0DD closes the outer (0040,0275) sequence, because the nested one's delimiter was
  // consumed first.
  w.Tag(0xFFFE, 0xE0DD);
  w.U32(0);
  // A binary US value after both sequences shows that reading stayed in step.
  w.Us(0x0028, 0x0010, 512);
  w.Text(0x0020, 0x000D, "UI", "1.2.826.0.1.3680043.2.1");

  const DataSet set = ParseDicomFile(FileStart(c.syntax) + w.out);
  // The meta group's transfer syntax is kept in the data set and read back without the padding the
  // Writer added.
  EXPECT_EQ(set.GetValue(0x00020010), c.syntax);
  // The padding space of "IO " is trimmed.
  EXPECT_EQ(set.GetValue(0x00080060), "IO");
  EXPECT_EQ(set.GetValue(0x00100020), "191212121212");
  // The items field counts the items read for each sequence: one here, and two in the
  // undefined-length one.
  EXPECT_EQ(set.Get(0x00081140)->items, 1);
  EXPECT_EQ(set.Get(0x00400275)->items, 2);
  EXPECT_FALSE(set.HasElement(0x00081150));  // inside a sequence only
  EXPECT_EQ(set.GetIntValue(0x00280010), 512);
  EXPECT_EQ(set.GetValue(0x0020000D), "1.2.826.0.1.3680043.2.1");
}

// One run per EncodingCase, named by its name field.
INSTANTIATE_TEST_SUITE_P(
    Syntaxes, FileEncodings,
    ::testing::Values(EncodingCase{"ImplicitLE", kImplicitLittleEndian, false, false},
                      EncodingCase{"ExplicitLE", kExplicitLittleEndian, true, false},
                      EncodingCase{"ExplicitBE", kExplicitBigEndian, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DicomFile, EncapsulatedPixelDataIsSteppedOver) {
  Writer w;
  w.Text(0x0010, 0x0020, "LO", "P1");
  // Encapsulated pixel data: an OB of undefined length made of items, the first of which is an
  // empty offset table.
  w.Header(0x7FE0, 0x0010, "OB", 0xFFFFFFFF);
  w.Tag(0xFFFE, 0xE000);
  w.U32(0);  // empty offset table
  w.Tag(0xFFFE, 0xE000);
  w.U32(4);
  // In little endian these four bytes read as the tag (FFFE,E0DD). The reader must step over the
  // fragment by its length of 4 rather than scan for a delimiter.
  w.out += std::string("\xFE\xFF\xDD\xE0", 4);  // fragment bytes that look like a delimiter
  w.Tag(0xFFFE, 0xE0DD);
  w.U32(0);
  const DataSet set = ParseDicomFile(FileStart("1.2.840.10008.1.2.4.50") + w.out);
  EXPECT_EQ(set.GetValue(0x00100020), "P1");
  // The pixel element is kept and flagged as binary.
  EXPECT_TRUE(set.Get(0x7FE00010)->binary);
}

TEST(DicomFile, FileWithoutPreambleIsRead) {
  // There is no preamble, "DICM" or meta group, only implicit little-endian elements, and the
  // reader must still take them as a data set.
  Writer w{false, false};
  w.Text(0x0008, 0x0018, "UI", "1.2.3.4");
  w.Text(0x0010, 0x0020, "LO", "P2");
  EXPECT_EQ(ParseDicomFile(w.out).GetValue(0x00100020), "P2");
}

TEST(DicomFile, MalformedInputRaisesClearErrors) {
  Writer truncated;
  truncated.Text(0x0010, 0x0020, "LO", "191212121212");
  // Dropping 3 bytes leaves the value shorter than its length says. It is only used after an
  // unknown syntax, so the syntax error must be raised before any element is read.
  truncated.out.resize(truncated.out.size() - 3);
  Writer nested;  // sequences nested past any real file
  // Builds 100 levels of sequence and item, all of undefined length and never closed. The reader
  // must stop with the nesting error rather than recurse to the end.
  for (int i = 0; i < 100; ++i) {
    nested.Header(0x0008, 0x1140, "SQ", 0xFFFFFFFF);
    nested.Tag(0xFFFE, 0xE000);
    nested.U32(0xFFFFFFFF);
  }
  // 200 bytes of 'x' have no "DICM" at offset 128, and empty input has nothing at all, so both
  // must give "Not a DICOM file". The last case puts an item delimiter, FFFE,E00D with length 0,
  // at the top level.
  const struct {
    const char* name;
    std::string bytes;
    const char* message;
  } cases[] = {
      {"not dicom", std::string(200, 'x'), "Not a DICOM file"},
      {"empty", "", "Not a DICOM file"},
      {"unknown syntax", FileStart("1.9.9") + truncated.out, "Unknown transfer syntax"},
      {"deep nesting", FileStart(kExplicitLittleEndian) + nested.out, "nested too deeply"},
      {"delimiter outside an item", FileStart(kExplicitLittleEndian) + std::string("\xFE\xFF\x0D\xE0\0\0\0\0", 8),
       "item delimiter outside an item"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      ParseDicomFile(c.bytes);
      // Only DicomError is caught, so any other exception type escapes and fails the test too.
      ADD_FAILURE() << "no error";
    } catch (const DicomError& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.message));
    }
  }
}

// The elements the image count reads, then pixel data.
std::string CountElements(Writer w, const std::string& patient = "19121212-1212") {
  w.Text(0x0008, 0x0016, "UI", "1.2.840.10008.5.1.4.1.1.1.3");
  w.Text(0x0008, 0x0018, "UI", "1.2.826.0.1.3680043.2.9");
  w.Text(0x0008, 0x0060, "CS", "IO");
  w.Text(0x0010, 0x0020, "LO", patient);
  w.Text(0x0020, 0x000D, "UI", "1.2.826.0.1.3680043.2.7");
  w.Text(0x0020, 0x000E, "UI", "1.2.826.0.1.3680043.2.8");
  w.Header(0x7FE0, 0x0010, "OW", 64);
  w.out += std::string(64, '\x11');
  return w.out;
}

// withUids is false for files cut before the two UIDs can be read; the first four elements are
// always checked.
void ExpectCountElements(const DataSet& set, bool withUids = true) {
  EXPECT_EQ(set.GetValue(0x00080016), "1.2.840.10008.5.1.4.1.1.1.3");
  EXPECT_EQ(set.GetValue(0x00080018), "1.2.826.0.1.3680043.2.9");
  EXPECT_EQ(set.GetValue(0x00080060), "IO");
  EXPECT_EQ(set.GetValue(0x00100020), "19121212-1212");
  if (!withUids) return;
  EXPECT_EQ(set.GetValue(0x0020000D), "1.2.826.0.1.3680043.2.7");
  EXPECT_EQ(set.GetValue(0x0020000E), "1.2.826.0.1.3680043.2.8");
}

// Raw deflate, as the standard has it, or with a zlib header, as some writers do.
std::string Deflated(const std::string& data, bool zlibHeader = false) {
  z_stream z{};
  // Negative window bits give raw deflate with no header, while MAX_WBITS adds the zlib header and
  // checksum.
  deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, zlibHeader ? MAX_WBITS : -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  // deflateBound sizes the output for the worst case, so one deflate call with Z_FINISH can
  // finish. total_out then gives the real length.
  std::string out(deflateBound(&z, data.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// Files that writers in the field produce, which a careful reader reads: the count's elements
// must come out right.
TEST(DicomFile, OddFilesYieldTheCountsElements) {
  // Known elements written as UN: their values in the bytes their own VR gives them, and a
  // sequence in implicit VR.
  Writer un;
  // The UI value is written raw: 27 characters plus a NUL pad make the even length 28.
  un.Header(0x0008, 0x0016, "UN", 28);
  un.out += std::string("1.2.840.10008.5.1.4.1.1.1.3", 27) + '\0';
  un.Header(0x0008, 0x0018, "UN", 24);
  un.out += "1.2.826.0.1.3680043.2.9" + std::string(1, '\0');
  un.Header(0x0008, 0x0060, "UN", 2);
  un.out += "IO";
  Writer implicitItem{false, false};
  implicitItem.Text(0x0008, 0x1150, "UI", "1.2.3");
  // A UN element of undefined length holds an implicit-VR item of defined length and is closed by
  // E0DD, so the reader must take its content as implicit VR.
  un.Header(0x0008, 0x1140, "UN", 0xFFFFFFFF);
  un.Tag(0xFFFE, 0xE000);
  un.U32(std::uint32_t(implicitItem.out.size()));
  un.out += implicitItem.out;
  un.Tag(0xFFFE, 0xE0DD);
  un.U32(0);
  // 13 characters plus a padding space give the 14 bytes declared.
  un.Header(0x0010, 0x0020, "UN", 14);
  un.out += "19121212-1212 ";
  un.Header(0x0020, 0x000D, "UN", 24);
  un.out += "1.2.826.0.1.3680043.2.7" + std::string(1, '\0');
  un.Header(0x0020, 0x000E, "UN", 24);
  un.out += "1.2.826.0.1.3680043.2.8" + std::string(1, '\0');
  un.Header(0x0028, 0x0010, "UN", 2);
  // The US value is written as two raw bytes and read back as 512 below.
  un.U16(512);

  // Nested sequences of both lengths before the patient: each stepped over to its end.
  Writer nested;
  Writer inner;
  inner.Text(0x0008, 0x1150, "UI", "1.2.3");
  // An undefined-length sequence inside the item. Its own item holds a patient ID that must not
  // replace the file's.
  inner.Header(0x0040, 0x0275, "SQ", 0xFFFFFFFF);
  inner.Tag(0xFFFE, 0xE000);
  inner.U32(0xFFFFFFFF);
  inner.Text(0x0010, 0x0020, "LO", "NOT-THE-PATIENT");  // inside an item: not the file's
  inner.Tag(0xFFFE, 0xE00D);
  inner.U32(0);
  inner.Tag(0xFFFE, 0xE0DD);
  inner.U32(0);
  Writer items;
  // The same inner bytes appear twice: once in a defined-length item and once in an
  // undefined-length item closed by E00D.
  items.Tag(0xFFFE, 0xE000);
  items.U32(std::uint32_t(inner.out.size()));
  items.out += inner.out;
  items.Tag(0xFFFE, 0xE000);
  items.U32(0xFFFFFFFF);
  items.out += inner.out;
  items.Tag(0xFFFE, 0xE00D);
  items.U32(0);
  nested.Text(0x0008, 0x0005, "CS", "ISO_IR 100");
  // A defined-length sequence over those items comes first, then an undefined-length one over the
  // same bytes, closed by E0DD.
  nested.Header(0x0008, 0x1140, "SQ", std::uint32_t(items.out.size()));
  nested.out += items.out;
  nested.Header(0x0008, 0x2112, "SQ", 0xFFFFFFFF);
  nested.out += items.out;
  nested.Tag(0xFFFE, 0xE0DD);
  nested.U32(0);

  const std::string full = CountElements(Writer{});
  // Cuts 40 of the 64 pixel bytes away, so only the pixel value is short.
  const std::string cutInPixels = full.substr(0, full.size() - 40);
  // Cut inside the series UID: everything before it stays.
  const std::string cutInSeries = full.substr(0, full.find("1.2.826.0.1.3680043.2.8") + 5);

  // In "implicit in explicit" and "implicit in big endian" the data set is implicit VR although
  // the file names an explicit syntax, so the reader must detect that. "deflated, cut short" keeps
  // only 150 compressed bytes, and the first four elements must still come out.
  const struct {
    const char* name;
    std::string file;
    bool withUids;
  } cases[] = {
      {"UN for known tags", FileStart(kExplicitLittleEndian) + un.out, true},
      {"implicit in explicit", FileStart(kExplicitLittleEndian) + CountElements(Writer{false, false}), true},
      {"implicit in big endian", FileStart(kExplicitBigEndian) + CountElements(Writer{false, true}), true},
      {"big endian", FileStart(kExplicitBigEndian) + CountElements(Writer{true, true}), true},
      {"deflated", FileStart(kDeflatedExplicitLittleEndian) + Deflated(CountElements(Writer{})), true},
      {"deflated with a zlib header",
       FileStart(kDeflatedExplicitLittleEndian) + Deflated(CountElements(Writer{}), true), true},
      {"deflated, cut short",
       FileStart(kDeflatedExplicitLittleEndian) + Deflated(CountElements(Writer{})).substr(0, 150), false},
      {"cut short in the pixel data", FileStart(kExplicitLittleEndian) + cutInPixels, true},
      {"cut short in a value", FileStart(kExplicitLittleEndian) + cutInSeries, false},
      {"nested sequences", FileStart(kExplicitLittleEndian) + CountElements(nested), true},
      {"nested sequences, implicit",
       FileStart(kImplicitLittleEndian) + CountElements([&] {
         // The sequence length is 8 + in.out.size(): one item header of 4 tag bytes and 4 length
         // bytes, plus the item's content. "1.2.3" padded to 6 bytes after an 8-byte header makes
         // 14, so the length is 22.
         Writer w{false, false};
         Writer in{false, false};
         in.Text(0x0008, 0x1150, "UI", "1.2.3");
         w.Header(0x0008, 0x1140, "SQ", 0xFFFFFFFF);
         w.Tag(0xFFFE, 0xE000);
         w.U32(0xFFFFFFFF);
         w.Header(0x0040, 0x0275, "SQ", 8 + std::uint32_t(in.out.size()));
         w.Tag(0xFFFE, 0xE000);
         w.U32(std::uint32_t(in.out.size()));
         w.out += in.out;
         w.Tag(0xFFFE, 0xE00D);
         w.U32(0);
         w.Tag(0xFFFE, 0xE0DD);
         w.U32(0);
         return w;
       }()),
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      const DataSet set = ParseDicomFile(c.file);
      ExpectCountElements(set, c.withUids);
    } catch (const DicomError& e) {
      // A read error fails only its own case, with the error's message, and the loop goes on, so
      // every case is tried.
      ADD_FAILURE() << e.what();
    }
  }
  const DataSet unSet = ParseDicomFile(FileStart(kExplicitLittleEndian) + un.out);
  // The UN sequence is still seen as a sequence with one item, and the UN-coded US value reads as
  // a number.
  EXPECT_EQ(unSet.Get(0x00081140)->items, 1);
  EXPECT_EQ(unSet.GetIntValue(0x00280010), 512);
  // The study UID comes before the cut and is read whole.
  EXPECT_EQ(ParseDicomFile(FileStart(kExplicitLittleEndian) + cutInSeries).GetValue(0x0020000D),
            "1.2.826.0.1.3680043.2.7");
}

// The count reads a file only as far as the elements it needs: what comes later, however broken
// or large, is never read.
TEST(DicomFile, HeadStopsAfterTheLastElementNeeded) {
  const auto path = std::filesystem::temp_directory_path() / "floater_codec_head_test.dcm";
  Writer w;
  // A private blob past the first part the reader takes, before the patient.
  w.Header(0x0009, 0x1010, "OB", 300000);
  w.out += std::string(300000, '\x5A');
  std::string bytes = FileStart(kExplicitLittleEndian) + CountElements(w);
  for (int i = 0; i < 100; ++i) {  // past the patient: nesting no reader takes
    Writer deep;
    deep.Header(0x0040, 0x0275, "SQ", 0xFFFFFFFF);
    deep.Tag(0xFFFE, 0xE000);
    deep.U32(0xFFFFFFFF);
    bytes += deep.out;
  }
  // The deflated copy holds the same data set: the explicit little-endian file start is cut off,
  // the rest is compressed, and the deflated syntax's file start is put in front.
  const std::string deflated = FileStart(kDeflatedExplicitLittleEndian) +
                               Deflated(bytes.substr(FileStart(kExplicitLittleEndian).size()));
  for (const std::string& file : {bytes, deflated}) {
    {
      // The inner scope closes the stream, so the whole file is on disk before it is read.
      std::ofstream out(path, std::ios::binary);
      out << file;
    }
    // Reading the whole buffer fails on the deep nesting after the patient ID, so the head read
    // must stop before reaching it.
    EXPECT_THROW(ParseDicomFile(file), DicomError);
    const DataSet head = ReadDicomFileHead(path.string(), 0x00100020);
    ExpectCountElements(head, false);
    // The study UID comes after the patient ID, the last tag asked for, and so is never read.
    EXPECT_FALSE(head.HasElement(0x0020000D));
  }
  std::filesystem::remove(path);
  // Once the file is removed, the head read raises DicomError.
  EXPECT_THROW(ReadDicomFileHead(path.string(), 0x00100020), DicomError);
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
  // LoadFromFile reads the file into the existing set.
  set.LoadFromFile(path.string());
  EXPECT_EQ(set.GetValue(0x00100020), "P3");
  std::filesystem::remove(path);
  // A missing file raises DicomError.
  EXPECT_THROW(set.LoadFromFile(path.string()), DicomError);
}

TEST(ImplicitLittleEndian, EncodingPadsValuesAndReadsBack) {
  DataSet set;
  set.SetValue(0x00080052, "IMAGE", true);
  set.SetValue(0x0020000D, "1.2.3", true);
  set.SetValue(0x00000100, "32", true);
  // Elements come out in tag order, so (0000,0100), set last, is written first, and its "32"
  // becomes the binary two-byte value 20 00. Text values are padded to even length: "IMAGE" with a
  // space and "1.2.3" with a NUL. Three 8-byte headers plus 2 + 6 + 6 value bytes make 38.
  const Bytes bytes = EncodeImplicitLittleEndian(set);
  const std::string expected(
      "\x00\x00\x00\x01\x02\x00\x00\x00\x20\x00"
      "\x08\x00\x52\x00\x06\x00\x00\x00IMAGE "
      "\x20\x00\x0D\x00\x06\x00\x00\x00" "1.2.3\0", 38);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), expected);
  const DataSet back = DecodeDataSet(expected, Encoding{});
  EXPECT_EQ(back.GetValue(0x00080052), "IMAGE");
  EXPECT_EQ(back.GetValue(0x0020000D), "1.2.3");
  // Decoding gives back the same values, with the group 0000 value read as the number 32.
  EXPECT_EQ(back.GetIntValue(0x00000100), 32);
}

}  // namespace
}  // namespace dicom

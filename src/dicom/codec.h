#pragma once
// Element streams: reading them in the three uncompressed encodings (sequences and undefined
// lengths stepped over item by item), writing Implicit VR Little Endian, and DICOM files.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dicom/data_set.h"

namespace dicom {

using Bytes = std::vector<std::uint8_t>;

inline constexpr char kImplicitLittleEndian[] = "1.2.840.10008.1.2";
inline constexpr char kExplicitLittleEndian[] = "1.2.840.10008.1.2.1";
inline constexpr char kDeflatedExplicitLittleEndian[] = "1.2.840.10008.1.2.1.99";
inline constexpr char kExplicitBigEndian[] = "1.2.840.10008.1.2.2";

struct Encoding {
  bool explicitVr = false;
  bool bigEndian = false;
};

// The encoding of a transfer syntax UID; raises for one that is not DICOM's. Compressed syntaxes
// are explicit little endian with encapsulated pixel data, which is stepped over like a sequence;
// the deflated one is explicit little endian once inflated.
Encoding EncodingOf(const std::string& transferSyntax);

// Reads the elements of `bytes` into `into`; raises DicomError naming the element and offset
// where the stream is malformed or cut short.
void DecodeDataSet(std::string_view bytes, Encoding encoding, DataSet& into);
DataSet DecodeDataSet(std::string_view bytes, Encoding encoding);

// Implicit VR Little Endian, elements in tag order, values padded to even length.
Bytes EncodeImplicitLittleEndian(const DataSet& dataSet);

// A file that could not be opened or read, as opposed to one whose bytes are not DICOM: trying
// again later may succeed.
class FileAccessError : public DicomError {
 public:
  using DicomError::DicomError;
};

// A DICOM file: 128-byte preamble, "DICM", the meta group in explicit VR little endian, then the
// data set in the meta group's transfer syntax (deflated ones inflated). Files without preamble
// are read when they start with a group 0002 or 0008 element. A file that ends early keeps the
// elements before its end; an implicit VR data set under an explicit transfer syntax and known
// elements written as UN are read as careful writers would have written them.
DataSet ParseDicomFile(std::string_view bytes);
DataSet ReadDicomFile(const std::string& path);
// The file's elements up to `lastNeeded`: only as much of the file is read as they take, so the
// pixel data of a large image is never read.
DataSet ReadDicomFileHead(const std::string& path, Tag lastNeeded);

}  // namespace dicom

// DICOM files come from image directories that any modality or user may write to: the reader
// must turn any bytes into elements or a DicomError, never a crash or a runaway allocation.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "dicom/codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  try {
    const dicom::DataSet set = dicom::ParseDicomFile(bytes);
    for (const auto& [tag, element] : set.Elements()) {
      if (element.tag != tag) __builtin_trap();
      // Text is at most doubled (Latin-1); a binary number reads as up to three characters a byte.
      if (element.value.size() > size * 4 + 16) __builtin_trap();
    }
  } catch (const dicom::DicomError&) {
  }
  // The same bytes as a bare element stream in each encoding, as the network layer reads them.
  for (dicom::Encoding encoding : {dicom::Encoding{false, false}, dicom::Encoding{true, false},
                                   dicom::Encoding{true, true}}) {
    try {
      dicom::DecodeDataSet(bytes, encoding);
    } catch (const dicom::DicomError&) {
    }
  }
  return 0;
}

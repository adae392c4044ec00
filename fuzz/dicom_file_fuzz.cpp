// DICOM files come from image directories that any modality or user may write to: the reader
// must turn any bytes into elements or a DicomError, never a crash or a runaway allocation.
#include <unistd.h>
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "dicom/codec.h"

namespace {

void CheckElements(const dicom::DataSet& set, size_t size) {
  for (const auto& [tag, element] : set.Elements()) {
    if (element.tag != tag) __builtin_trap();
    // Text is at most doubled (Latin-1); a binary number reads as up to three characters a byte.
    if (element.value.size() > size * 4 + 16) __builtin_trap();
  }
}

// Preamble, "DICM" and a meta group naming the transfer syntax.
std::string FileStart(const std::string& syntax) {
  std::string uid = syntax;
  if (uid.size() % 2) uid += '\0';
  std::string meta("\x02\x00\x10\x00UI", 6);
  meta += static_cast<char>(uid.size());
  meta += '\0';
  meta += uid;
  return std::string(128, '\0') + "DICM" + meta;
}

std::string Deflated(std::string_view data) {
  z_stream z{};
  deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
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

// `size`: the fuzzer's input, which a wrapped or deflated file holds beside bytes of its own.
void Parse(std::string_view bytes, size_t size) {
  try {
    CheckElements(dicom::ParseDicomFile(bytes), bytes.size() + size);
  } catch (const dicom::DicomError&) {
  }
}

// The head of a file holds the top-level elements up to the last one wanted: all that the whole
// file holds when no later element comes (in a broken file, smaller tags may follow a larger
// one, and the head rightly ends before them).
void CheckHead(std::string_view bytes) {
  static const std::string path = "/tmp/floater_dicom_file_fuzz_" + std::to_string(getpid()) + ".dcm";
  dicom::DataSet whole;
  try {
    whole = dicom::ParseDicomFile(bytes);
  } catch (const dicom::DicomError&) {
    return;
  }
  if (FILE* file = std::fopen(path.c_str(), "wb")) {
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
  } else {
    return;
  }
  constexpr dicom::Tag kLastNeeded = 0x00100020;
  dicom::DataSet head;
  try {
    head = dicom::ReadDicomFileHead(path, kLastNeeded);
  } catch (const dicom::DicomError&) {
    __builtin_trap();  // the whole file was read; its head must be too
  }
  for (const auto& [tag, element] : head.Elements())
    if (tag > kLastNeeded || !whole.Get(tag)) __builtin_trap();
  const bool nothingLater = whole.Elements().empty() || whole.Elements().rbegin()->first <= kLastNeeded;
  if (!nothingLater) return;
  if (head.Elements().size() != whole.Elements().size()) __builtin_trap();
  for (const auto& [tag, element] : whole.Elements()) {
    const dicom::Element* read = head.Get(tag);
    if (!read || read->value != element.value || read->items != element.items) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  Parse(bytes, size);
  CheckHead(bytes);
  // The bytes as the data set of a file: explicit (where an implicit data set is recognised),
  // and deflated, so the inflated data set meets the reader in any shape.
  Parse(FileStart(dicom::kExplicitLittleEndian) + std::string(bytes), size);
  const std::string deflated = FileStart(dicom::kDeflatedExplicitLittleEndian) + Deflated(bytes);
  Parse(deflated, size);
  // Cut short anywhere in the compressed stream.
  if (size > 0) Parse(std::string_view(deflated).substr(0, deflated.size() - 1 - data[0] % deflated.size()), size);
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

#include "dicom/codec.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace dicom {
namespace {

constexpr std::uint32_t kUndefinedLength = 0xFFFFFFFF;
constexpr Tag kItem = 0xFFFEE000;
constexpr Tag kItemDelimitation = 0xFFFEE00D;
constexpr Tag kSequenceDelimitation = 0xFFFEE0DD;
// Nesting deeper than this is not a real file.
constexpr int kMaxDepth = 32;

bool HasLongLength(const std::string& vr) {
  return vr == "OB" || vr == "OD" || vr == "OF" || vr == "OL" || vr == "OV" || vr == "OW" ||
         vr == "SQ" || vr == "SV" || vr == "UC" || vr == "UN" || vr == "UR" || vr == "UT" ||
         vr == "UV";
}

bool IsVrText(char a, char b) { return a >= 'A' && a <= 'Z' && b >= 'A' && b <= 'Z'; }

// ISO_IR 100 text turned into UTF-8; other repertoires pass as they are.
std::string Latin1ToUtf8(std::string_view text) {
  std::string out;
  for (unsigned char c : text) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

class Reader {
 public:
  Reader(std::string_view bytes, Encoding encoding) : bytes_(bytes), encoding_(encoding) {}

  void ReadElements(size_t end, DataSet* into, int depth, bool untilItemEnd) {
    if (depth > kMaxDepth) Fail("sequences nested too deeply");
    while (pos_ < end) {
      const size_t start = pos_;
      const Tag tag = ReadTag(end);
      if (tag == kItemDelimitation) {
        ReadU32(end);
        if (untilItemEnd) return;
        Fail("item delimiter outside an item", start);
      }
      if (tag == kItem || tag == kSequenceDelimitation) Fail("unexpected " + TagText(tag), start);
      std::string vr;
      std::uint32_t length;
      if (encoding_.explicitVr) {
        Need(2, end);
        vr = std::string(bytes_.substr(pos_, 2));
        if (!IsVrText(vr[0], vr[1])) Fail("invalid VR in " + TagText(tag), start);
        pos_ += 2;
        if (HasLongLength(vr)) {
          Need(2, end);
          pos_ += 2;
          length = ReadU32(end);
        } else {
          length = ReadU16(end);
        }
      } else {
        length = ReadU32(end);
        vr = DictionaryVr(tag);
        if (vr.empty()) vr = length == kUndefinedLength ? "SQ" : "UN";
      }
      Element element;
      element.tag = tag;
      element.vr = vr;
      if (vr == "SQ" || length == kUndefinedLength) {
        // A UN of undefined length is a sequence written in implicit VR little endian.
        const Encoding outer = encoding_;
        if (vr == "UN") encoding_ = Encoding{};
        element.items = ReadSequence(tag, length, end, depth, vr != "SQ" && vr != "UN");
        encoding_ = outer;
        if (vr != "SQ" && vr != "UN") {
          // Encapsulated pixel data: fragments, not a sequence.
          element.binary = true;
          element.items = -1;
        }
      } else {
        if (length > end - pos_) Fail("value of " + TagText(tag) + " runs past the end", start);
        element.length = length;
        element.value = ValueText(vr, bytes_.substr(pos_, length));
        element.binary = IsBulkVr(vr);
        pos_ += length;
      }
      if (tag == MakeTag(0x0008, 0x0005)) latin1_ = element.value.find("ISO_IR 100") != std::string::npos;
      if (into) into->Put(std::move(element));
    }
    if (untilItemEnd) Fail("item without delimiter");
  }

  size_t Pos() const { return pos_; }
  void SetPos(size_t pos) { pos_ = pos; }

 private:
  // Returns the item count.
  // `fragments`: encapsulated pixel data, whose items are raw bytes rather than elements.
  int ReadSequence(Tag tag, std::uint32_t length, size_t end, int depth, bool fragments) {
    size_t seqEnd = end;
    if (length != kUndefinedLength) {
      if (length > end - pos_) Fail("sequence " + TagText(tag) + " runs past the end");
      seqEnd = pos_ + length;
    }
    int items = 0;
    while (pos_ < seqEnd) {
      const size_t start = pos_;
      const Tag itemTag = ReadTag(seqEnd);
      const std::uint32_t itemLength = ReadU32(seqEnd);
      if (itemTag == kSequenceDelimitation) {
        if (length != kUndefinedLength) Fail("sequence delimiter in a defined-length sequence", start);
        return items;
      }
      if (itemTag != kItem) Fail("expected an item in " + TagText(tag), start);
      ++items;
      if (itemLength == kUndefinedLength) {
        if (fragments) Fail("fragment of undefined length in " + TagText(tag), start);
        ReadElements(seqEnd, nullptr, depth + 1, true);
      } else {
        if (itemLength > seqEnd - pos_) Fail("item of " + TagText(tag) + " runs past the end", start);
        const size_t itemEnd = pos_ + itemLength;
        if (!fragments) ReadElements(itemEnd, nullptr, depth + 1, false);
        pos_ = itemEnd;
      }
    }
    if (length == kUndefinedLength) Fail("sequence " + TagText(tag) + " without delimiter");
    return items;
  }

  std::string ValueText(const std::string& vr, std::string_view raw) const {
    if (IsBulkVr(vr)) return {};
    if (IsNumericVr(vr)) return NumbersText(vr, raw);
    std::string text = TrimValue(vr, raw);
    return latin1_ ? Latin1ToUtf8(text) : text;
  }

  std::string NumbersText(const std::string& vr, std::string_view raw) const {
    const size_t size = vr == "US" || vr == "SS" ? 2 : vr == "FD" || vr == "SV" || vr == "UV" ? 8 : 4;
    std::string text;
    for (size_t at = 0; at + size <= raw.size(); at += size) {
      std::uint64_t bits = 0;
      for (size_t i = 0; i < size; ++i) {
        const auto byte = static_cast<std::uint8_t>(raw[at + (encoding_.bigEndian ? i : size - 1 - i)]);
        bits = (bits << 8) | byte;
      }
      if (!text.empty()) text += '\\';
      char buffer[40];
      if (vr == "US" || vr == "UL" || vr == "UV") {
        std::snprintf(buffer, sizeof buffer, "%llu", static_cast<unsigned long long>(bits));
      } else if (vr == "SS") {
        std::snprintf(buffer, sizeof buffer, "%d", static_cast<std::int16_t>(bits));
      } else if (vr == "SL") {
        std::snprintf(buffer, sizeof buffer, "%d", static_cast<std::int32_t>(bits));
      } else if (vr == "SV") {
        std::snprintf(buffer, sizeof buffer, "%lld", static_cast<long long>(bits));
      } else if (vr == "FL") {
        float f;
        const auto u = static_cast<std::uint32_t>(bits);
        std::memcpy(&f, &u, 4);
        std::snprintf(buffer, sizeof buffer, "%g", f);
      } else if (vr == "FD") {
        double d;
        std::memcpy(&d, &bits, 8);
        std::snprintf(buffer, sizeof buffer, "%g", d);
      } else {  // AT: a tag as group and element
        std::snprintf(buffer, sizeof buffer, "(%04x,%04x)",
                      static_cast<unsigned>(encoding_.bigEndian ? bits >> 16 : bits & 0xFFFF),
                      static_cast<unsigned>(encoding_.bigEndian ? bits & 0xFFFF : bits >> 16));
      }
      text += buffer;
    }
    return text;
  }

  Tag ReadTag(size_t end) {
    const std::uint16_t group = ReadU16(end);
    const std::uint16_t element = ReadU16(end);
    return MakeTag(group, element);
  }

  std::uint16_t ReadU16(size_t end) {
    Need(2, end);
    const auto* p = reinterpret_cast<const std::uint8_t*>(bytes_.data() + pos_);
    pos_ += 2;
    return encoding_.bigEndian ? static_cast<std::uint16_t>(p[0] << 8 | p[1])
                               : static_cast<std::uint16_t>(p[1] << 8 | p[0]);
  }

  std::uint32_t ReadU32(size_t end) {
    Need(4, end);
    const auto* p = reinterpret_cast<const std::uint8_t*>(bytes_.data() + pos_);
    pos_ += 4;
    return encoding_.bigEndian
               ? std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3]
               : std::uint32_t{p[3]} << 24 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0];
  }

  void Need(size_t count, size_t end) {
    if (end < pos_ || end - pos_ < count) Fail("data set cut short");
  }

  [[noreturn]] void Fail(const std::string& what, size_t at = SIZE_MAX) const {
    throw DicomError("Invalid DICOM data: " + what + " at offset " +
                     std::to_string(at == SIZE_MAX ? pos_ : at));
  }

  std::string_view bytes_;
  Encoding encoding_;
  size_t pos_ = 0;
  bool latin1_ = false;
};

void PutU16(Bytes& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void PutU32(Bytes& out, std::uint32_t v) {
  PutU16(out, static_cast<std::uint16_t>(v));
  PutU16(out, static_cast<std::uint16_t>(v >> 16));
}

// A value as the bytes of its VR: numbers of binary VRs from their decimal text.
Bytes ValueBytes(const Element& element) {
  Bytes out;
  if (element.vr == "US" || element.vr == "UL") {
    std::stringstream parts(element.value);
    std::string part;
    while (std::getline(parts, part, '\\')) {
      const unsigned long number = std::stoul(part.empty() ? "0" : part);
      if (element.vr == "US") PutU16(out, static_cast<std::uint16_t>(number));
      else PutU32(out, static_cast<std::uint32_t>(number));
    }
    return out;
  }
  out.assign(element.value.begin(), element.value.end());
  if (out.size() % 2) out.push_back(element.vr == "UI" ? 0 : ' ');
  return out;
}

}  // namespace

Encoding EncodingOf(const std::string& transferSyntax) {
  if (transferSyntax == kImplicitLittleEndian) return {false, false};
  if (transferSyntax == kExplicitBigEndian) return {true, true};
  if (transferSyntax == kDeflatedExplicitLittleEndian)
    throw DicomError("Unsupported transfer syntax " + transferSyntax + " (deflated)");
  if (transferSyntax.rfind("1.2.840.10008.1.2.", 0) != 0)
    throw DicomError("Unknown transfer syntax \"" + transferSyntax + "\"");
  return {true, false};
}

void DecodeDataSet(std::string_view bytes, Encoding encoding, DataSet& into) {
  Reader reader(bytes, encoding);
  reader.ReadElements(bytes.size(), &into, 0, false);
}

DataSet DecodeDataSet(std::string_view bytes, Encoding encoding) {
  DataSet dataSet;
  DecodeDataSet(bytes, encoding, dataSet);
  return dataSet;
}

Bytes EncodeImplicitLittleEndian(const DataSet& dataSet) {
  Bytes out;
  for (const auto& [tag, element] : dataSet.Elements()) {
    if (element.items >= 0 || element.binary) continue;  // never sent by the image count
    const Bytes value = ValueBytes(element);
    PutU16(out, GroupOf(tag));
    PutU16(out, ElementOf(tag));
    PutU32(out, static_cast<std::uint32_t>(value.size()));
    out.insert(out.end(), value.begin(), value.end());
  }
  return out;
}

DataSet ParseDicomFile(std::string_view bytes) {
  size_t start;
  if (bytes.size() >= 132 && bytes.substr(128, 4) == "DICM") {
    start = 132;
  } else if (bytes.size() >= 8 && (bytes.substr(0, 2) == std::string_view("\x02\x00", 2) ||
                                   bytes.substr(0, 2) == std::string_view("\x08\x00", 2))) {
    start = 0;
  } else {
    throw DicomError("Not a DICOM file (no \"DICM\" after the preamble)");
  }
  DataSet dataSet;
  // The meta group is explicit VR little endian; it ends where group 0002 ends.
  size_t metaEnd = start;
  {
    const bool explicitMeta = bytes.size() >= start + 6 && IsVrText(bytes[start + 4], bytes[start + 5]);
    Encoding metaEncoding{explicitMeta, false};
    while (metaEnd + 4 <= bytes.size() && bytes[metaEnd] == 0x02 && bytes[metaEnd + 1] == 0x00) {
      Reader reader(bytes, metaEncoding);
      reader.SetPos(metaEnd);
      // One element at a time, so the reader stops at the first element of another group.
      size_t next = metaEnd + 8;
      if (bytes.size() < next) break;
      std::uint32_t length;
      if (explicitMeta) {
        const std::string vr(bytes.substr(metaEnd + 4, 2));
        if (HasLongLength(vr)) {
          if (bytes.size() < metaEnd + 12) throw DicomError("Invalid DICOM data: meta group cut short");
          length = static_cast<std::uint8_t>(bytes[metaEnd + 8]) |
                   static_cast<std::uint8_t>(bytes[metaEnd + 9]) << 8 |
                   static_cast<std::uint8_t>(bytes[metaEnd + 10]) << 16 |
                   static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[metaEnd + 11])) << 24;
          next = metaEnd + 12;
        } else {
          length = static_cast<std::uint8_t>(bytes[metaEnd + 6]) |
                   static_cast<std::uint8_t>(bytes[metaEnd + 7]) << 8;
        }
      } else {
        length = static_cast<std::uint8_t>(bytes[metaEnd + 4]) |
                 static_cast<std::uint8_t>(bytes[metaEnd + 5]) << 8 |
                 static_cast<std::uint8_t>(bytes[metaEnd + 6]) << 16 |
                 static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[metaEnd + 7])) << 24;
      }
      if (length > bytes.size() - next) throw DicomError("Invalid DICOM data: meta group cut short");
      reader.ReadElements(next + length, &dataSet, 0, false);
      metaEnd = next + length;
    }
  }
  std::string syntax = dataSet.GetValue(MakeTag(0x0002, 0x0010));
  Encoding encoding;
  if (syntax.empty()) {
    // No meta group: guess from the first element whether the VR is written.
    encoding.explicitVr = bytes.size() >= metaEnd + 6 && IsVrText(bytes[metaEnd + 4], bytes[metaEnd + 5]);
  } else {
    encoding = EncodingOf(syntax);
  }
  Reader reader(bytes, encoding);
  reader.SetPos(metaEnd);
  reader.ReadElements(bytes.size(), &dataSet, 0, false);
  return dataSet;
}

DataSet ReadDicomFile(const std::string& path) {
  std::ifstream in(std::filesystem::path(std::u8string(path.begin(), path.end())), std::ios::binary);
  if (!in) throw DicomError("Cannot open file \"" + path + "\"");
  std::stringstream content;
  content << in.rdbuf();
  if (in.bad()) throw DicomError("Cannot read file \"" + path + "\"");
  return ParseDicomFile(content.str());
}

}  // namespace dicom

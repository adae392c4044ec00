#include "dicom/codec.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include <zlib.h>

#include "dicom/character_sets.h"

namespace dicom {
namespace {

constexpr std::uint32_t kUndefinedLength = 0xFFFFFFFF;
constexpr Tag kItem = 0xFFFEE000;
constexpr Tag kItemDelimitation = 0xFFFEE00D;
constexpr Tag kSequenceDelimitation = 0xFFFEE0DD;
// Nesting deeper than this is not a real file.
constexpr int kMaxDepth = 32;
// A deflated data set is inflated at most this far: what lies beyond is taken as cut off.
constexpr size_t kMaxInflated = size_t{256} << 20;
// The first part of a file read for its head; grown fourfold while the elements wanted lie beyond.
constexpr size_t kFirstWindow = size_t{64} << 10;

// The bytes ended before the data set did: a file cut short, or a part of a file whose reader
// must fetch more.
class CutShort : public DicomError {
 public:
  using DicomError::DicomError;
};

bool HasLongLength(const std::string& vr) {
  return vr == "OB" || vr == "OD" || vr == "OF" || vr == "OL" || vr == "OV" || vr == "OW" ||
         vr == "SQ" || vr == "SV" || vr == "UC" || vr == "UN" || vr == "UR" || vr == "UT" ||
         vr == "UV";
}

bool IsVrText(char a, char b) { return a >= 'A' && a <= 'Z' && b >= 'A' && b <= 'Z'; }

bool IsKnownVr(char a, char b) {
  static constexpr std::string_view kVrs =
      "AE AS AT CS DA DS DT FD FL IS LO LT OB OD OF OL OV OW PN SH SL SQ SS ST SV TM UC UI UL UN "
      "UR US UT UV";
  for (size_t at = 0; at + 1 < kVrs.size(); at += 3)
    if (kVrs[at] == a && kVrs[at + 1] == b) return true;
  return false;
}

class Reader {
 public:
  // `stopAfter`: the reading of the top level ends before the first element whose tag is
  // greater (the elements wanted have all been read).
  Reader(std::string_view bytes, Encoding encoding, Tag stopAfter = 0xFFFFFFFF)
      : bytes_(bytes), encoding_(encoding), stopAfter_(stopAfter) {}

  void ReadElements(size_t end, DataSet* into, int depth, bool untilItemEnd) {
    if (depth > kMaxDepth) Fail("sequences nested too deeply");
    while (pos_ < end) {
      const size_t start = pos_;
      const Tag tag = ReadTag(end);
      if (depth == 0 && tag > stopAfter_) {
        pos_ = start;
        return;
      }
      if (tag == kItemDelimitation) {
        ReadU32(end);
        if (untilItemEnd) return;
        Fail("item delimiter outside an item", start);
      }
      if (tag == kItem || tag == kSequenceDelimitation) Fail("unexpected " + TagText(tag), start);
      if (encoding_.explicitVr) {
        Need(2, end);
        // Some writers put an implicit VR data set under an explicit transfer syntax: where a VR
        // should stand there is none, so the rest is read as implicit VR.
        if (!IsKnownVr(bytes_[pos_], bytes_[pos_ + 1])) encoding_.explicitVr = false;
      }
      std::string writtenVr;
      std::uint32_t length;
      if (encoding_.explicitVr) {
        writtenVr = std::string(bytes_.substr(pos_, 2));
        pos_ += 2;
        if (HasLongLength(writtenVr)) {
          Need(2, end);
          pos_ += 2;
          length = ReadU32(end);
        } else {
          length = ReadU16(end);
        }
      } else {
        length = ReadU32(end);
        writtenVr = DictionaryVr(tag);
        if (writtenVr.empty()) writtenVr = length == kUndefinedLength ? "SQ" : "UN";
      }
      // A known element written as UN (by a writer that did not know it) is read as the
      // dictionary has it; its value keeps the bytes it had.
      std::string vr = writtenVr;
      if (vr == "UN" && *DictionaryVr(tag)) vr = DictionaryVr(tag);
      Element element;
      element.tag = tag;
      element.vr = vr;
      if (vr == "SQ" || length == kUndefinedLength) {
        // A sequence written as UN is in implicit VR little endian.
        const bool asUn = writtenVr == "UN";
        const bool fragments = !asUn && vr != "SQ";  // encapsulated pixel data
        const Encoding outer = encoding_;
        if (asUn) encoding_ = Encoding{};
        element.items = ReadSequence(tag, length, end, depth, fragments);
        encoding_ = outer;
        if (asUn) element.vr = "SQ";
        if (fragments) {
          element.binary = true;
          element.items = -1;
        }
      } else {
        if (length > end - pos_) Short(end, "value of " + TagText(tag) + " runs past the end", start);
        element.length = length;
        element.value = ValueText(vr, bytes_.substr(pos_, length));
        element.binary = IsBulkVr(vr);
        pos_ += length;
      }
      if (tag == MakeTag(0x0008, 0x0005)) characterSet_ = CharacterSetOf(element.value);
      if (into) into->Put(std::move(element));
    }
    if (untilItemEnd) Short(end, "item without delimiter");
  }

  size_t Pos() const { return pos_; }
  void SetPos(size_t pos) { pos_ = pos; }

 private:
  // Returns the item count.
  // `fragments`: encapsulated pixel data, whose items are raw bytes rather than elements.
  int ReadSequence(Tag tag, std::uint32_t length, size_t end, int depth, bool fragments) {
    size_t seqEnd = end;
    if (length != kUndefinedLength) {
      if (length > end - pos_) Short(end, "sequence " + TagText(tag) + " runs past the end");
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
        if (itemLength > seqEnd - pos_) Short(seqEnd, "item of " + TagText(tag) + " runs past the end", start);
        const size_t itemEnd = pos_ + itemLength;
        if (!fragments) ReadElements(itemEnd, nullptr, depth + 1, false);
        pos_ = itemEnd;
      }
    }
    if (length == kUndefinedLength) Short(seqEnd, "sequence " + TagText(tag) + " without delimiter");
    return items;
  }

  std::string ValueText(const std::string& vr, std::string_view raw) const {
    if (IsBulkVr(vr)) return {};
    if (IsNumericVr(vr)) return NumbersText(vr, raw);
    std::string text = TrimValue(vr, raw);
    return TextToUtf8(text, characterSet_);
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
    if (end < pos_ || end - pos_ < count) Short(end, "data set cut short");
  }

  [[noreturn]] void Fail(const std::string& what, size_t at = SIZE_MAX) const {
    throw DicomError(Message(what, at));
  }

  // Running past `end`: the bytes are cut short when `end` is their end, else the lengths
  // contradict each other.
  [[noreturn]] void Short(size_t end, const std::string& what, size_t at = SIZE_MAX) const {
    if (end >= bytes_.size()) throw CutShort(Message(what, at));
    Fail(what, at);
  }

  std::string Message(const std::string& what, size_t at) const {
    return "Invalid DICOM data: " + what + " at offset " + std::to_string(at == SIZE_MAX ? pos_ : at);
  }

  std::string_view bytes_;
  Encoding encoding_;
  Tag stopAfter_;
  size_t pos_ = 0;
  CharacterSet characterSet_ = CharacterSet::Default;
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

namespace {

// The deflate stream of a deflated data set, inflated to at most `limit` bytes (`windowBits` as
// zlib takes it). `final`: nothing more will come of it, not even from more input or a higher
// limit.
std::string InflateStream(std::string_view in, int windowBits, bool inputWhole, size_t limit,
                          bool& final) {
  z_stream z{};
  if (inflateInit2(&z, windowBits) != Z_OK) throw DicomError("Cannot inflate the deflated data set");
  std::string out;
  int rc = Z_OK;
  size_t used = 0;
  while (out.size() < limit) {
    if (z.avail_in == 0 && used < in.size()) {
      const size_t chunk = std::min<size_t>(in.size() - used, size_t{1} << 30);
      z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data() + used));
      z.avail_in = static_cast<uInt>(chunk);
      used += chunk;
    }
    const size_t before = out.size();
    const size_t room = std::min<size_t>(limit - before, size_t{1} << 16);
    out.resize(before + room);
    z.next_out = reinterpret_cast<Bytef*>(out.data() + before);
    z.avail_out = static_cast<uInt>(room);
    rc = inflate(&z, Z_NO_FLUSH);
    out.resize(before + room - z.avail_out);
    if (rc != Z_OK) break;  // the end, bad data, or no progress without more input
    if (z.avail_in == 0 && used == in.size() && z.avail_out != 0) break;
  }
  inflateEnd(&z);
  const bool capped = out.size() >= limit && rc != Z_STREAM_END;
  final = rc == Z_STREAM_END || rc == Z_DATA_ERROR || rc == Z_NEED_DICT || rc == Z_MEM_ERROR ||
          (capped ? limit >= kMaxInflated : inputWhole);
  return out;
}

std::string Inflate(std::string_view in, bool inputWhole, size_t limit, bool& final) {
  std::string out = InflateStream(in, -MAX_WBITS, inputWhole, limit, final);
  // The standard's stream has no zlib header; some writers add one all the same.
  const bool zlibHeader = in.size() >= 2 && static_cast<std::uint8_t>(in[0]) == 0x78 &&
                          (static_cast<std::uint8_t>(in[0]) * 256 + static_cast<std::uint8_t>(in[1])) % 31 == 0;
  if (out.empty() && zlibHeader) out = InflateStream(in, MAX_WBITS, inputWhole, limit, final);
  return out;
}

std::uint32_t LittleU32(std::string_view bytes, size_t at) {
  return static_cast<std::uint8_t>(bytes[at]) | static_cast<std::uint8_t>(bytes[at + 1]) << 8 |
         static_cast<std::uint8_t>(bytes[at + 2]) << 16 |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[at + 3])) << 24;
}

// Reads the meta group at `start` into `dataSet`; returns where the data set begins.
size_t ReadMetaGroup(std::string_view bytes, size_t start, DataSet& dataSet) {
  // The meta group is explicit VR little endian; it ends where group 0002 ends.
  const bool explicitMeta = bytes.size() >= start + 6 && IsVrText(bytes[start + 4], bytes[start + 5]);
  const Encoding metaEncoding{explicitMeta, false};
  size_t metaEnd = start;
  while (metaEnd + 4 <= bytes.size() && bytes[metaEnd] == 0x02 && bytes[metaEnd + 1] == 0x00) {
    // One element at a time, so the reader stops at the first element of another group.
    size_t next = metaEnd + 8;
    if (bytes.size() < next) throw CutShort("Invalid DICOM data: meta group cut short");
    std::uint32_t length;
    if (explicitMeta) {
      const std::string vr(bytes.substr(metaEnd + 4, 2));
      if (HasLongLength(vr)) {
        next = metaEnd + 12;
        if (bytes.size() < next) throw CutShort("Invalid DICOM data: meta group cut short");
        length = LittleU32(bytes, metaEnd + 8);
      } else {
        length = static_cast<std::uint8_t>(bytes[metaEnd + 6]) |
                 static_cast<std::uint8_t>(bytes[metaEnd + 7]) << 8;
      }
    } else {
      length = LittleU32(bytes, metaEnd + 4);
    }
    if (length > bytes.size() - next) throw CutShort("Invalid DICOM data: meta group cut short");
    Reader reader(bytes, metaEncoding);
    reader.SetPos(metaEnd);
    reader.ReadElements(next + length, &dataSet, 0, false);
    metaEnd = next + length;
  }
  return metaEnd;
}

// Reads the elements that `bytes` holds of a file, up to the first top-level element past
// `stopAfter`. `whole`: the bytes are the whole file, and a file cut short keeps the elements
// read before its end; otherwise CutShort asks for more bytes. A deflated data set is inflated
// to at most `inflateLimit` bytes.
DataSet ParseFile(std::string_view bytes, bool whole, Tag stopAfter, size_t inflateLimit) {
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
  size_t metaEnd;
  try {
    metaEnd = ReadMetaGroup(bytes, start, dataSet);
  } catch (const CutShort&) {
    if (!whole) throw;
    return dataSet;
  }
  const std::string syntax = dataSet.GetValue(MakeTag(0x0002, 0x0010));
  Encoding encoding;
  if (syntax.empty()) {
    // No meta group: guess from the first element whether the VR is written.
    encoding.explicitVr = bytes.size() >= metaEnd + 6 && IsVrText(bytes[metaEnd + 4], bytes[metaEnd + 5]);
  } else {
    encoding = EncodingOf(syntax);
  }
  std::string inflated;
  std::string_view body = bytes;
  bool bodyWhole = whole;
  if (syntax == kDeflatedExplicitLittleEndian) {
    inflated = Inflate(bytes.substr(metaEnd), whole, inflateLimit, bodyWhole);
    body = inflated;
    metaEnd = 0;
  }
  Reader reader(body, encoding, stopAfter);
  reader.SetPos(metaEnd);
  try {
    reader.ReadElements(body.size(), &dataSet, 0, false);
  } catch (const CutShort&) {
    // A file that ends early still has the elements before its end.
    if (!bodyWhole) throw;
  }
  return dataSet;
}

std::ifstream OpenFile(const std::string& path) {
  std::ifstream in(std::filesystem::path(std::u8string(path.begin(), path.end())), std::ios::binary);
  if (!in) throw FileAccessError("Cannot open file \"" + path + "\"");
  return in;
}

}  // namespace

DataSet ParseDicomFile(std::string_view bytes) {
  return ParseFile(bytes, true, 0xFFFFFFFF, kMaxInflated);
}

DataSet ReadDicomFile(const std::string& path) {
  std::ifstream in = OpenFile(path);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw FileAccessError("Cannot read file \"" + path + "\"");
  return ParseDicomFile(bytes);
}

DataSet ReadDicomFileHead(const std::string& path, Tag lastNeeded) {
  std::ifstream in = OpenFile(path);
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  in.seekg(0);
  if (!in || size < 0) throw FileAccessError("Cannot read file \"" + path + "\"");
  std::string bytes;
  for (size_t window = kFirstWindow;; window *= 4) {
    const size_t had = bytes.size();
    const size_t want = std::min(window, static_cast<size_t>(size));
    if (want > had) {
      bytes.resize(want);
      in.read(bytes.data() + had, static_cast<std::streamsize>(want - had));
      if (in.bad()) throw FileAccessError("Cannot read file \"" + path + "\"");
      bytes.resize(had + static_cast<size_t>(in.gcount()));
    }
    // A file that shrank while it was read counts as ending where the reading ended.
    const bool whole = bytes.size() < window || bytes.size() >= static_cast<size_t>(size) || !in;
    try {
      return ParseFile(bytes, whole, lastNeeded, std::min(window, kMaxInflated));
    } catch (const CutShort&) {
      // The elements wanted lie further on (or inflate further): read on.
    }
  }
}

}  // namespace dicom

#pragma once
// Hand-made element streams and files for the reader's tests.
#include <cstdint>
#include <string>

namespace dicomtest {

struct Writer {
  bool explicitVr = true;
  bool bigEndian = false;
  std::string out;

  void U16(std::uint16_t v) {
    if (bigEndian) { out += char(v >> 8); out += char(v & 0xFF); }
    else { out += char(v & 0xFF); out += char(v >> 8); }
  }
  void U32(std::uint32_t v) {
    if (bigEndian) { U16(std::uint16_t(v >> 16)); U16(std::uint16_t(v)); }
    else { U16(std::uint16_t(v)); U16(std::uint16_t(v >> 16)); }
  }
  void Tag(std::uint16_t g, std::uint16_t e) { U16(g); U16(e); }
  // An element header; long lengths for the VRs that have them.
  void Header(std::uint16_t g, std::uint16_t e, const std::string& vr, std::uint32_t length) {
    Tag(g, e);
    if (!explicitVr) { U32(length); return; }
    out += vr;
    if (vr == "OB" || vr == "OW" || vr == "SQ" || vr == "UN" || vr == "UT") { U16(0); U32(length); }
    else U16(std::uint16_t(length));
  }
  void Text(std::uint16_t g, std::uint16_t e, const std::string& vr, std::string value) {
    if (value.size() % 2) value += vr == "UI" ? '\0' : ' ';
    Header(g, e, vr, std::uint32_t(value.size()));
    out += value;
  }
  void Us(std::uint16_t g, std::uint16_t e, std::uint16_t v) { Header(g, e, "US", 2); U16(v); }
};

// Preamble, "DICM" and a meta group naming the transfer syntax; the data set follows.
inline std::string FileStart(const std::string& transferSyntax) {
  Writer meta;
  meta.Text(0x0002, 0x0001, "OB", std::string("\0\1", 2));
  meta.Text(0x0002, 0x0010, "UI", transferSyntax);
  Writer w;
  w.out = std::string(128, '\0') + "DICM";
  w.Header(0x0002, 0x0000, "UL", 4);
  w.U32(std::uint32_t(meta.out.size()));
  return w.out + meta.out;
}

}  // namespace dicomtest

/*
 * Writes and parses the text forms of a release signature and of the release key pair, and builds
 * the head of the message that a signature covers. Every parser goes through Lines, Field and
 * DecodeExactly and yields nothing at the first deviation. An accepted text therefore has a fixed
 * first line, fixed labels in a fixed order and canonical base64 of a fixed size. File names are
 * compared and signed without regard to ASCII case, while versions must match exactly.
 */
#include "update/release_signature.h"

#include <algorithm>
#include <exception>
#include <vector>

#include "dbtools/credentials/base64.h"

namespace update {
namespace {

constexpr std::string_view kMessagePrefix = "floater release signature 1\n";
constexpr std::string_view kSignatureFormat = "floater release signature 1";
constexpr std::string_view kKeyFileFormat = "floater release private key 1";
// Far above any real signature or key file; a longer text is refused before it is looked at.
constexpr std::size_t kMaxFileText = 2048;
constexpr std::size_t kMaxFileName = 255;
constexpr std::size_t kMaxVersion = 64;

// Only A to Z change, so the result is the same under every locale and bytes above 0x7F pass
// unchanged.
char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string Lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), LowerAscii);
  return out;
}

// Most significant byte first: 258 with bytes 4 appends 00 00 01 02.
void AppendBigEndian(std::string& out, std::uint64_t value, int bytes) {
  for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8)
    out += static_cast<char>((value >> shift) & 0xFF);
}

// The lines of a small text file: LF or CR LF ends, the last line's end optional. Nothing when
// the text is too long or holds a control character other than the line ends.
std::optional<std::vector<std::string_view>> Lines(std::string_view text) {
  if (text.size() > kMaxFileText) return std::nullopt;
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    // With no LF left, find gives npos, and min turns it into the text's end.
    const std::size_t end = std::min(text.find('\n'), text.size());
    std::string_view line = text.substr(0, end);
    // "a\r\nb" gives "a" then "b"; "a\n" gives one line, not a trailing empty one.
    text.remove_prefix(std::min(end + 1, text.size()));
    if (line.ends_with('\r')) line.remove_suffix(1);
    for (char c : line)
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return std::nullopt;
    lines.push_back(line);
  }
  return lines;
}

// The value of "label: value"; nothing when the line has another label.
std::optional<std::string_view> Field(std::string_view line, std::string_view label) {
  // "filename: x" fails for label "file", and so does "file:x" without the blank.
  if (!line.starts_with(label) || line.substr(label.size(), 2) != ": ") return std::nullopt;
  return line.substr(label.size() + 2);
}

// Base64 in its one canonical spelling, of exactly `size` bytes.
std::optional<std::string> DecodeExactly(std::string_view text, std::size_t size) {
  try {
    std::string bytes = dbtools::Base64Decode(text);
    // Re-encoding must give back the same text, so only the spelling that Base64Encode itself
    // produces is accepted.
    if (bytes.size() != size || dbtools::Base64Encode(bytes) != text) return std::nullopt;
    return bytes;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

bool Blank(char c) { return c == ' ' || c == '\t'; }

// A text that reads the same to every tool: not empty, not too long, no outer blanks.
bool PlainValue(std::string_view value, std::size_t maxSize) {
  return !value.empty() && value.size() <= maxSize && !Blank(value.front()) && !Blank(value.back());
}

}  // namespace

std::string SignedMessageHead(std::string_view fileName, std::string_view version,
                              std::uint64_t fileSize) {
  // Each variable part follows its length, so name "ab" with version "c" cannot give the same head
  // as "a" with "bc".
  std::string head(kMessagePrefix);
  // The length is that of the name as given; lowering ASCII letters leaves it unchanged.
  AppendBigEndian(head, fileName.size(), 4);
  head += Lower(fileName);
  AppendBigEndian(head, version.size(), 4);
  head += version;
  AppendBigEndian(head, fileSize, 8);
  return head;
}

std::string FormatReleaseSignature(const ReleaseSignature& signature) {
  return std::string(kSignatureFormat) + "\r\nfile: " + signature.fileName + "\r\nversion: " +
         signature.version + "\r\nsignature: " + dbtools::Base64Encode(signature.signature) + "\r\n";
}

std::optional<ReleaseSignature> ParseReleaseSignature(std::string_view text) {
  const auto lines = Lines(text);
  // A fifth line, even an empty one from a doubled line end, refuses the text.
  if (!lines || lines->size() != 4 || (*lines)[0] != kSignatureFormat) return std::nullopt;
  const auto file = Field((*lines)[1], "file");
  const auto version = Field((*lines)[2], "version");
  const auto encoded = Field((*lines)[3], "signature");
  if (!file || !version || !encoded) return std::nullopt;
  // A name, never a path.
  if (!PlainValue(*file, kMaxFileName) || file->find_first_of("\\/:") != std::string_view::npos ||
      !PlainValue(*version, kMaxVersion))
    return std::nullopt;
  const auto signature = DecodeExactly(*encoded, kSignatureSize);
  if (!signature) return std::nullopt;
  return ReleaseSignature{std::string(*file), std::string(*version), *signature};
}

bool SignatureNames(const ReleaseSignature& signature, std::string_view fileName,
                    std::string_view version) {
  // Case is ignored for the name, as the signed head lowers it.
  return Lower(signature.fileName) == Lower(fileName) && signature.version == version;
}

std::string FormatPublicKey(std::string_view point) { return dbtools::Base64Encode(point); }

// Outer blanks are trimmed first, unlike the signature file's values; the point must then have
// exactly kPublicPointSize bytes and begin with 0x04.
std::optional<std::string> ParsePublicKey(std::string_view text) {
  while (!text.empty() && Blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && Blank(text.back())) text.remove_suffix(1);
  auto point = DecodeExactly(text, kPublicPointSize);
  if (!point || (*point)[0] != '\x04') return std::nullopt;
  return point;
}

std::string FormatPrivateKeyFile(const ReleaseKey& key) {
  return std::string(kKeyFileFormat) + "\r\npublic: " + FormatPublicKey(key.publicPoint) +
         "\r\nprivate: " + dbtools::Base64Encode(key.privateScalar) + "\r\n";
}

std::optional<ReleaseKey> ParsePrivateKeyFile(std::string_view text) {
  const auto lines = Lines(text);
  if (!lines || lines->size() != 3 || (*lines)[0] != kKeyFileFormat) return std::nullopt;
  const auto publicText = Field((*lines)[1], "public");
  const auto privateText = Field((*lines)[2], "private");
  if (!publicText || !privateText) return std::nullopt;
  auto point = DecodeExactly(*publicText, kPublicPointSize);
  auto scalar = DecodeExactly(*privateText, kPrivateScalarSize);
  // Both parts must decode to their exact sizes, and the point must begin with 0x04, before a key
  // is returned.
  if (!point || (*point)[0] != '\x04' || !scalar) return std::nullopt;
  return ReleaseKey{*point, *scalar};
}

}  // namespace update

#pragma once
// Signed releases: what a release signature covers, the signature file that travels beside a
// program file ("F.sig"), and the key texts an administrator handles. The cryptography itself
// (ECDSA P-256 over SHA-256) is the platform's; this module only frames and parses.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace update {

inline constexpr char kSignatureSuffix[] = ".sig";
inline constexpr std::size_t kSignatureSize = 64;    // r then s, 32 bytes each, big-endian
inline constexpr std::size_t kPublicPointSize = 65;  // 04, X, Y
inline constexpr std::size_t kPrivateScalarSize = 32;

// What the signature of F.sig says it covers, and the signature.
struct ReleaseSignature {
  std::string fileName;
  std::string version;
  std::string signature;  // kSignatureSize raw bytes
};

// The signed message is this head followed by the file's bytes. The head frames the file name
// (lower-cased ASCII, as Windows does not tell letter case apart) and the version text with
// their lengths, and announces the file's length, so no two releases give the same message.
std::string SignedMessageHead(std::string_view fileName, std::string_view version,
                              std::uint64_t fileSize);

std::string FormatReleaseSignature(const ReleaseSignature& signature);
// Nothing unless the text is exactly a signature file: it comes from the network.
std::optional<ReleaseSignature> ParseReleaseSignature(std::string_view text);
// The signature file names this file (letter case ignored) and exactly this version.
bool SignatureNames(const ReleaseSignature& signature, std::string_view fileName,
                    std::string_view version);

// The public key as the registry keeps it: Base64 of the uncompressed point.
std::string FormatPublicKey(std::string_view point);
// The 65-byte point; nothing unless the text is one (surrounding blanks allowed).
std::optional<std::string> ParsePublicKey(std::string_view text);

// The administrator's key file: the public point and the private scalar.
struct ReleaseKey {
  std::string publicPoint;    // kPublicPointSize bytes
  std::string privateScalar;  // kPrivateScalarSize bytes
};
std::string FormatPrivateKeyFile(const ReleaseKey& key);
std::optional<ReleaseKey> ParsePrivateKeyFile(std::string_view text);

// The administrator's side, done by the platform's cryptography. Both raise with the system's
// message.
class ReleaseSigner {
 public:
  virtual ~ReleaseSigner() = default;
  virtual ReleaseKey GenerateKey() const = 0;
  // The kSignatureSize-byte signature of SignedMessageHead(...) + fileBytes.
  virtual std::string Sign(const ReleaseKey& key, std::string_view fileName,
                           std::string_view version, std::string_view fileBytes) const = 0;
};

}  // namespace update

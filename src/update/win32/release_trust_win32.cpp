/*
 * Signs and verifies release files with ECDSA P-256 over a SHA-256 digest through the Windows CNG
 * API. Signer and verifier hash the same message: a head built from the file name, version and
 * size, then the file's bytes. Each then imports a key as a CNG ECC blob, built from the point
 * without its first byte and, for signing, the private scalar. Every CNG call goes through Check,
 * which turns a failing NTSTATUS into a runtime_error. Handles live in ScopedHandle wrappers, so
 * they are released on every path, a throw included.
 */
#include "update/win32/release_trust_win32.h"

#include <windows.h>
#include <bcrypt.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <vector>

#include "dbtools/text.h"
#include "dbtools/win32/handles.h"

namespace win32 {
namespace {

// Bytes in one P-256 coordinate: the blob header's cbKey value, and the length of each of X, Y and
// d in a blob.
constexpr ULONG kCoordinateSize = 32;

// The status is written as eight hex digits after the name of the call that returned it, e.g.
// "BCryptHashData failed (0xC0000001)".
std::runtime_error CngError(const char* call, NTSTATUS status) {
  char code[16];
  std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(status));
  return std::runtime_error(std::string(call) + " failed (" + code + ")");
}

void Check(const char* call, NTSTATUS status) {
  // NTSTATUS is signed, so a status with its high bit set is negative and marks an error; success
  // and informational statuses pass without a throw.
  if (status < 0) throw CngError(call, status);
}

// Traits that let ScopedHandle release each kind of CNG handle with its own close or destroy call,
// with null meaning that no handle is held.
struct AlgorithmTraits {
  using Handle = BCRYPT_ALG_HANDLE;
  static Handle Invalid() { return nullptr; }
  static bool IsValid(Handle h) { return h != nullptr; }
  static void Close(Handle h) { ::BCryptCloseAlgorithmProvider(h, 0); }
};
struct KeyTraits {
  using Handle = BCRYPT_KEY_HANDLE;
  static Handle Invalid() { return nullptr; }
  static bool IsValid(Handle h) { return h != nullptr; }
  static void Close(Handle h) { ::BCryptDestroyKey(h); }
};
struct HashTraits {
  using Handle = BCRYPT_HASH_HANDLE;
  static Handle Invalid() { return nullptr; }
  static bool IsValid(Handle h) { return h != nullptr; }
  static void Close(Handle h) { ::BCryptDestroyHash(h); }
};
using Algorithm = ScopedHandle<AlgorithmTraits>;
using Key = ScopedHandle<KeyTraits>;
using Hash = ScopedHandle<HashTraits>;

// If the open fails, Check throws before any wrapper is made, so nothing is closed; on success the
// returned wrapper owns the provider.
Algorithm OpenAlgorithm(LPCWSTR name) {
  BCRYPT_ALG_HANDLE handle = nullptr;
  Check("BCryptOpenAlgorithmProvider", ::BCryptOpenAlgorithmProvider(&handle, name, nullptr, 0));
  return Algorithm(handle);
}

// CNG takes a non-const PUCHAR even for input. The same cast also serves output buffers, where the
// view covers a non-const std::string sized beforehand.
PUCHAR Bytes(std::string_view text) {
  return reinterpret_cast<PUCHAR>(const_cast<char*>(text.data()));
}

// SHA-256 of the signed message: its head, then the file's bytes, fed in pieces so that a
// large file is never copied.
std::string MessageDigest(std::string_view fileName, std::string_view version,
                          std::string_view fileBytes) {
  const Algorithm sha256 = OpenAlgorithm(BCRYPT_SHA256_ALGORITHM);
  BCRYPT_HASH_HANDLE created = nullptr;
  Check("BCryptCreateHash", ::BCryptCreateHash(sha256.get(), &created, nullptr, 0, nullptr, 0, 0));
  const Hash hash(created);
  const std::string head = update::SignedMessageHead(fileName, version, fileBytes.size());
  for (std::string_view part : {std::string_view(head), fileBytes}) {
    while (!part.empty()) {
      // Each piece is at most 2^24 bytes, so its length always fits a ULONG; e.g. a 40 MiB file is
      // hashed as 16, 16 and 8 MiB.
      const ULONG piece = static_cast<ULONG>(std::min<std::size_t>(part.size(), 1u << 24));
      Check("BCryptHashData", ::BCryptHashData(hash.get(), Bytes(part), piece, 0));
      part.remove_prefix(piece);
    }
  }
  // A SHA-256 digest is 32 bytes; the string is sized first because BCryptFinishHash writes into
  // its buffer.
  std::string digest(32, '\0');
  Check("BCryptFinishHash", ::BCryptFinishHash(hash.get(), Bytes(digest), 32, 0));
  return digest;
}

// A CNG key blob: the header, then X, Y (and d for a private key).
std::string KeyBlob(ULONG magic, std::string_view point, std::string_view scalar) {
  // cbKey holds the length of one coordinate, not of the whole blob. The public blob passes an
  // empty scalar, so nothing follows Y.
  BCRYPT_ECCKEY_BLOB header{magic, kCoordinateSize};
  std::string blob(reinterpret_cast<const char*>(&header), sizeof header);
  blob += point.substr(1);
  blob += scalar;
  return blob;
}

Key ImportKey(const Algorithm& ecdsa, LPCWSTR type, const std::string& blob) {
  BCRYPT_KEY_HANDLE key = nullptr;
  Check("BCryptImportKeyPair", ::BCryptImportKeyPair(ecdsa.get(), nullptr, type, &key, Bytes(blob),
                                                     static_cast<ULONG>(blob.size()), 0));
  return Key(key);
}

}  // namespace

// keySet_ only records whether non-blank text was given, whatever ParsePublicKey made of it;
// point_ is empty when the text gave no key.
CngReleaseTrust::CngReleaseTrust(const std::string& publicKeyText)
    : keySet_(!dbtools::Trim(publicKeyText).empty()), point_(update::ParsePublicKey(publicKeyText)) {}

bool CngReleaseTrust::Verifies(std::string_view fileName, std::string_view version,
                               std::string_view fileBytes, std::string_view signatureFile) const {
  const auto signature = update::ParseReleaseSignature(signatureFile);
  // These checks come before any hashing. A missing key refuses, and so does an unreadable
  // signature file or one that SignatureNames rejects for this file name and version.
  if (!point_ || !signature || !update::SignatureNames(*signature, fileName, version)) return false;
  try {
    const std::string digest = MessageDigest(fileName, version, fileBytes);
    const Algorithm ecdsa = OpenAlgorithm(BCRYPT_ECDSA_P256_ALGORITHM);
    const Key key = ImportKey(ecdsa, BCRYPT_ECCPUBLIC_BLOB,
                              KeyBlob(BCRYPT_ECDSA_PUBLIC_P256_MAGIC, *point_, {}));
    // Only a status of 0 counts as a valid signature; every other status, an invalid signature
    // included, returns false.
    return ::BCryptVerifySignature(key.get(), nullptr, Bytes(digest), 32,
                                   Bytes(signature->signature),
                                   static_cast<ULONG>(signature->signature.size()), 0) == 0;
  } catch (const std::exception&) {
    return false;  // a point off the curve, or no CNG: nothing is trusted
  }
}

// Generates a fresh pair, exports it as a private blob (header, X, Y, d) and splits that into the
// uncompressed point and the 32-byte scalar.
update::ReleaseKey CngReleaseSigner::GenerateKey() const {
  const Algorithm ecdsa = OpenAlgorithm(BCRYPT_ECDSA_P256_ALGORITHM);
  BCRYPT_KEY_HANDLE generated = nullptr;
  Check("BCryptGenerateKeyPair", ::BCryptGenerateKeyPair(ecdsa.get(), &generated, 256, 0));
  const Key key(generated);
  Check("BCryptFinalizeKeyPair", ::BCryptFinalizeKeyPair(key.get(), 0));
  // The first export passes a null buffer and only asks for the size; the second fills a buffer of
  // exactly that size.
  ULONG size = 0;
  Check("BCryptExportKey",
        ::BCryptExportKey(key.get(), nullptr, BCRYPT_ECCPRIVATE_BLOB, nullptr, 0, &size, 0));
  std::string blob(size, '\0');
  Check("BCryptExportKey", ::BCryptExportKey(key.get(), nullptr, BCRYPT_ECCPRIVATE_BLOB,
                                             Bytes(blob), size, &size, 0));
  const std::size_t at = sizeof(BCRYPT_ECCKEY_BLOB);
  // The header of two ULONGs takes 8 bytes and is followed by three 32-byte fields, so the blob
  // must hold at least 104 bytes for d to be read in full.
  if (size < at + 3 * kCoordinateSize) throw std::runtime_error("BCryptExportKey: short key blob");
  std::string point(1, '\x04');  // uncompressed: 04, X, Y
  point.append(blob, at, 2 * kCoordinateSize);
  return update::ReleaseKey{point, blob.substr(at + 2 * kCoordinateSize, kCoordinateSize)};
}

std::string CngReleaseSigner::Sign(const update::ReleaseKey& key, std::string_view fileName,
                                   std::string_view version, std::string_view fileBytes) const {
  // The same digest as Verifies computes, so a signature made here verifies there for the same
  // name, version and bytes.
  const std::string digest = MessageDigest(fileName, version, fileBytes);
  const Algorithm ecdsa = OpenAlgorithm(BCRYPT_ECDSA_P256_ALGORITHM);
  const Key privateKey =
      ImportKey(ecdsa, BCRYPT_ECCPRIVATE_BLOB,
                KeyBlob(BCRYPT_ECDSA_PRIVATE_P256_MAGIC, key.publicPoint, key.privateScalar));
  // Not the size query's answer: Wine's says 32, while a P-256 signature is always 64 bytes.
  std::string signature(update::kSignatureSize, '\0');
  ULONG written = 0;
  // The digest goes in without padding information, as ECDSA takes it; CNG writes r then s, each
  // 32 bytes.
  Check("BCryptSignHash", ::BCryptSignHash(privateKey.get(), nullptr, Bytes(digest), 32,
                                           Bytes(signature), static_cast<ULONG>(signature.size()),
                                           &written, 0));
  return signature;
}

}  // namespace win32

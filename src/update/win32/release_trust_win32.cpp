#include "update/win32/release_trust_win32.h"

#include <windows.h>
#include <bcrypt.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <vector>

#include "dbtools/text.h"

namespace win32 {
namespace {

constexpr ULONG kCoordinateSize = 32;

std::runtime_error CngError(const char* call, NTSTATUS status) {
  char code[16];
  std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(status));
  return std::runtime_error(std::string(call) + " failed (" + code + ")");
}

void Check(const char* call, NTSTATUS status) {
  if (status < 0) throw CngError(call, status);
}

class Algorithm {
 public:
  explicit Algorithm(LPCWSTR name) {
    Check("BCryptOpenAlgorithmProvider", ::BCryptOpenAlgorithmProvider(&handle_, name, nullptr, 0));
  }
  ~Algorithm() { ::BCryptCloseAlgorithmProvider(handle_, 0); }
  Algorithm(const Algorithm&) = delete;
  Algorithm& operator=(const Algorithm&) = delete;
  BCRYPT_ALG_HANDLE get() const { return handle_; }

 private:
  BCRYPT_ALG_HANDLE handle_ = nullptr;
};

class Key {
 public:
  Key() = default;
  ~Key() {
    if (handle_) ::BCryptDestroyKey(handle_);
  }
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  BCRYPT_KEY_HANDLE* out() { return &handle_; }
  BCRYPT_KEY_HANDLE get() const { return handle_; }

 private:
  BCRYPT_KEY_HANDLE handle_ = nullptr;
};

PUCHAR Bytes(std::string_view text) {
  return reinterpret_cast<PUCHAR>(const_cast<char*>(text.data()));
}

// SHA-256 of the signed message: its head, then the file's bytes, fed in pieces so that a
// large file is never copied.
std::string MessageDigest(std::string_view fileName, std::string_view version,
                          std::string_view fileBytes) {
  Algorithm sha256(BCRYPT_SHA256_ALGORITHM);
  BCRYPT_HASH_HANDLE hash = nullptr;
  Check("BCryptCreateHash", ::BCryptCreateHash(sha256.get(), &hash, nullptr, 0, nullptr, 0, 0));
  std::string digest(32, '\0');
  NTSTATUS status = 0;
  const std::string head = update::SignedMessageHead(fileName, version, fileBytes.size());
  for (std::string_view part : {std::string_view(head), fileBytes}) {
    while (status >= 0 && !part.empty()) {
      const ULONG piece = static_cast<ULONG>(std::min<std::size_t>(part.size(), 1u << 24));
      status = ::BCryptHashData(hash, Bytes(part), piece, 0);
      part.remove_prefix(piece);
    }
  }
  if (status >= 0) status = ::BCryptFinishHash(hash, Bytes(digest), 32, 0);
  ::BCryptDestroyHash(hash);
  Check("BCryptHashData", status);
  return digest;
}

// A CNG key blob: the header, then X, Y (and d for a private key).
std::string KeyBlob(ULONG magic, std::string_view point, std::string_view scalar) {
  BCRYPT_ECCKEY_BLOB header{magic, kCoordinateSize};
  std::string blob(reinterpret_cast<const char*>(&header), sizeof header);
  blob += point.substr(1);
  blob += scalar;
  return blob;
}

void ImportKey(const Algorithm& ecdsa, LPCWSTR type, const std::string& blob, Key& key) {
  Check("BCryptImportKeyPair",
        ::BCryptImportKeyPair(ecdsa.get(), nullptr, type, key.out(), Bytes(blob),
                              static_cast<ULONG>(blob.size()), 0));
}

}  // namespace

CngReleaseTrust::CngReleaseTrust(const std::string& publicKeyText)
    : keySet_(!dbtools::Trim(publicKeyText).empty()), point_(update::ParsePublicKey(publicKeyText)) {}

bool CngReleaseTrust::Verifies(std::string_view fileName, std::string_view version,
                               std::string_view fileBytes, std::string_view signatureFile) const {
  const auto signature = update::ParseReleaseSignature(signatureFile);
  if (!point_ || !signature || !update::SignatureNames(*signature, fileName, version)) return false;
  try {
    const std::string digest = MessageDigest(fileName, version, fileBytes);
    Algorithm ecdsa(BCRYPT_ECDSA_P256_ALGORITHM);
    Key key;
    ImportKey(ecdsa, BCRYPT_ECCPUBLIC_BLOB, KeyBlob(BCRYPT_ECDSA_PUBLIC_P256_MAGIC, *point_, {}), key);
    return ::BCryptVerifySignature(key.get(), nullptr, Bytes(digest), 32,
                                   Bytes(signature->signature),
                                   static_cast<ULONG>(signature->signature.size()), 0) == 0;
  } catch (const std::exception&) {
    return false;  // a point off the curve, or no CNG: nothing is trusted
  }
}

update::ReleaseKey CngReleaseSigner::GenerateKey() const {
  Algorithm ecdsa(BCRYPT_ECDSA_P256_ALGORITHM);
  Key key;
  Check("BCryptGenerateKeyPair", ::BCryptGenerateKeyPair(ecdsa.get(), key.out(), 256, 0));
  Check("BCryptFinalizeKeyPair", ::BCryptFinalizeKeyPair(key.get(), 0));
  ULONG size = 0;
  Check("BCryptExportKey",
        ::BCryptExportKey(key.get(), nullptr, BCRYPT_ECCPRIVATE_BLOB, nullptr, 0, &size, 0));
  std::string blob(size, '\0');
  Check("BCryptExportKey", ::BCryptExportKey(key.get(), nullptr, BCRYPT_ECCPRIVATE_BLOB,
                                             Bytes(blob), size, &size, 0));
  const std::size_t at = sizeof(BCRYPT_ECCKEY_BLOB);
  if (size < at + 3 * kCoordinateSize) throw std::runtime_error("BCryptExportKey: short key blob");
  std::string point(1, '\x04');  // uncompressed: 04, X, Y
  point.append(blob, at, 2 * kCoordinateSize);
  return update::ReleaseKey{point, blob.substr(at + 2 * kCoordinateSize, kCoordinateSize)};
}

std::string CngReleaseSigner::Sign(const update::ReleaseKey& key, std::string_view fileName,
                                   std::string_view version, std::string_view fileBytes) const {
  const std::string digest = MessageDigest(fileName, version, fileBytes);
  Algorithm ecdsa(BCRYPT_ECDSA_P256_ALGORITHM);
  Key privateKey;
  ImportKey(ecdsa, BCRYPT_ECCPRIVATE_BLOB,
            KeyBlob(BCRYPT_ECDSA_PRIVATE_P256_MAGIC, key.publicPoint, key.privateScalar), privateKey);
  // Not the size query's answer: Wine's says 32, while a P-256 signature is always 64 bytes.
  std::string signature(update::kSignatureSize, '\0');
  ULONG written = 0;
  Check("BCryptSignHash", ::BCryptSignHash(privateKey.get(), nullptr, Bytes(digest), 32,
                                           Bytes(signature), static_cast<ULONG>(signature.size()),
                                           &written, 0));
  return signature;
}

}  // namespace win32

#pragma once
// Release signatures with Windows' own cryptography (CNG): ECDSA P-256 over SHA-256.
#include <optional>
#include <string>

#include "update/release_signature.h"
#include "update/release_trust.h"

namespace win32 {

class CngReleaseTrust : public update::ReleaseTrust {
 public:
  // The public key as the registry keeps it. A value that is set but is no key still counts as
  // set: then nothing verifies, rather than everything being trusted.
  explicit CngReleaseTrust(const std::string& publicKeyText);
  bool KeySet() const override { return keySet_; }
  bool Verifies(std::string_view fileName, std::string_view version, std::string_view fileBytes,
                std::string_view signatureFile) const override;

 private:
  bool keySet_ = false;
  std::optional<std::string> point_;
};

class CngReleaseSigner : public update::ReleaseSigner {
 public:
  update::ReleaseKey GenerateKey() const override;
  std::string Sign(const update::ReleaseKey& key, std::string_view fileName,
                   std::string_view version, std::string_view fileBytes) const override;
};

}  // namespace win32

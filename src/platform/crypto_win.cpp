#include "platform/crypto.h"

#include <windows.h>
// windows.h first: bcrypt.h needs its types.
#include <bcrypt.h>

#include <cstdio>

namespace lzelvo_setup {

namespace {

bool Succeeded(NTSTATUS status) { return status >= 0; }

std::string StatusText(const char* what, NTSTATUS status) {
  char code[16];
  std::snprintf(code, sizeof code, "0x%08lx", static_cast<unsigned long>(status));
  return std::string(what) + ": NTSTATUS " + code;
}

// The SHA-256 provider, opened once for the life of the process (a provider
// handle may be shared between threads).
BCRYPT_ALG_HANDLE Sha256Provider() {
  static BCRYPT_ALG_HANDLE provider = [] {
    BCRYPT_ALG_HANDLE handle = nullptr;
    if (!Succeeded(BCryptOpenAlgorithmProvider(&handle, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) {
      handle = nullptr;
    }
    return handle;
  }();
  return provider;
}

struct HashHandle {
  BCRYPT_HASH_HANDLE handle = nullptr;
  HashHandle() = default;
  HashHandle(const HashHandle&) = delete;
  HashHandle& operator=(const HashHandle&) = delete;
  ~HashHandle() { Close(); }
  void Close() {
    if (handle) BCryptDestroyHash(handle);
    handle = nullptr;
  }
};

}  // namespace

struct Sha256Hasher::State {
  HashHandle hash;
  bool ok = false;
};

Sha256Hasher::Sha256Hasher() : state_(std::make_unique<State>()) { Reset(); }

Sha256Hasher::~Sha256Hasher() = default;

bool Sha256Hasher::Reset() {
  state_->hash.Close();
  BCRYPT_ALG_HANDLE provider = Sha256Provider();
  // The system keeps the hash object's memory itself (no object buffer given).
  state_->ok = provider != nullptr && Succeeded(BCryptCreateHash(provider, &state_->hash.handle,
                                                                 nullptr, 0, nullptr, 0, 0));
  if (!state_->ok) state_->hash.handle = nullptr;
  return state_->ok;
}

bool Sha256Hasher::Update(const void* data, std::size_t size) {
  if (!state_->ok) return false;
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  while (size != 0) {
    ULONG chunk = size > 0x40000000u ? 0x40000000u : static_cast<ULONG>(size);
    if (!Succeeded(BCryptHashData(state_->hash.handle, const_cast<PUCHAR>(bytes), chunk, 0))) {
      state_->ok = false;
      return false;
    }
    bytes += chunk;
    size -= chunk;
  }
  return true;
}

bool Sha256Hasher::Digest(Sha256Digest* digest) const {
  if (!state_->ok) return false;
  HashHandle copy;
  if (!Succeeded(BCryptDuplicateHash(state_->hash.handle, &copy.handle, nullptr, 0, 0))) {
    copy.handle = nullptr;
    return false;
  }
  return Succeeded(
      BCryptFinishHash(copy.handle, digest->data(), static_cast<ULONG>(digest->size()), 0));
}

bool Sha256Hasher::ok() const { return state_->ok; }

bool SignRsaSha256(const std::string& private_key_pem, const void* data, std::size_t size,
                   std::vector<std::uint8_t>* signature, std::string* error) {
  std::string reason;
  auto fail = [&](std::string text) {
    if (error) *error = std::move(text);
    return false;
  };
  internal::RsaPrivateKey parts;
  if (!internal::ParseRsaPrivateKeyPem(private_key_pem, &parts, &reason)) return fail(reason);

  // BCRYPT_RSAFULLPRIVATE_BLOB: the header, then e, n, p, q, dP, dQ, qInv and
  // d, big-endian; dP, dQ and qInv are as long as p, d as long as n.
  const ULONG modulus_size = static_cast<ULONG>(parts.modulus.size());
  const ULONG prime1_size = static_cast<ULONG>(parts.prime1.size());
  const ULONG prime2_size = static_cast<ULONG>(parts.prime2.size());
  if (parts.exponent1.size() > prime1_size || parts.exponent2.size() > prime2_size ||
      parts.coefficient.size() > prime1_size || parts.private_exponent.size() > modulus_size) {
    return fail("the private key is damaged");
  }
  BCRYPT_RSAKEY_BLOB header{};
  header.Magic = BCRYPT_RSAFULLPRIVATE_MAGIC;
  header.BitLength = modulus_size * 8;
  for (std::uint8_t top = parts.modulus[0]; top < 0x80; top = static_cast<std::uint8_t>(top << 1)) {
    --header.BitLength;
  }
  header.cbPublicExp = static_cast<ULONG>(parts.public_exponent.size());
  header.cbModulus = modulus_size;
  header.cbPrime1 = prime1_size;
  header.cbPrime2 = prime2_size;
  std::vector<std::uint8_t> blob(reinterpret_cast<const std::uint8_t*>(&header),
                                 reinterpret_cast<const std::uint8_t*>(&header) + sizeof header);
  auto append = [&blob](const std::vector<std::uint8_t>& value, std::size_t width) {
    blob.insert(blob.end(), width - value.size(), 0);
    blob.insert(blob.end(), value.begin(), value.end());
  };
  append(parts.public_exponent, parts.public_exponent.size());
  append(parts.modulus, modulus_size);
  append(parts.prime1, prime1_size);
  append(parts.prime2, prime2_size);
  append(parts.exponent1, prime1_size);
  append(parts.exponent2, prime2_size);
  append(parts.coefficient, prime1_size);
  append(parts.private_exponent, modulus_size);

  BCRYPT_ALG_HANDLE rsa = nullptr;
  NTSTATUS status = BCryptOpenAlgorithmProvider(&rsa, BCRYPT_RSA_ALGORITHM, nullptr, 0);
  if (!Succeeded(status)) return fail(StatusText("BCryptOpenAlgorithmProvider", status));
  BCRYPT_KEY_HANDLE key = nullptr;
  status = BCryptImportKeyPair(rsa, nullptr, BCRYPT_RSAFULLPRIVATE_BLOB, &key, blob.data(),
                               static_cast<ULONG>(blob.size()), 0);
  SecureZeroMemory(blob.data(), blob.size());
  bool ok = false;
  if (!Succeeded(status)) {
    reason = StatusText("BCryptImportKeyPair", status);
  } else {
    Sha256Hasher hasher;
    Sha256Digest digest{};
    BCRYPT_PKCS1_PADDING_INFO padding{BCRYPT_SHA256_ALGORITHM};
    ULONG length = 0;
    status = hasher.Update(data, size) && hasher.Digest(&digest)
                 ? BCryptSignHash(key, &padding, digest.data(), static_cast<ULONG>(digest.size()),
                                  nullptr, 0, &length, BCRYPT_PAD_PKCS1)
                 : static_cast<NTSTATUS>(0xC0000001L);  // STATUS_UNSUCCESSFUL
    if (Succeeded(status)) {
      signature->assign(length, 0);
      status = BCryptSignHash(key, &padding, digest.data(), static_cast<ULONG>(digest.size()),
                              signature->data(), length, &length, BCRYPT_PAD_PKCS1);
    }
    if (Succeeded(status)) {
      signature->resize(length);
      ok = true;
    } else {
      signature->clear();
      reason = StatusText("BCryptSignHash", status);
    }
    BCryptDestroyKey(key);
  }
  BCryptCloseAlgorithmProvider(rsa, 0);
  return ok ? true : fail(reason);
}

bool VerifyEcdsaP256Sha256(const EcP256PublicKey& key, const void* data, std::size_t size,
                           const EcP256Signature& signature, std::string* error) {
  if (error) error->clear();
  if (key[0] != 0x04) return false;
  // BCRYPT_ECCPUBLIC_BLOB: the header, then X and Y.
  BCRYPT_ECCKEY_BLOB header{};
  header.dwMagic = BCRYPT_ECDSA_PUBLIC_P256_MAGIC;
  header.cbKey = 32;
  std::vector<std::uint8_t> blob(reinterpret_cast<const std::uint8_t*>(&header),
                                 reinterpret_cast<const std::uint8_t*>(&header) + sizeof header);
  blob.insert(blob.end(), key.begin() + 1, key.end());

  Sha256Digest digest = Sha256Of(data, size);
  BCRYPT_ALG_HANDLE ecdsa = nullptr;
  NTSTATUS status = BCryptOpenAlgorithmProvider(&ecdsa, BCRYPT_ECDSA_P256_ALGORITHM, nullptr, 0);
  if (!Succeeded(status)) {
    if (error) *error = StatusText("BCryptOpenAlgorithmProvider", status);
    return false;
  }
  BCRYPT_KEY_HANDLE handle = nullptr;
  status = BCryptImportKeyPair(ecdsa, nullptr, BCRYPT_ECCPUBLIC_BLOB, &handle, blob.data(),
                               static_cast<ULONG>(blob.size()), 0);
  bool valid = false;
  if (Succeeded(status)) {
    // STATUS_INVALID_SIGNATURE is the answer for a signature that does not
    // match; any failure counts as no match.
    status = BCryptVerifySignature(
        handle, nullptr, digest.data(), static_cast<ULONG>(digest.size()),
        const_cast<PUCHAR>(signature.data()), static_cast<ULONG>(signature.size()), 0);
    valid = Succeeded(status);
    BCryptDestroyKey(handle);
  }
  // A key CNG refuses to import is no point of the curve: no match, no error.
  BCryptCloseAlgorithmProvider(ecdsa, 0);
  return valid;
}

}  // namespace lzelvo_setup

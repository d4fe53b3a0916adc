// Whether the setup may trust a setup descriptor beyond the connection it
// came over: its detached signature, its expiry and its version.
//
// The publisher signs the exact bytes of "setup_desc.json" with ECDSA P-256
// over SHA-256 and serves the signature beside it as "setup_desc.json.sig":
//
//   {"key_id": "release-2026", "signature": "<base64 of r || s, 64 bytes>"}
//
// The setup trusts the keys the build names (LZ_RELEASE_KEYS), each under its
// id, several at once so that a new key can be added before an old one is
// retired. A signed descriptor carries "expires" (a UTC time,
// "2027-01-31T00:00:00Z"), after which a replayed old one is refused. A build
// that names no key (a developer build) takes unsigned descriptors.
//
// Every refusal throws error::exception with code kReleaseRefused and the
// reason, in the build's language, as its detail; the descriptor is then not
// used and nothing of the archive is fetched.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/crypto.h"

namespace lzelvo_setup {

// The name of the signature beside a descriptor: descriptor + this suffix,
// for the address and for the local file alike.
inline constexpr char kSignatureSuffix[] = ".sig";
// The signature file is a small JSON document.
inline constexpr std::uint64_t kMaxSignatureBytes = 4096;

// A key the setup trusts to sign descriptors.
struct TrustedKey {
  std::string id;
  EcP256PublicKey key{};
};

// The build's keys (kReleaseKeys). A key whose PEM does not read is left out
// with a breadcrumb ("Downloader"): with only such keys every descriptor is
// refused, never taken unsigned.
std::vector<TrustedKey> BuildTrustedKeys();

// The line the setup logs at start about its keys: their ids, or that this
// developer build names none and takes unsigned descriptors.
std::string DescribeReleaseTrust();

// A detached signature as the signature file holds it.
struct DescriptorSignature {
  std::string key_id;
  EcP256Signature signature{};
};

// Reads a signature file's text. False for anything but a JSON object with a
// non-empty string "key_id" and a string "signature" holding the standard
// base64 (with padding) of exactly 64 bytes.
bool ParseDescriptorSignature(const std::string& text, DescriptorSignature* signature);

// Checks `descriptor_bytes` (the file exactly as received) against
// `signature_text` (the signature file; null when the server has none) with
// `keys`. With no keys it accepts anything. Throws kReleaseRefused:
//   TextReleaseUnsigned: no signature file;
//   TextReleaseUnknownKey: a key id the build does not know (also a
//     signature file that does not read: its key cannot be known);
//   TextReleaseAltered: the signature does not match the bytes under the
//     named key.
// Records a breadcrumb ("Downloader") with the key id and the verdict.
void VerifyDescriptorSignature(const std::string& descriptor_bytes,
                               const std::string* signature_text,
                               const std::vector<TrustedKey>& keys);

// Reads "YYYY-MM-DDTHH:MM:SSZ" (UTC, "T" and "Z" in either case) into seconds
// since 1970-01-01. False for any other form or an impossible date.
bool ParseUtcTime(const std::string& text, std::int64_t* seconds);

// Refuses a descriptor whose `expires` (as ParseUtcTime reads it) lies at or
// before `now`: kReleaseRefused with TextReleaseExpired. An empty `expires`
// passes unless `required` (a build with keys), which throws code 3
// (kInvalidDescriptor) with the detail "expires".
void CheckDescriptorExpiry(const std::string& expires, std::int64_t now, bool required);

// Compares two versions part by part, the parts split at "." and "-": two
// parts of digits by their numbers, any other pair as text; a missing or
// empty part counts as "0" ("3.1" equals "3.1.0"). Negative when `a` is older, 0 when
// equal, positive when newer.
int CompareVersions(const std::string& a, const std::string& b);

// Refuses to install `offered` over the newer `installed`: kReleaseRefused
// with TextReleaseOlder. An empty `installed` (nothing installed, or its
// version unreadable) passes.
void RefuseOlderThanInstalled(const std::string& offered, const std::string& installed);

}  // namespace lzelvo_setup

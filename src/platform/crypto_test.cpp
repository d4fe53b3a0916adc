#include "platform/crypto.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "base/string_util.h"

namespace lzelvo_setup {
namespace {

// A 1024-bit test key, in both PEM forms; kSignature is OpenSSL's command-line
// signature (dgst -sha256 -sign) of kSigningInput with it.
constexpr char kPkcs8Key[] =
    "-----BEGIN PRIVATE KEY-----\n"
    "MIICdgIBADANBgkqhkiG9w0BAQEFAASCAmAwggJcAgEAAoGBAL33gF9tRIGGKDF3\n"
    "Jw1IKRJYoTKFOSyhua88Ab6dljkKNfvq2T0fmbZu1hb2FjsYLZtA3PmujlD++hRU\n"
    "jo5b5vU1V5AYwDMmsiBvf3VFqq7JMvlWUSTM5LN7JgtQQMbgD9qT4Nduz+8XFXDP\n"
    "LvBO6j7TS38exfXL2RHlargaDuRlAgMBAAECgYAa2lGbK6bzaDNmSqGKjxi/Lyga\n"
    "LBrY5EOLMcBNYZlKltbqtVff/AeOcjxxIngiAljwCUszQCl96Y0QMqO0G+mZoWNP\n"
    "VWkheG77WARNL1xOq+IcvAlAqN2rMkVVp96AZO+nEFjuV9/0GoTc+YLDjajR8ktd\n"
    "M3Yhu6kacteHcvhkAQJBAOwG2WAOikJ+w2NOwz9iS8gq47fbUhWcy5pU1sjRjj5m\n"
    "MAFfQ1UchN1BS7Mny053OOe16ixCzIPbTiZww1BKhbUCQQDOCtXfXljSD3ITt2ek\n"
    "v9HBV26KZf9QTt4nGmG0awN6wMSonQcI8k9ocqquYk6NJosjz4Qtqs96GJEDAvTw\n"
    "rhHxAkEA6gvEpB7m9Rc0cxZYQFMdqIj3NIrUM8A+mXRFY++A6Nl2AvZPE2frTGeC\n"
    "RE5SqSVKFWLrqiY3HQ1rymyJEOZE/QJAQrxZt4aMiEU+csplxIPowZG7GRKeVnml\n"
    "FM9DtDcxIlJLoD10KN6q/66cP+1RegBw8sFlE5GOsAJC/dG4WjhXUQJAMcYql9P7\n"
    "RJSoZ9V81Dm/x6TIifxQrJgY2t+GXwLuGmz9DKvYC43aiXEXDa16m0sWvr89NxKG\n"
    "Qfwziuqnksb5aQ==\n"
    "-----END PRIVATE KEY-----\n";
constexpr char kPkcs1Key[] =
    "-----BEGIN RSA PRIVATE KEY-----\n"
    "MIICXAIBAAKBgQC994BfbUSBhigxdycNSCkSWKEyhTksobmvPAG+nZY5CjX76tk9\n"
    "H5m2btYW9hY7GC2bQNz5ro5Q/voUVI6OW+b1NVeQGMAzJrIgb391RaquyTL5VlEk\n"
    "zOSzeyYLUEDG4A/ak+DXbs/vFxVwzy7wTuo+00t/HsX1y9kR5Wq4Gg7kZQIDAQAB\n"
    "AoGAGtpRmyum82gzZkqhio8Yvy8oGiwa2ORDizHATWGZSpbW6rVX3/wHjnI8cSJ4\n"
    "IgJY8AlLM0ApfemNEDKjtBvpmaFjT1VpIXhu+1gETS9cTqviHLwJQKjdqzJFVafe\n"
    "gGTvpxBY7lff9BqE3PmCw42o0fJLXTN2IbupGnLXh3L4ZAECQQDsBtlgDopCfsNj\n"
    "TsM/YkvIKuO321IVnMuaVNbI0Y4+ZjABX0NVHITdQUuzJ8tOdzjnteosQsyD204m\n"
    "cMNQSoW1AkEAzgrV315Y0g9yE7dnpL/RwVduimX/UE7eJxphtGsDesDEqJ0HCPJP\n"
    "aHKqrmJOjSaLI8+ELarPehiRAwL08K4R8QJBAOoLxKQe5vUXNHMWWEBTHaiI9zSK\n"
    "1DPAPpl0RWPvgOjZdgL2TxNn60xngkROUqklShVi66omNx0Na8psiRDmRP0CQEK8\n"
    "WbeGjIhFPnLKZcSD6MGRuxkSnlZ5pRTPQ7Q3MSJSS6A9dCjeqv+unD/tUXoAcPLB\n"
    "ZRORjrACQv3RuFo4V1ECQDHGKpfT+0SUqGfVfNQ5v8ekyIn8UKyYGNrfhl8C7hps\n"
    "/Qyr2AuN2olxFw2teptLFr6/PTcShkH8M4rqp5LG+Wk=\n"
    "-----END RSA PRIVATE KEY-----\n";
constexpr char kEcKey[] =
    "-----BEGIN PRIVATE KEY-----\n"
    "MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQgjyoPHX4wIG3FeFHG\n"
    "UvIedSN53CtDsT0bo6AXb81KM+OhRANCAAS/WhJ7vUOkpyIIhd/pc9vcKdkTMtTI\n"
    "6gMV3gEegnbyl7ii1PmQH3lAHPw5V5j2xMBk6nVTHesDfUao4brGiVXq\n"
    "-----END PRIVATE KEY-----\n";
constexpr char kSigningInput[] = "eyJhbGciOiJSUzI1NiJ9.eyJhIjoxfQ";
constexpr char kSignature[] =
    "5a652bea722c9cd30bc757b3648d64f6c47b0a22b32a67f96323b2675841"
    "dbf66fd27a140997f73992d5bc79acdb263904aa17e3a0ce813eb0f4fef3"
    "85497a92d8e4a293da6f3edbef78712ea95f0bb795ea3590c32fc6691ff1"
    "a3aef8eb03fc13c6c1c48e7d006e5b3bf70fb0d6a343aa25f1e9cfbea4de"
    "670f70f23ed6bf7b";

std::string Hex(const Sha256Digest& digest) { return ToHex(digest.data(), digest.size()); }

TEST(Sha256Hasher, GivesTheStandardDigests) {
  struct Case {
    std::string input;
    const char* digest;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Hex(Sha256Of(c.input.data(), c.input.size())), c.digest) << c.input;
  }
}

TEST(Sha256Hasher, StreamsAcrossChunksAndGivesDigestsOnTheWay) {
  // One million "a" in uneven pieces; the digest of the first half taken on
  // the way does not end the stream.
  const std::string half(500000, 'a');
  Sha256Hasher hasher;
  ASSERT_TRUE(hasher.ok());
  for (std::size_t at = 0, step = 1; at < half.size(); at += step, step = step * 3 % 65521 + 1) {
    ASSERT_TRUE(hasher.Update(half.data() + at, std::min(step, half.size() - at)));
  }
  Sha256Digest digest;
  ASSERT_TRUE(hasher.Digest(&digest));
  EXPECT_EQ(digest, Sha256Of(half.data(), half.size()));
  ASSERT_TRUE(hasher.Update(half.data(), half.size()));
  ASSERT_TRUE(hasher.Digest(&digest));
  EXPECT_EQ(Hex(digest), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");

  ASSERT_TRUE(hasher.Reset());
  ASSERT_TRUE(hasher.Update("abc", 3));
  ASSERT_TRUE(hasher.Digest(&digest));
  EXPECT_EQ(Hex(digest), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(SignRsaSha256, GivesOpenSslsSignatureForBothKeyForms) {
  for (const char* key : {kPkcs8Key, kPkcs1Key}) {
    std::vector<std::uint8_t> signature;
    std::string error;
    ASSERT_TRUE(SignRsaSha256(key, kSigningInput, sizeof kSigningInput - 1, &signature, &error))
        << error;
    EXPECT_EQ(ToHex(signature.data(), signature.size()), kSignature);
  }
}

TEST(SignRsaSha256, RefusesWhatIsNoUsableRsaKey) {
  std::string pkcs8(kPkcs8Key);
  struct Case {
    const char* name;
    std::string key;
  } cases[] = {
      {"empty", ""},
      {"no PEM block", "not a key"},
      {"broken base64", "-----BEGIN PRIVATE KEY-----\nAA*A\n-----END PRIVATE KEY-----\n"},
      {"no DER", "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n"},
      {"no end line", pkcs8.substr(0, pkcs8.find("-----END"))},
      {"EC key", kEcKey},
      {"encrypted key",
       "-----BEGIN ENCRYPTED PRIVATE KEY-----\nAAAA\n-----END ENCRYPTED PRIVATE KEY-----\n"},
      {"public key",
       "-----BEGIN PUBLIC "
       "KEY-----\nMFwwDQYJKoZIhvcNAQEBBQADSwAwSAJBAKj34GkxFhD90vcNLYLInFEX6Ppy1tPf\n"
       "9Cnzj4p4WGeKLs1Pt8QuKUpRKfFLfRYC9AIKjbJTWit+CqvjWYzvQwECAwEAAQ==\n"
       "-----END PUBLIC KEY-----\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> signature;
    std::string error;
    EXPECT_FALSE(SignRsaSha256(c.key, "x", 1, &signature, &error)) << c.name;
    EXPECT_FALSE(error.empty()) << c.name;
  }
}

TEST(ParseRsaPrivateKeyPem, ReadsBothFormsAndRefusesEveryTruncation) {
  internal::RsaPrivateKey from_pkcs8, from_pkcs1;
  std::string error;
  ASSERT_TRUE(internal::ParseRsaPrivateKeyPem(kPkcs8Key, &from_pkcs8, &error)) << error;
  ASSERT_TRUE(internal::ParseRsaPrivateKeyPem(kPkcs1Key, &from_pkcs1, &error)) << error;
  EXPECT_EQ(from_pkcs8.modulus, from_pkcs1.modulus);
  EXPECT_EQ(from_pkcs8.private_exponent, from_pkcs1.private_exponent);
  EXPECT_EQ(from_pkcs8.modulus.size(), 128u);  // no leading zero byte
  EXPECT_EQ(ToHex(from_pkcs8.public_exponent.data(), from_pkcs8.public_exponent.size()), "010001");

  // The DER cut short at every whole base64 group: each is refused, and no
  // length read from the data leads outside it (the sanitizer build checks).
  for (const char* pem : {kPkcs8Key, kPkcs1Key}) {
    std::string text(pem);
    std::size_t begin = text.find('\n') + 1;
    std::string body;
    for (char c : text.substr(begin, text.find("-----END") - begin)) {
      if (c != '\n') body += c;
    }
    const char* label =
        text.find("RSA PRIVATE") != std::string::npos ? "RSA PRIVATE KEY" : "PRIVATE KEY";
    for (std::size_t length = 0; length < body.size(); length += 4) {
      std::string cut = std::string("-----BEGIN ") + label + "-----\n" + body.substr(0, length) +
                        "\n-----END " + label + "-----\n";
      internal::RsaPrivateKey key;
      EXPECT_FALSE(internal::ParseRsaPrivateKeyPem(cut, &key, &error)) << label << " " << length;
    }
  }
}

}  // namespace
}  // namespace lzelvo_setup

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

// A P-256 public key (made with `openssl genpkey`, its private half thrown
// away) and OpenSSL's signature of kSignedMessage with it, in r || s form.
constexpr char kEcPublicKey[] =
    "-----BEGIN PUBLIC KEY-----\n"
    "MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAEL3qKPw0UAGIWCP303YzvNUwj9gCg\n"
    "OXxO/ab5sP+NM9W2WJcxUw9nSkvLMIv/mrgB7yBiJk8zy/E1mc8L2F5U8g==\n"
    "-----END PUBLIC KEY-----\n";
constexpr char kEcPoint[] =
    "042f7a8a3f0d1400621608fdf4dd8cef354c23f600a0397c4efda6f9b0ff8d33d5b6589731530f674a4bcb308bff"
    "9ab801ef2062264f33cbf13599cf0bd85e54f2";
constexpr char kOtherEcPublicKey[] =
    "-----BEGIN PUBLIC KEY-----\n"
    "MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAEZ7608AlsJfNNCVO863LDiI+91b1g\n"
    "0YJ8sV55PA8tw8RWac7pfNtDs09kyKCOCdtkrELZ9xhLpcA8s5KFog07ww==\n"
    "-----END PUBLIC KEY-----\n";
constexpr char kSignedMessage[] = R"({"url": "https://cdn.example/l.7z", "size": 1})";
constexpr char kEcSignature[] =
    "7cde474bb2de2d34503d3af12ddf5a334f5d667c0f09c1b30c4002595a5ab1e79d81212c84b41da32c999a145a86"
    "cc664247ea8bb6ce7c822a7d44d90bc26694";

EcP256Signature SignatureFromHex(const std::string& hex) {
  EcP256Signature signature{};
  for (std::size_t i = 0; i < signature.size(); ++i) {
    signature[i] = static_cast<std::uint8_t>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
  }
  return signature;
}

TEST(VerifyEcdsaP256Sha256, AcceptsOpenSslsSignatureAndNothingElse) {
  EcP256PublicKey key, other;
  std::string error;
  ASSERT_TRUE(ParseEcP256PublicKeyPem(kEcPublicKey, &key, &error)) << error;
  ASSERT_TRUE(ParseEcP256PublicKeyPem(kOtherEcPublicKey, &other, &error)) << error;
  EXPECT_EQ(ToHex(key.data(), key.size()), kEcPoint);
  const std::string message = kSignedMessage;
  const EcP256Signature signature = SignatureFromHex(kEcSignature);
  EXPECT_TRUE(VerifyEcdsaP256Sha256(key, message.data(), message.size(), signature, &error))
      << error;

  std::string altered = message;
  altered[10] ^= 0x01;
  EcP256Signature flipped = signature;
  flipped[40] ^= 0x80;
  EcP256PublicKey off_curve = key;
  off_curve[64] ^= 0x01;
  struct Case {
    const char* name;
    const EcP256PublicKey& key;
    std::string message;
    EcP256Signature signature;
  } refused[] = {
      {"a changed byte of the message", key, altered, signature},
      {"a changed byte of the signature", key, message, flipped},
      {"another key", other, message, signature},
      {"a key that is no point of the curve", off_curve, message, signature},
      {"an all-zero signature", key, message, EcP256Signature{}},
      {"the empty message", key, "", signature},
  };
  for (const Case& c : refused) {
    error.clear();
    EXPECT_FALSE(
        VerifyEcdsaP256Sha256(c.key, c.message.data(), c.message.size(), c.signature, &error))
        << c.name;
    EXPECT_EQ(error, "") << c.name;  // no match is no failure of the system
  }
}

TEST(ParseEcP256PublicKeyPem, RefusesWhatIsNoP256PublicKey) {
  std::string pem(kEcPublicKey);
  struct Case {
    const char* name;
    std::string pem;
  } cases[] = {
      {"empty", ""},
      {"a private key", kEcKey},
      {"an RSA public key",
       "-----BEGIN PUBLIC KEY-----\n"
       "MFwwDQYJKoZIhvcNAQEBBQADSwAwSAJBAKj34GkxFhD90vcNLYLInFEX6Ppy1tPf\n"
       "9Cnzj4p4WGeKLs1Pt8QuKUpRKfFLfRYC9AIKjbJTWit+CqvjWYzvQwECAwEAAQ==\n"
       "-----END PUBLIC KEY-----\n"},
      {"a P-384 key",
       "-----BEGIN PUBLIC KEY-----\n"
       "MHYwEAYHKoZIzj0CAQYFK4EEACIDYgAEa/JTMatnV7P/Nr/1RJ0Vh80OaY7L6ClZ\n"
       "78QBKkChKotzQg2aeSAs12RIRmfsFmEs1N9Vlf8lVI6JvOaupS3cuJpeX1ag620s\n"
       "QVZeREUj2YloCPf5tipphzEKywDVaGft\n"
       "-----END PUBLIC KEY-----\n"},
      {"no end line", pem.substr(0, pem.find("-----END"))},
      {"cut short", pem.substr(0, pem.find("\n", 30)) + "\n-----END PUBLIC KEY-----\n"},
  };
  for (const Case& c : cases) {
    EcP256PublicKey key;
    std::string error;
    EXPECT_FALSE(ParseEcP256PublicKeyPem(c.pem, &key, &error)) << c.name;
    EXPECT_FALSE(error.empty()) << c.name;
  }
}

}  // namespace
}  // namespace lzelvo_setup

// Subresource Integrity: which metadata passes a body and which blocks it.
#include "qb_security.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The kSha256, kSha384 and kSha512 digests below belong to exactly these bytes, so a change to
// this text means recomputing all of them.
const std::string kBody = "console.log(\"hi\");";
const std::string kSha256 = "sha256-YyeTXEEDvdUn4SEEQwWcQj1xGgfkyT8LNTFXYzrV0nc=";
const std::string kSha384 = "sha384-LRa21CiAXJaB02LDaEkkSqrtT1IFdXXDrZMhr6gxjk0opTxRb4zWhaCi/ehc1uB8";
const std::string kSha512 =
    "sha512-radTegbkIAuqbhanHexxYw6bPWkV3S0z6Z4fBgewdKMxAUwi2c4M56vzstMoBSNfS0UVEIsJeOquUqRsBtC6Bg==";
// Differs from kSha512 only in its first four characters, AAAA for radT, so length and padding
// stay right and only the digest value can cause a mismatch.
const std::string kWrongSha512 =
    "sha512-AAAAegbkIAuqbhanHexxYw6bPWkV3S0z6Z4fBgewdKMxAUwi2c4M56vzstMoBSNfS0UVEIsJeOquUqRsBtC6Bg==";

int check(const std::string &integrity, const std::string &body = kBody)
{
  return qb_security_sri_check(integrity.c_str(), reinterpret_cast<const uint8_t *>(body.data()), body.size());
}

struct SriCase {
  const char *what;
  std::string integrity;
  int expected;
};

TEST(SecuritySri, ChecksTheStrongestNamedAlgorithm)
{
  // Expected 1 lets the body pass and 0 blocks it. Metadata that names no known algorithm
  // restricts nothing and gives 1, while a known algorithm with an empty or damaged digest still
  // gives 0. The truncated row drops just the closing '=' of kSha256.
  const SriCase cases[] = {
      {"correct sha256", kSha256, 1},
      {"correct sha384", kSha384, 1},
      {"correct sha512", kSha512, 1},
      {"wrong digest", "sha256-YyeTXEEDvdUn4SEEQwWcQj1xGgfkyT8LNTFXYzrV0nA=", 0},
      {"truncated digest", kSha256.substr(0, kSha256.size() - 1), 0},
      {"digest with trailing junk", kSha256 + "x", 0},
      {"empty digest", "sha256-", 0},
      {"algorithm prefix is case-sensitive", "SHA256-YyeTXEEDvdUn4SEEQwWcQj1xGgfkyT8LNTFXYzrV0nc=", 1},
      {"right sha256 but wrong sha512: only sha512 counts", kSha256 + " " + kWrongSha512, 0},
      {"wrong sha512 then right sha512", kWrongSha512 + " " + kSha512, 1},
      {"several hashes across white space", "\t" + kSha384 + "\r\n " + kSha256 + "  ", 1},
      {"options after '?' are ignored", kSha256 + "?ct=application/javascript", 1},
      {"unknown algorithm only", "md5-deadbeef sha1-abc", 1},
      {"junk only", "not-integrity-metadata", 1},
      {"unknown algorithm beside a wrong known one", "sha999-x " + kWrongSha512, 0},
      {"base64url form does not match", "sha384-LRa21CiAXJaB02LDaEkkSqrtT1IFdXXDrZMhr6gxjk0opTxRb4zWhaCi_ehc1uB8", 0},
  };
  for (const SriCase &c : cases)
    EXPECT_EQ(check(c.integrity), c.expected) << c.what;
}

TEST(SecuritySri, EmptyMetadataPassesAndEmptyBodyFails)
{
  EXPECT_EQ(qb_security_sri_check(nullptr, nullptr, 0), 1);
  EXPECT_EQ(check(""), 1);
  // The digest is that of kBody, so an empty body is hashed and refused, not waved through.
  EXPECT_EQ(check(kSha256, ""), 0);
  // A null body with a nonzero length must give 0.
  EXPECT_EQ(qb_security_sri_check(kSha256.c_str(), nullptr, 5), 0);
}

} // namespace

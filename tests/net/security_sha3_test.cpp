// SHA3-512 against FIPS 202 known answers, including messages around the 72-byte
// block boundary.
#include "qb_security.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string sha3_hex(const std::string &message)
{
  uint8_t digest[QB_SHA3_512_DIGEST_LENGTH];
  qb_sha3_512(message.data(), message.size(), digest);
  static const char hex[] = "0123456789abcdef";
  std::string out;
  for (uint8_t byte : digest) {
    out += hex[byte >> 4];
    out += hex[byte & 0x0F];
  }
  return out;
}

struct KnownAnswer {
  std::string message;
  const char *digest;
};

TEST(SecuritySha3, MatchesKnownAnswers)
{
  const KnownAnswer cases[] = {
      {"", "a69f73cca23a9ac5c8b567dc185a756e97c982164fe25859e0d1dcc1475c80a615b2123af1f5f94c11e3e9402c3ac558f500199d95b"
           "6d3e301758586281dcd26"},
      {"abc", "b751850b1a57168a5693cd924b6b096e08f621827444f70d884f5d0240d2712e10e116e9192af3c91a7ec57647e3934057340b4c"
              "f408d5a56592f8274eec53f0"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "04a371e84ecfb5b8b77cb48610fca8182dd457ce6f326a0fd3d7ec2f1e91636dee691fbe0c985302ba1b0d8dc78c086346b533b49c030d9"
       "9a27daf1139d6e75e"},
      {std::string(1000000, 'a'), "3c3a876da14034ab60627c077bb98f7e120a2a5370212dffb3385a18d4f38859ed311d0a9d5141ce9cc5"
                                  "c66ee689b266a8aa18ace8282a0e0db596c90b0a7b87"},
      // One byte short of a block, a whole block, and one short of two blocks: the
      // padding byte lands at the end of a block, in a fresh block, and so on.
      {std::string(71, 'x'), "a7ddbe8f2b733937fab54ac03ebe7ecbe8459df3ed95c0e5a41d32b87d75b6b22d8b981d503b7e7d15dfe36ee"
                             "ab1236c53c1f009570ffd8b7c09b0a743e20402"},
      {std::string(72, 'x'), "d2a27ee3688f1a0976b3efcd13c762cb34242b63907a9707c1236a7e539851565a66836838aab6b870fa88841"
                             "229db500da23d647aecc991ef59bfa43f3e0b44"},
      {std::string(143, 'x'), "938dac393e7381a4683228ebd37aeddb31c1714ad72c8a258fb416edc52baf1a9b7b534ac59ffadaba53683c"
                              "a90ac5a822e7bdcb5aa9e8f5e49dc3394bf902ce"},
  };
  for (const KnownAnswer &c : cases)
    EXPECT_EQ(sha3_hex(c.message), c.digest) << "message length " << c.message.size();
}

TEST(SecuritySha3, PermutationOfZeroStateMatchesKeccakReference)
{
  uint64_t state[25] = {};
  qb_keccak_f1600(state);
  EXPECT_EQ(state[0], 0xF1258F7940E1DDE7ULL);
  EXPECT_EQ(state[1], 0x84D5CCF933C0478AULL);
}

} // namespace

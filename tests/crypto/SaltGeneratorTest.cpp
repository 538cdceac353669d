/*
 * Checks the random generator behind the container salts from the inside out. Its SHA-1
 * compression step is compared with OpenSSL, and its output is compared with a separate model in
 * Python while a counter replaces the clock as the entropy source. The real clock source and the
 * salts that end up in container headers are then tested on their own, where only properties such
 * as order and uniqueness can be checked.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <sstream>
#include <string>

#include "crypto/Encryption.h"
#include "crypto/SaltGenerator.h"
#include "crypto/TextForms.h"
#include "support/Process.h"
#include "support/TempDir.h"

namespace tessary {
namespace {

// Pads to 56 bytes modulo 64 and adds the 8-byte length, so the compression sees whole blocks
// only. A 55-byte message just fits one block (55 + 1 + 8 = 64), while 56 bytes already need two.
std::string Sha1ByCompression(const std::string& message) {
  // Standard padding and initial value, then one compression per block.
  std::string padded = message + '\x80';
  while (padded.size() % 64 != 56) padded += '\0';
  // Counts the bits of the message alone, without the padding; SHA-1 stores this number with the
  // most significant byte first.
  const std::uint64_t bits = static_cast<std::uint64_t>(message.size()) * 8;
  for (int i = 7; i >= 0; --i) padded += static_cast<char>(bits >> (8 * i));
  std::uint32_t state[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
  for (std::size_t at = 0; at < padded.size(); at += 64)
    Sha1Compress(state, reinterpret_cast<const std::uint8_t*>(padded.data()) + at);
  std::string digest;
  for (std::uint32_t word : state)
    for (int i = 3; i >= 0; --i) digest += static_cast<char>(word >> (8 * i));
  return digest;
}

std::string Sha1(const std::string& message) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EXPECT_EQ(EVP_Digest(message.data(), message.size(), out, &n, EVP_sha1(), nullptr), 1);
  return std::string(reinterpret_cast<char*>(out), n);
}

TEST(SaltGeneratorTest, CompressionFunctionIsSha1) {
  EXPECT_EQ(EncodeHex(Sha1ByCompression("abc")), "A9993E364706816ABA3E25717850C26C9CD0D89D");
  // One block (up to 55 bytes), the padding boundary, and two blocks.
  for (const std::size_t length : {0, 1, 55, 56, 63, 64, 119, 200}) {
    const std::string message = test::RandomBytes(length, static_cast<unsigned>(length + 1));
    EXPECT_EQ(EncodeHex(Sha1ByCompression(message)), EncodeHex(Sha1(message))) << length;
  }
}

// A reproducible source: up to `chunk` bytes of a counter per call.
std::uint64_t gCounter = 0;
// Must not exceed 8: CounterSource shifts a 64-bit counter by 8 bits per byte, and a ninth byte
// would shift by the full width, which is undefined.
std::size_t gChunk = 8;

std::size_t CounterSource(std::uint8_t* buffer, std::size_t count) {
  const std::size_t n = count < gChunk ? count : gChunk;
  for (std::size_t i = 0; i < n; ++i) buffer[i] = static_cast<std::uint8_t>(gCounter >> (8 * i));
  // Advances once per call, not per byte, so the bytes delivered depend on how many calls the
  // generator makes. The model has to make the same calls to arrive at the same output.
  ++gCounter;
  return n;
}

TEST(SaltGeneratorTest, OutputMatchesAnIndependentModel) {
  struct {
    // The last seed is two below the wrap of the 64-bit counter, so the third call already
    // delivers zeros.
    std::uint64_t seed;
    std::size_t chunk;
  } cases[] = {{0x0123456789ABCDEFull, 8}, {42, 3}, {0xFFFFFFFFFFFFFFFEull, 5}};
  std::string request;
  for (const auto& c : cases)
    request += std::to_string(c.seed) + " " + std::to_string(c.chunk) + " 600\n";
  test::ProcessOptions options;
  options.args = {std::string(TESSARY_SOURCE_DIR) + "/tests/crypto/salt_generator_reference.py"};
  options.stdinText = request;
  const test::ProcessResult model = test::RunProcess("/usr/bin/python3", options);
  ASSERT_EQ(model.exitCode, 0) << model.Describe();
  std::istringstream lines(model.out);

  for (const auto& c : cases) {
    // Each case sets both globals anew before the generator gets the source; otherwise it would
    // continue from the counter of the previous case.
    gCounter = c.seed;
    gChunk = c.chunk;
    TPrngContext ctx;
    PrngInit(ctx, CounterSource);
    // Drawn in pieces that cross the 260-byte refills.
    std::string drawn(600, '\0');
    std::size_t at = 0;
    // 7 + 253 ends exactly at 260, the single byte lies just past it, and the next 299 run from
    // 261 to 560, across the boundary at 520. The last 40 complete the 600 bytes.
    for (const std::size_t n : {7, 253, 1, 299, 40}) {
      PrngDraw(ctx, reinterpret_cast<std::uint8_t*>(drawn.data()) + at, n);
      at += n;
    }
    ASSERT_EQ(at, drawn.size());
    std::string expected;
    ASSERT_TRUE(std::getline(lines, expected));
    ASSERT_EQ(expected.size(), 1200u);
    // Decoding and encoding the model's line again makes the comparison independent of the case of
    // its hexadecimal digits.
    EXPECT_EQ(EncodeHex(drawn), EncodeHex(DecodeHex(expected)))
        << "seed " << c.seed << ", chunk " << c.chunk;
  }
}

TEST(SaltGeneratorTest, ClockSourceDeliversAtMostEightRisingBytes) {
  std::uint8_t buffer[16];
  // The known pattern makes a write beyond the three requested bytes visible in buffer[3].
  std::memset(buffer, 0xAA, sizeof buffer);
  EXPECT_EQ(ClockEntropy(buffer, 3), 3u);
  EXPECT_EQ(buffer[3], 0xAA) << "wrote past the requested count";
  auto read = [] {
    std::uint8_t b[8];
    EXPECT_EQ(ClockEntropy(b, sizeof b), 8u);
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = v << 8 | b[i];
    return v;
  };
  EXPECT_EQ(ClockEntropy(buffer, 16), 8u);
  const std::uint64_t first = read();
  const std::uint64_t second = read();
  EXPECT_NE(first, 0u);
  // Equal readings are allowed, because two calls can fall into the same clock tick.
  EXPECT_GE(second, first) << "least significant byte first, from a monotonic clock";
}

TEST(SaltGeneratorTest, ContainersGetDistinctSalts) {
  // One generator across many containers, and new generators started in a row.
  std::set<std::string> salts;
  TEncryption encryption("pw", 1, 64);
  for (int i = 0; i < 500; ++i) {
    std::ostringstream header;
    ASSERT_TRUE(encryption.WriteHeader(header));
    // In mode 1 the salt is the first 8 bytes of the header; the verifier after it is left out.
    // The set drops duplicates, so 500 + 50 entries remain only if no salt repeats.
    salts.insert(header.str().substr(0, 8));
  }
  for (int i = 0; i < 50; ++i) {
    TEncryption fresh("pw", 1, 64);
    std::ostringstream header;
    ASSERT_TRUE(fresh.WriteHeader(header));
    salts.insert(header.str().substr(0, 8));
  }
  EXPECT_EQ(salts.size(), 550u);
}

}  // namespace
}  // namespace tessary

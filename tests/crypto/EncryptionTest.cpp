/*
 * Tests password-based stream encryption, from key choice and container layout to cancelling,
 * pausing and failing streams. A container is a salt, a 2-byte password verifier, the ciphertext
 * and a 10-byte authentication code, and many expected sizes below are sums of these parts. The
 * tests use either the stream calls, which handle a whole container, or the block calls, which
 * need a header written or read first and the trailer last. The layout is compared with a second
 * construction made directly with OpenSSL, so an error that encryption and decryption share would
 * still show.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <thread>
#include <vector>

#include "crypto/Encryption.h"
#include "support/TempDir.h"

namespace tessary {
namespace {

// Takes the object from the caller, so that one object can make several containers in a row. The
// result is checked with EXPECT because the ASSERT macros cannot be used in a function that
// returns a value.
std::string Encrypt(TEncryption& encryption, const std::string& plain) {
  std::istringstream source(plain);
  std::ostringstream dest;
  EXPECT_TRUE(encryption.EncryptStream(source, dest, false));
  return dest.str();
}

std::string Encrypt(const std::string& password, int mode, const std::string& plain,
                    std::uint32_t bufSize = 4096) {
  TEncryption encryption(password, mode, bufSize);
  return Encrypt(encryption, plain);
}

// Uses a new object, so nothing but the password, the mode and the container carries over from
// encryption. A negative length is replaced by the container's size, and a null plain means
// decrypting without a destination.
TOpResult Decrypt(const std::string& password, int mode, const std::string& container,
                  std::string* plain, std::int64_t length = -1) {
  TEncryption encryption(password, mode, 4096);
  std::istringstream source(container);
  std::ostringstream dest;
  const TOpResult result = encryption.DecryptStreamEx(
      source, plain ? &dest : nullptr,
      length < 0 ? static_cast<std::int64_t>(container.size()) : length, false, nullptr);
  if (plain) *plain = dest.str();
  return result;
}

// The WinZip AES construction computed directly from OpenSSL's one-shot
// functions, as a reference for the layout.
struct Reference {
  std::string aesKey, macKey, verifier;
};

Reference Derive(const std::string& password, const std::string& salt, int mode) {
  // The key length is 16, 24 or 32 bytes for modes 1, 2 and 3. One derivation yields both keys and
  // the verifier: for mode 1 it gives 34 bytes, of which 0 to 15 are the AES key, 16 to 31 the MAC
  // key and 32 to 33 the verifier.
  const int k = 8 * mode + 8;
  std::string derived(static_cast<std::size_t>(2 * k + 2), '\0');
  EXPECT_EQ(PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                              reinterpret_cast<const unsigned char*>(salt.data()),
                              static_cast<int>(salt.size()), 1000, EVP_sha1(),
                              static_cast<int>(derived.size()),
                              reinterpret_cast<unsigned char*>(derived.data())),
            1);
  return {derived.substr(0, k), derived.substr(k, k), derived.substr(2 * k, 2)};
}

// The key size selects the cipher. The input must be whole 16-byte blocks, because padding is off
// and no final call follows that could deal with a rest.
std::string AesEcb(const std::string& key, const std::string& blocks) {
  const EVP_CIPHER* cipher = key.size() == 16   ? EVP_aes_128_ecb()
                             : key.size() == 24 ? EVP_aes_192_ecb()
                                                : EVP_aes_256_ecb();
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  std::string out(blocks.size(), '\0');
  int n = 0;
  EXPECT_EQ(EVP_EncryptInit_ex2(ctx, cipher, reinterpret_cast<const unsigned char*>(key.data()),
                                nullptr, nullptr),
            1);
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  EXPECT_EQ(EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &n,
                              reinterpret_cast<const unsigned char*>(blocks.data()),
                              static_cast<int>(blocks.size())),
            1);
  EVP_CIPHER_CTX_free(ctx);
  return out;
}

// Returns all 20 bytes of the SHA-1 code; the container holds the first 10 of them, so the caller
// cuts the result.
std::string HmacSha1(const std::string& key, const std::string& data) {
  unsigned char out[20];
  std::size_t n = 0;
  EXPECT_NE(EVP_Q_mac(nullptr, "HMAC", nullptr, "SHA1", nullptr, key.data(), key.size(),
                      reinterpret_cast<const unsigned char*>(data.data()), data.size(), out,
                      sizeof out, &n),
            nullptr);
  return std::string(reinterpret_cast<char*>(out), n);
}

TEST(EncryptionTest, KeyModeFromArgumentOrPasswordLength) {
  // Modes 1 to 3 are taken as given, whatever the password length. Other values, including -1 and
  // 4, let the length decide: up to 31 bytes give mode 1, 32 to 47 give mode 2 and 48 or more give
  // mode 3.
  struct {
    int mode;
    std::size_t passwordLength;
    int expectedMode;
    bool fixed;
  } cases[] = {
      {1, 60, 1, true},   {2, 5, 2, true},    {3, 5, 3, true},   {0, 0, 1, false},
      {0, 31, 1, false},  {0, 32, 2, false},  {0, 47, 2, false}, {0, 48, 3, false},
      {0, 200, 3, false}, {-1, 10, 1, false}, {4, 40, 2, false},
  };
  for (const auto& c : cases) {
    TEncryption encryption(std::string(c.passwordLength, 'p'), c.mode, 4096);
    SCOPED_TRACE("mode " + std::to_string(c.mode) + ", length " + std::to_string(c.passwordLength));
    EXPECT_EQ(encryption.KeyMode(), c.expectedMode);
    EXPECT_EQ(encryption.FixedKey(), c.fixed);
    // The salt has 4 * mode + 4 bytes and the verifier 2, so the header is 10, 14 or 18 bytes
    // long.
    EXPECT_EQ(encryption.GetHeaderSize(), 4 * c.expectedMode + 6);
    EXPECT_EQ(encryption.GetTrailerSize(), 10);
  }

  TEncryption encryption("short", 0, 4096);
  encryption.SetKeyMode(3);
  EXPECT_EQ(encryption.KeyMode(), 3);
  EXPECT_TRUE(encryption.FixedKey());
  // Mode 0 gives the choice back to the password length, and the 5 bytes of "short" lead to mode 1
  // again.
  encryption.SetKeyMode(0);
  EXPECT_EQ(encryption.KeyMode(), 1);
  EXPECT_FALSE(encryption.FixedKey());
}

TEST(EncryptionTest, PasswordIsCutTo128Bytes) {
  std::string password = test::RandomBytes(200, 3);
  // Mode 0 with 200 bytes selects mode 3, which is why the decryptions below ask for 3 explicitly.
  // The 128-byte prefix must open the container and the 127-byte prefix must not, which puts the
  // cut at exactly 128.
  const std::string container = Encrypt(password, 0, "payload");
  std::string plain;
  EXPECT_EQ(Decrypt(password.substr(0, 128), 3, container, &plain), orOk);
  EXPECT_EQ(plain, "payload");
  EXPECT_EQ(Decrypt(password.substr(0, 127), 3, container, nullptr), orError);
}

TEST(EncryptionTest, ContainerLayoutMatchesTheConstruction) {
  for (int mode = 1; mode <= 3; ++mode) {
    // 300 zero bytes: the ciphertext is the keystream itself.
    for (const std::size_t size : {std::size_t{0}, std::size_t{300}}) {
      SCOPED_TRACE("mode " + std::to_string(mode) + ", size " + std::to_string(size));
      const std::string password = "layout check";
      const std::string container = Encrypt(password, mode, std::string(size, '\0'));
      const std::size_t saltLength = static_cast<std::size_t>(4 * mode + 4);
      ASSERT_EQ(container.size(), saltLength + 2 + size + 10);

      // The salt is random, so the reference has to take it from the container before it can
      // derive the same keys.
      const std::string salt = container.substr(0, saltLength);
      const Reference ref = Derive(password, salt, mode);
      EXPECT_EQ(container.substr(saltLength, 2), ref.verifier);

      // Counter blocks 1, 2, ... little-endian in the first 8 bytes.
      std::string counters;
      // Rounds up to whole blocks: 300 bytes need (300 + 15) / 16 = 19 blocks, which make 304
      // keystream bytes, and the comparison cuts them to 300. Size 0 needs no block at all.
      for (std::size_t block = 1; block <= (size + 15) / 16; ++block) {
        std::string counter(16, '\0');
        counter[0] = static_cast<char>(block & 0xFF);
        counter[1] = static_cast<char>(block >> 8);
        counters += counter;
      }
      const std::string ciphertext = container.substr(saltLength + 2, size);
      EXPECT_EQ(ciphertext, AesEcb(ref.aesKey, counters).substr(0, size));
      // The code covers the ciphertext alone, without salt or verifier, and is keyed with the
      // second derived key.
      EXPECT_EQ(container.substr(saltLength + 2 + size),
                HmacSha1(ref.macKey, ciphertext).substr(0, 10));
    }
  }
}

TEST(EncryptionTest, RoundTripsWithProgressPerBlock) {
  // Buffer of 64 bytes; the totals that OnProgress reports.
  struct {
    std::size_t size;
    std::vector<std::int64_t> encryptTotals;
    std::vector<std::int64_t> decryptTotals;
  } cases[] = {
      {0, {0}, {0}},
      {1, {1}, {1}},
      {63, {63}, {63}},
      // An exact multiple ends with one more read of 0 bytes.
      {64, {64, 64}, {64}},
      {65, {64, 65}, {64, 65}},
      {200, {64, 128, 192, 200}, {64, 128, 192, 200}},
  };
  for (int mode = 1; mode <= 3; ++mode) {
    for (const auto& c : cases) {
      SCOPED_TRACE("mode " + std::to_string(mode) + ", size " + std::to_string(c.size));
      const std::string plain = test::RandomBytes(c.size, static_cast<unsigned>(c.size + 1));
      std::vector<std::int64_t> totals;
      bool actionsRight = true;
      TEncryption encryption("round trip", mode, 64);
      encryption.SetOnProgress([&](TFileAction action, std::int64_t total, bool speedLimit) {
        // Collects the verdict over all calls, so a single wrong action or flag is remembered
        // until the check after the run. The flag must arrive as it was passed to the stream call,
        // true here and false for decryption.
        actionsRight = actionsRight && action == acEncrypt && speedLimit;
        totals.push_back(total);
      });
      std::istringstream source(plain);
      std::ostringstream out;
      ASSERT_EQ(encryption.EncryptStreamEx(source, out, true, nullptr), orOk);
      EXPECT_EQ(totals, c.encryptTotals);
      EXPECT_TRUE(actionsRight);
      const std::string container = out.str();
      EXPECT_EQ(container.size(), c.size + static_cast<std::size_t>(4 * mode + 6 + 10));
      // Very short data could turn up in the container by chance, and an empty string is found in
      // any text.
      if (c.size >= 8) {
        EXPECT_EQ(container.find(plain), std::string::npos);
      }

      totals.clear();
      TEncryption decryption("round trip", mode, 64);
      decryption.SetOnProgress([&](TFileAction action, std::int64_t total, bool speedLimit) {
        actionsRight = actionsRight && action == acDecrypt && !speedLimit;
        totals.push_back(total);
      });
      std::istringstream in(container);
      std::ostringstream dest;
      EXPECT_EQ(decryption.DecryptStreamEx(in, &dest, static_cast<std::int64_t>(container.size()),
                                           false, nullptr),
                orOk);
      EXPECT_TRUE(dest.str() == plain);
      EXPECT_EQ(totals, c.decryptTotals);
      EXPECT_TRUE(actionsRight);
    }
  }
}

TEST(EncryptionTest, BlockCallsMayCutTheDataAnywhere) {
  const std::string plain = test::RandomBytes(1000, 9);
  for (int mode = 1; mode <= 3; ++mode) {
    SCOPED_TRACE("mode " + std::to_string(mode));
    TEncryption whole("blocks", mode, 4096);
    std::ostringstream header;
    ASSERT_TRUE(whole.WriteHeader(header));
    // A second object keyed from the same header is in the same state.
    TEncryption pieces("blocks", mode, 4096);
    // Reading the header hands over the salt, and the same salt and password give the same keys.
    // Two objects that each wrote a header of their own would have different salts and could not
    // be compared.
    std::istringstream headerIn(header.str());
    ASSERT_TRUE(pieces.ReadHeader(headerIn));

    std::string a = plain;
    whole.EncryptBlock(reinterpret_cast<std::uint8_t*>(a.data()), 1000);
    std::string b = plain;
    std::size_t at = 0;
    // The pieces add up to 1000 and end inside, at and between the 16-byte cipher blocks: 1 byte
    // leaves a block open, 15 complete it, 16 are a full block, and 968 are 60 blocks and 8 bytes.
    // Keystream position and code must carry over from call to call.
    for (const std::uint32_t n : {1u, 15u, 16u, 968u}) {
      pieces.EncryptBlock(reinterpret_cast<std::uint8_t*>(b.data()) + at, n);
      at += n;
    }
    EXPECT_EQ(a, b);
    std::ostringstream codeA, codeB;
    ASSERT_TRUE(whole.WriteTrailer(codeA));
    ASSERT_TRUE(pieces.WriteTrailer(codeB));
    EXPECT_EQ(codeA.str(), codeB.str());

    // Hand-driven decryption in uneven pieces gives back the plain data.
    TEncryption reader("blocks", mode, 4096);
    std::istringstream in(header.str() + a + codeA.str());
    ASSERT_TRUE(reader.ReadHeader(in));
    std::string c(1000, '\0');
    // The block calls work on memory, so the test moves the stream past the data itself.
    // ReadTrailer then finds the stream at the code, and it must come after the whole ciphertext
    // has gone through DecryptBlock, since the code covers all of it.
    in.read(c.data(), 1000);
    reader.DecryptBlock(reinterpret_cast<std::uint8_t*>(c.data()), 7);
    reader.DecryptBlock(reinterpret_cast<std::uint8_t*>(c.data()) + 7, 993);
    EXPECT_EQ(c, plain);
    EXPECT_TRUE(reader.ReadTrailer(in));
  }
}

TEST(EncryptionTest, EveryContainerGetsAFreshSalt) {
  TEncryption encryption("same password", 1, 4096);
  const std::string first = Encrypt(encryption, "same data");
  const std::string second = Encrypt(encryption, "same data");
  const std::string third = Encrypt("same password", 1, "same data");
  // In mode 1 the first 8 bytes are the salt, and ciphertext and code start at byte 10. Comparing
  // first with second shows that the salt is new for each container and not just for each object.
  EXPECT_NE(first.substr(0, 8), second.substr(0, 8));
  EXPECT_NE(first.substr(0, 8), third.substr(0, 8));
  EXPECT_NE(first.substr(10), second.substr(10));
  for (const std::string* container : {&first, &second, &third}) {
    std::string plain;
    EXPECT_EQ(Decrypt("same password", 1, *container, &plain), orOk);
    EXPECT_EQ(plain, "same data");
  }
}

TEST(EncryptionTest, DecryptionRejectsWrongPasswordAndDamage) {
  const std::string plain = test::RandomBytes(100, 5);
  const std::string good = Encrypt("password", 1, plain);  // 10 + 100 + 10 bytes
  // Changes one bit of a copy. In this container bytes 0 to 7 are the salt, 8 and 9 the verifier,
  // 10 to 109 the data and 110 to 119 the code, so the positions used below each hit a different
  // part.
  auto flip = [&good](std::size_t at) {
    std::string s = good;
    s[at] ^= 0x20;
    return s;
  };
  // A wrong key passes the 2-byte verifier once in 65536 times; the code then
  // rejects the data after they were written out.
  const std::size_t verifierPassed = 100;
  // Data are written before the code is checked, so damage behind the header still lets bytes
  // through. A source of 60 bytes leaves 50 after the header. An announced length of 200 promises
  // 180 data bytes, so the 10 code bytes are written as data too, 110 in all. With 119, 99 bytes
  // are data and the code is read one byte early.
  struct {
    const char* name;
    std::string password;
    std::string container;
    std::int64_t length;
    std::vector<std::size_t> writtenBytes;  // what may reach the destination anyway
  } cases[] = {
      {"wrong password", "passwort", good, 120, {0, verifierPassed}},
      {"changed salt", "password", flip(3), 120, {0, verifierPassed}},
      {"changed verifier", "password", flip(9), 120, {0}},
      {"changed data", "password", flip(50), 120, {100}},
      {"changed code", "password", flip(115), 120, {100}},
      {"source ends in the header", "password", good.substr(0, 7), 120, {0}},
      {"source ends in the data", "password", good.substr(0, 60), 120, {50}},
      {"source ends in the code", "password", good.substr(0, 115), 120, {100}},
      {"length announces more than there is", "password", good, 200, {110}},
      {"length one byte short", "password", good, 119, {99}},
  };
  for (const auto& c : cases) {
    std::string written;
    EXPECT_EQ(Decrypt(c.password, 1, c.container, &written, c.length), orError) << c.name;
    EXPECT_NE(std::find(c.writtenBytes.begin(), c.writtenBytes.end(), written.size()),
              c.writtenBytes.end())
        << c.name << ": " << written.size() << " bytes written";
  }
  std::string written;
  EXPECT_EQ(Decrypt("password", 1, good, &written), orOk);
  EXPECT_TRUE(written == plain);
  // Without a destination only password and data are verified.
  EXPECT_EQ(Decrypt("password", 1, good, nullptr), orOk);
  EXPECT_EQ(Decrypt("password", 1, flip(50), nullptr), orError);
}

TEST(EncryptionTest, LengthShorterThanHeaderAndTrailerReadsNoData) {
  // The empty container checks out on its code alone.
  const std::string empty = Encrypt("pw", 1, "");
  // Header 10 and trailer 10, with nothing between them.
  ASSERT_EQ(empty.size(), 20u);
  // The most negative length must not wrap around into a huge one.
  for (const std::int64_t length : {std::int64_t{0}, std::int64_t{5}, std::int64_t{20},
                                    std::int64_t{-1}, std::numeric_limits<std::int64_t>::min()}) {
    // The start value shows that the helper really replaced the text with an empty result.
    std::string written = "untouched";
    EXPECT_EQ(Decrypt("pw", 1, empty, &written, length), orOk) << length;
    EXPECT_EQ(written, "");
  }
  // With data, the first ciphertext bytes are taken for the code.
  const std::string full = Encrypt("pw", 1, "some data here");
  std::string written;
  // Length 12 is less than the 20 bytes of header and trailer, so no data are decrypted. The 10
  // bytes after the header belong to the 14 ciphertext bytes and do not match the code of empty
  // data.
  EXPECT_EQ(Decrypt("pw", 1, full, &written, 12), orError);
  EXPECT_EQ(written, "");
}

TEST(EncryptionTest, ContainerIsReadFromTheCurrentPosition) {
  const std::string container = Encrypt("pw", 2, "embedded");
  std::istringstream source("prefix" + container + "suffix");
  source.seekg(6);
  // Without ate the first write would go to position 0 and overwrite "old:".
  std::ostringstream dest("old:", std::ios::ate);
  TEncryption encryption("pw", 2, 4096);
  EXPECT_TRUE(
      encryption.DecryptStream(source, &dest, static_cast<std::int64_t>(container.size()), false));
  EXPECT_EQ(dest.str(), "old:embedded");
  std::string rest;
  // Decryption must stop right behind the code and leave the rest of the source to the caller, as
  // when a container is embedded in a larger file.
  source >> rest;
  EXPECT_EQ(rest, "suffix");
}

TEST(EncryptionTest, CancelStopsAfterTheCurrentBlock) {
  const std::string plain = test::RandomBytes(1000, 11);
  int calls = 0;
  // Answers true on the second call and false on each other one. The count lives outside the
  // lambda, so it has to be set back to 0 before the second run; otherwise that run would not be
  // cancelled.
  auto cancelSecond = [&calls] { return ++calls == 2; };

  TEncryption encryption("pw", 1, 100);
  std::istringstream source(plain);
  std::ostringstream out;
  EXPECT_EQ(encryption.EncryptStreamEx(source, out, false, cancelSecond), orUserBreak);
  // Two whole blocks are out when the second question is answered, so the callback is asked after
  // a block has been written.
  EXPECT_EQ(out.str().size(), 10u + 200u) << "header and two blocks, no trailer";

  const std::string container = Encrypt("pw", 1, plain, 100);
  calls = 0;
  TEncryption decryption("pw", 1, 100);
  std::istringstream in(container);
  std::ostringstream dest;
  EXPECT_EQ(decryption.DecryptStreamEx(in, &dest, static_cast<std::int64_t>(container.size()),
                                       false, cancelSecond),
            orUserBreak);
  // The blocks written before the break stay in the destination, although their code has not been
  // checked.
  EXPECT_TRUE(dest.str() == plain.substr(0, 200));

  // A callback that never cancels changes nothing.
  TEncryption again("pw", 1, 100);
  std::istringstream in2(container);
  EXPECT_EQ(again.DecryptStreamEx(in2, nullptr, static_cast<std::int64_t>(container.size()), false,
                                  [] { return false; }),
            orOk);
}

// A destination that accepts `limit` bytes and then fails.
class LimitedBuf : public std::streambuf {
 public:
  explicit LimitedBuf(std::size_t limit) : area_(limit, '\0') {
    // The put area is exactly the limit. Once it is full, the inherited overflow reports failure
    // and the stream turns bad; with limit 0 this happens on the first byte.
    setp(area_.data(), area_.data() + area_.size());
  }

 private:
  std::string area_;
};

// A source that delivers `good` bytes and then fails with an exception.
class BrokenSourceBuf : public std::streambuf {
 public:
  explicit BrokenSourceBuf(std::string good) : good_(std::move(good)) {
    // The get area covers the good bytes, and underflow is called when they are used up. The
    // stream catches the exception and sets badbit, which differs from a normal end of input.
    setg(good_.data(), good_.data(), good_.data() + good_.size());
  }

 protected:
  int_type underflow() override { throw std::runtime_error("device error"); }

 private:
  std::string good_;
};

TEST(EncryptionTest, StreamErrorsEndWithError) {
  const std::string plain = test::RandomBytes(500, 2);
  // Header 10, data 500, trailer 10.
  for (const std::size_t limit :
       {std::size_t{0}, std::size_t{5}, std::size_t{10}, std::size_t{300}, std::size_t{515}}) {
    LimitedBuf buf(limit);
    std::ostream dest(&buf);
    std::istringstream source(plain);
    TEncryption encryption("pw", 1, 128);
    EXPECT_EQ(encryption.EncryptStreamEx(source, dest, false, nullptr), orError) << limit;
  }
  {
    LimitedBuf buf(5);
    std::ostream dest(&buf);
    TEncryption encryption("pw", 1, 128);
    EXPECT_FALSE(encryption.WriteHeader(dest));
  }
  {
    // The source fails after 200 of 500 bytes. Taking that for the end of input would produce a
    // valid container with the remaining data silently missing.
    BrokenSourceBuf buf(plain.substr(0, 200));
    std::istream source(&buf);
    std::ostringstream dest;
    TEncryption encryption("pw", 1, 128);
    EXPECT_EQ(encryption.EncryptStreamEx(source, dest, false, nullptr), orError);
  }
  {
    const std::string container = Encrypt("pw", 1, plain);
    // The container has 520 bytes, so the failure at 300 lies within the data.
    BrokenSourceBuf buf(container.substr(0, 300));
    std::istream source(&buf);
    TEncryption encryption("pw", 1, 128);
    EXPECT_EQ(encryption.DecryptStreamEx(
                  source, nullptr, static_cast<std::int64_t>(container.size()), false, nullptr),
              orError);
  }
  {
    // Exceptions from a callback are contained as well.
    std::istringstream source(plain);
    std::ostringstream dest;
    TEncryption encryption("pw", 1, 128);
    encryption.SetOnProgress(
        [](TFileAction, std::int64_t, bool) { throw std::runtime_error("progress failed"); });
    EXPECT_EQ(encryption.EncryptStreamEx(source, dest, false, nullptr), orError);
  }
}

TEST(EncryptionTest, SourceWithExceptionsEnabledStillEndsNormally) {
  std::istringstream source("data");
  source.exceptions(std::ios::failbit | std::ios::badbit);
  std::ostringstream dest;
  // With 3-byte blocks the second read gets 1 byte and sets failbit, which throws on this stream.
  // That ordinary end of input must not be reported as an error.
  TEncryption encryption("pw", 1, 3);
  EXPECT_EQ(encryption.EncryptStreamEx(source, dest, false, nullptr), orOk);
  std::string plain;
  EXPECT_EQ(Decrypt("pw", 1, dest.str(), &plain), orOk);
  EXPECT_EQ(plain, "data");
}

TEST(EncryptionTest, PauseEventHoldsTheWorkerUntilSet) {
  // The event starts unset, so the worker has to wait until Set is called.
  TPauseEvent pause(false);
  std::atomic<int> blocks{0};
  const std::string plain = test::RandomBytes(256, 4);
  std::string container;
  // Starts as an error, so success must come from the worker. The worker writes result and
  // container without a lock, so they may be read only after join; blocks is atomic because it is
  // read while the worker runs.
  TOpResult result = orError;

  TEncryption encryption("pw", 1, 64);
  encryption.SetEvent(&pause);
  encryption.SetOnProgress([&](TFileAction, std::int64_t, bool) { ++blocks; });
  std::thread worker([&] {
    std::istringstream source(plain);
    std::ostringstream dest;
    result = encryption.EncryptStreamEx(source, dest, false, nullptr);
    container = dest.str();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(blocks.load(), 0) << "worked while paused";
  pause.Set();
  worker.join();
  EXPECT_EQ(result, orOk);
  // 256 bytes are four blocks of 64, and the final read of 0 bytes is reported as well.
  EXPECT_EQ(blocks.load(), 5);
  std::string back;
  EXPECT_EQ(Decrypt("pw", 1, container, &back), orOk);
  EXPECT_TRUE(back == plain);
}

TEST(EncryptionTest, ZeroBufferSizeStillAdvances) {
  // Taken literally, a buffer of 0 bytes would read nothing per step and make no progress through
  // the data.
  TEncryption encryption("pw", 1, 0);
  const std::string container = Encrypt(encryption, "abc");
  std::string plain;
  EXPECT_EQ(Decrypt("pw", 1, container, &plain), orOk);
  EXPECT_EQ(plain, "abc");
  TEncryption decryption("pw", 1, 0);
  std::istringstream source(container);
  // 23 is the whole container: header 10, data 3 and trailer 10.
  EXPECT_TRUE(decryption.DecryptStream(source, nullptr, 23, false));
}

TEST(EncryptionTest, BlockCallsBeforeAHeaderAreRefused) {
  TEncryption encryption("pw", 1, 64);
  std::uint8_t data[4] = {1, 2, 3, 4};
  // The keys depend on the salt, which comes with a header, so there is nothing to work with yet.
  // The block calls return no result here and throw, while WriteTrailer reports the same state by
  // returning false.
  EXPECT_THROW(encryption.EncryptBlock(data, 4), std::logic_error);
  EXPECT_THROW(encryption.DecryptBlock(data, 4), std::logic_error);
  std::ostringstream dest;
  EXPECT_FALSE(encryption.WriteTrailer(dest));
}

}  // namespace
}  // namespace tessary

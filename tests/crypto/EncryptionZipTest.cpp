// Byte compatibility of the container with the WinZip AES entries that 7-Zip
// reads and writes: the container is exactly the data of such an entry.

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "crypto/Encryption.h"
#include "support/Process.h"
#include "support/TempDir.h"

namespace tessary {
namespace {

using test::ProcessOptions;
using test::ProcessResult;
using test::RunProcess;
using test::TempDir;

// In a WinZip AES entry the header's method field holds 99 only as a marker; the compression
// method that was really used is stored in the extra field with id 0x9901.
constexpr std::uint16_t kMethodAes = 99;
constexpr std::uint16_t kAesExtraId = 0x9901;

// Reads a little-endian value, so the bytes 50 4B give 0x4B50. The bounds check turns a truncated
// archive into an exception instead of a read outside the string, and U32 inherits it. The casts
// to unsigned char keep a byte of 0x80 or more from being sign-extended into the upper half.
std::uint16_t U16(const std::string& s, std::size_t at) {
  if (at + 2 > s.size()) throw std::runtime_error("zip: read past end");
  return static_cast<std::uint16_t>(static_cast<unsigned char>(s[at]) |
                                    static_cast<unsigned char>(s[at + 1]) << 8);
}

std::uint32_t U32(const std::string& s, std::size_t at) {
  // The upper half is widened to 32 bits before the shift; as a 16-bit value it would be promoted
  // to int, and 0x8000 or more shifted by 16 would not fit there.
  return std::uint32_t{U16(s, at)} | std::uint32_t{U16(s, at + 2)} << 16;
}

void Put16(std::string& s, std::uint32_t v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>((v >> 8) & 0xFF);
}

void Put32(std::string& s, std::uint32_t v) {
  Put16(s, v & 0xFFFF);
  Put16(s, v >> 16);
}

// Bitwise CRC-32 with the reflected polynomial, as zip uses it. 0u - (crc & 1u) is all ones when
// the low bit is set and zero otherwise, so the polynomial is applied without a branch.
std::uint32_t Crc32(const std::string& data) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char byte : data) {
    crc ^= byte;
    for (int i = 0; i < 8; ++i) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

struct AesEntry {
  std::string name;
  std::uint16_t flags = 0;
  std::uint16_t method = 0;
  int aeVersion = 0;
  int strength = 0;
  // Starts at a value other than 0, because 0 means stored: an entry without the AES extra field
  // must not pass for a stored one.
  std::uint16_t innerMethod = 0xFFFF;
  std::uint64_t plainSize = 0;
  std::string data;  // the encrypted data: salt, verifier, ciphertext, code
};

// Reads the first entry through the central directory, so that sizes come
// from there even when the local header defers them to a data descriptor.
AesEntry ReadFirstEntry(const std::string& zip) {
  std::size_t eocd = std::string::npos;
  // 22 bytes is the size of an end record without a comment, so the search starts at the last
  // place where one fits and moves towards the front. The index is unsigned, hence the test for 0
  // before the decrement; without it the index would wrap around.
  for (std::size_t at = zip.size() >= 22 ? zip.size() - 22 : 0;; --at) {
    if (U32(zip, at) == 0x06054b50u) {
      eocd = at;
      break;
    }
    if (at == 0) break;
  }
  if (eocd == std::string::npos) throw std::runtime_error("zip: no end record");
  const std::size_t cd = U32(zip, eocd + 16);
  if (U32(zip, cd) != 0x02014b50u) throw std::runtime_error("zip: no central header");
  AesEntry entry;
  entry.flags = U16(zip, cd + 8);
  entry.method = U16(zip, cd + 10);
  const std::uint32_t packedSize = U32(zip, cd + 20);
  entry.plainSize = U32(zip, cd + 24);
  entry.name = zip.substr(cd + 46, U16(zip, cd + 28));
  const std::size_t local = U32(zip, cd + 42);
  if (U32(zip, local) != 0x04034b50u) throw std::runtime_error("zip: no local header");
  // The name and extra lengths are taken from the local header, not from the central one: the two
  // extra fields may differ in size, and the data starts right after the local copy.
  const std::size_t nameLength = U16(zip, local + 26);
  const std::size_t extraLength = U16(zip, local + 28);
  const std::size_t extra = local + 30 + nameLength;
  // Each extra record is a 2-byte id, a 2-byte size and then that many bytes. The AES record has
  // 7: version at offset 4 from the record start, the letters AE at 6, strength at 8 and the inner
  // method at 9. The step of 4 + size moves forward even for an empty record, so the loop ends.
  for (std::size_t at = extra; at + 4 <= extra + extraLength;) {
    const std::uint16_t id = U16(zip, at);
    const std::uint16_t size = U16(zip, at + 2);
    if (id == kAesExtraId && size >= 7) {
      entry.aeVersion = U16(zip, at + 4);
      if (zip.substr(at + 6, 2) != "AE") throw std::runtime_error("zip: AES extra without AE");
      entry.strength = static_cast<unsigned char>(zip[at + 8]);
      entry.innerMethod = U16(zip, at + 9);
    }
    at += 4 + size;
  }
  const std::size_t data = extra + extraLength;
  // substr would silently return fewer bytes for a cut archive, so the length is checked first.
  if (data + packedSize > zip.size()) throw std::runtime_error("zip: data past end");
  entry.data = zip.substr(data, packedSize);
  return entry;
}

// One stored, WinZip-AES-encrypted entry. AE-1 keeps the CRC of the plain
// data, AE-2 writes 0 there and relies on the authentication code alone.
std::string MakeZip(const std::string& name, const std::string& container, int strength,
                    int aeVersion, const std::string& plain) {
  std::string extra;
  Put16(extra, kAesExtraId);
  Put16(extra, 7);
  Put16(extra, static_cast<std::uint32_t>(aeVersion));
  extra += "AE";
  extra += static_cast<char>(strength);
  Put16(extra, 0);  // stored
  const std::uint32_t crc = aeVersion == 1 ? Crc32(plain) : 0;
  const std::uint32_t dosDate = (1 << 5) | 1;  // 1980-01-01

  // Writes the run of fields that the local and the central header have in common, from the
  // version needed to the extra length. It reads crc and extra by reference, so both must be
  // complete before the first call.
  auto common = [&](std::string& s) {
    Put16(s, 51);  // version needed: AES
    Put16(s, 1);   // encrypted
    Put16(s, kMethodAes);
    Put16(s, 0);
    Put16(s, dosDate);
    Put32(s, crc);
    Put32(s, static_cast<std::uint32_t>(container.size()));
    Put32(s, static_cast<std::uint32_t>(plain.size()));
    Put16(s, static_cast<std::uint32_t>(name.size()));
    Put16(s, static_cast<std::uint32_t>(extra.size()));
  };
  std::string zip;
  Put32(zip, 0x04034b50u);
  common(zip);
  zip += name + extra + container;

  // Taken before the directory is appended, since the end record has to point at the directory's
  // first byte.
  const std::size_t cdOffset = zip.size();
  std::string cd;
  Put32(cd, 0x02014b50u);
  // The high byte 3 names Unix as the host system, which makes readers take the upper 16 bits of
  // the external attributes as the file mode.
  Put16(cd, 3 << 8 | 51);  // made by: Unix
  common(cd);
  Put16(cd, 0);               // comment
  Put16(cd, 0);               // disk
  Put16(cd, 0);               // internal attributes
  Put32(cd, 0100644u << 16);  // external attributes: regular file
  Put32(cd, 0);               // local header offset
  cd += name + extra;
  zip += cd;
  // End record: two disk numbers, the entry count twice (this disk and in total), the size and
  // offset of the directory and an empty comment. That makes 22 bytes, the shortest form.
  Put32(zip, 0x06054b50u);
  Put16(zip, 0);
  Put16(zip, 0);
  Put16(zip, 1);
  Put16(zip, 1);
  Put32(zip, static_cast<std::uint32_t>(cd.size()));
  Put32(zip, static_cast<std::uint32_t>(cdOffset));
  Put16(zip, 0);
  return zip;
}

// Runs in the temporary directory, so archive and file names in args are relative to it.
ProcessResult Run7z(const TempDir& dir, std::vector<std::string> args) {
  ProcessOptions options;
  options.args = std::move(args);
  options.workDir = dir.Path();
  options.closeStdin = true;  // a password prompt must not wait for input
  options.timeout = std::chrono::seconds(120);
  return RunProcess("7z", options);
}

struct ModeCase {
  const char* name;
  // Serves both as the mode of TEncryption and as the strength byte of the zip extra field; the
  // tests rely on the two numberings being the same.
  int mode;
  const char* sevenZipMethod;
  // 4097 bytes are 256 AES blocks and one byte more, so the last block is nearly empty; 2^20 + 33
  // bytes take 65539 blocks, just over 2^16.
  std::size_t size;
};

const ModeCase kModes[] = {
    {"AES-128", 1, "AES128", 70000},
    {"AES-192", 2, "AES192", 4097},
    {"AES-256", 3, "AES256", 70000},
    // Past 2^16 counter blocks, so the carry reaches the counter's third byte.
    {"AES-256 over 1 MiB", 3, "AES256", (1u << 20) + 33},
};

TEST(EncryptionZipTest, DecryptsEntriesThat7zWrites) {
  const std::string password = "correct horse battery staple";
  for (const ModeCase& c : kModes) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string plain = test::RandomBytes(c.size, static_cast<unsigned>(c.size));
    dir.Write("data.bin", plain);
    // With the Copy method the decrypted data is the file itself and can be compared directly; a
    // compressed entry would have to be inflated first.
    const ProcessResult made =
        Run7z(dir, {"a", "-tzip", "-mm=Copy", std::string("-mem=") + c.sevenZipMethod,
                    "-p" + password, "out.zip", "data.bin"});
    ASSERT_EQ(made.exitCode, 0) << made.Describe();

    const AesEntry entry = ReadFirstEntry(test::ReadFile(dir.Path("out.zip")));
    ASSERT_EQ(entry.method, kMethodAes);
    ASSERT_EQ(entry.strength, c.mode);
    ASSERT_EQ(entry.innerMethod, 0) << "not stored";
    ASSERT_EQ(entry.plainSize, plain.size());

    TEncryption encryption(password, c.mode, 4096);
    // The container adds the header in front and the 10-byte authentication code behind;
    // ciphertext and plain data have equal length because the cipher runs in counter mode.
    ASSERT_EQ(entry.data.size(), plain.size() + encryption.GetHeaderSize() + 10);
    std::istringstream source(entry.data);
    std::ostringstream dest;
    EXPECT_EQ(encryption.DecryptStreamEx(
                  source, &dest, static_cast<std::int64_t>(entry.data.size()), false, nullptr),
              orOk);
    EXPECT_TRUE(dest.str() == plain) << "decrypted data differ";

    // The same entry does not open with another password.
    TEncryption wrong(password + "!", c.mode, 4096);
    // The first stream has been consumed by now, so the second attempt reads the same bytes
    // through a new one.
    std::istringstream again(entry.data);
    EXPECT_EQ(wrong.DecryptStreamEx(again, nullptr, static_cast<std::int64_t>(entry.data.size()),
                                    false, nullptr),
              orError);
  }
}

// The opposite direction: our container is wrapped in a hand-made archive and 7z has to extract
// the original bytes. The AE-1 pass also hands 7z the CRC of the plain data, the AE-2 pass leaves
// only the authentication code to check.
TEST(EncryptionZipTest, SevenZipExtractsContainersWeWrite) {
  const std::string password = "S3cr\xC3\xA9t";  // UTF-8 bytes, as 7z uses them
  for (const ModeCase& c : kModes) {
    for (const int aeVersion : {1, 2}) {
      SCOPED_TRACE(std::string(c.name) + " AE-" + std::to_string(aeVersion));
      TempDir dir;
      const std::string plain = test::RandomBytes(c.size, static_cast<unsigned>(c.size) + 7);
      std::istringstream source(plain);
      std::ostringstream container;
      TEncryption encryption(password, c.mode, 1000);
      ASSERT_TRUE(encryption.EncryptStream(source, container, false));
      dir.Write("ours.zip", MakeZip("data.bin", container.str(), c.mode, aeVersion, plain));

      // -oout extracts into the directory out, where the result is read back, and -y answers
      // questions such as overwriting. The password follows -p without a space.
      const ProcessResult result = Run7z(dir, {"x", "-y", "-p" + password, "-oout", "ours.zip"});
      ASSERT_EQ(result.exitCode, 0) << result.Describe();
      EXPECT_TRUE(test::ReadFile(dir.Path("out/data.bin")) == plain) << "extracted data differ";
    }
  }
}

TEST(EncryptionZipTest, SevenZipChecksTheCodeWeWrite) {
  // Without this, a wrong authentication code could pass the test above.
  const std::string plain = "short entry whose code is damaged";
  struct {
    const char* name;
    // Counted so that 1 is the final byte: offsets 1 to 10 are the authentication code, and 11 is
    // the last byte of ciphertext.
    std::size_t offsetFromEnd;  // of the byte to change
  } cases[] = {{"last code byte", 1}, {"first code byte", 10}, {"last data byte", 11}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::istringstream source(plain);
    std::ostringstream out;
    TEncryption encryption("pw", 1, 4096);
    ASSERT_TRUE(encryption.EncryptStream(source, out, false));
    std::string container = out.str();
    // Flipping one bit changes the byte whatever its value was, which setting it to a constant
    // would not ensure.
    container[container.size() - c.offsetFromEnd] ^= 0x01;
    // AE-2 stores 0 as the CRC, so the damage can show only through the authentication code. The
    // strength 1 has to match the mode given to TEncryption above.
    dir.Write("bad.zip", MakeZip("data.bin", container, 1, 2, plain));
    const ProcessResult result = Run7z(dir, {"x", "-y", "-ppw", "-oout", "bad.zip"});
    EXPECT_NE(result.exitCode, 0) << result.Describe();
  }
}

}  // namespace
}  // namespace tessary

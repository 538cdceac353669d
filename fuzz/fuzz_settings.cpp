// A settings file's bytes: decoded by their byte-order mark and parsed into
// sections and keys. Reading never fails on content, and what the reader
// makes of a file it writes back in a form that reads the same.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzCheck.h"
#include "settings/TextEncoding.h"
#include "settings/UnicodeIniFile.h"

using namespace tessary;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::string text = DecodeText(bytes);

  TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead("");
  ini.SetText(text);
  for (const std::string& section : ini.ReadSections()) {
    FUZZ_CHECK(ini.SectionExists(section));
    for (const std::string& key : ini.ReadSection(section)) {
      FUZZ_CHECK(ini.ValueExists(section, key));
      (void)ini.ReadString(section, key, "");
      (void)ini.ReadInteger(section, key, 0);
      (void)ini.ReadInt64(section, key, 0);
      (void)ini.ReadBool(section, key, false);
    }
  }

  // Writing what was read and reading it again changes nothing more.
  const std::string written = ini.ToText();
  TUnicodeIniFile again = TUnicodeIniFile::CreateForRead("");
  again.SetText(written);
  FUZZ_CHECK(again.ToText() == written);

  // The file as the programs write it (UTF-16LE with its mark) reads back
  // to the same text.
  FUZZ_CHECK(DecodeText(EncodeText(written, TTextEncoding::Utf16LE)) == written);
  return 0;
}

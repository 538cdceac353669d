#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "settings/TextEncoding.h"

namespace tessary {

// Failures of the settings file. The message is the user's text; Errno()
// tells the cause where the system gave one (0 otherwise).
class TIniFileError : public std::runtime_error {
 public:
  TIniFileError(const std::string& message, int errnum)
      : std::runtime_error(message), errno_(errnum) {}
  int Errno() const { return errno_; }

 private:
  int errno_;
};

// "Error writing to \"<file>\"": the file could not be written; the old file
// is left as it was.
class TIniWriteError : public TIniFileError {
 public:
  TIniWriteError(const std::string& fileName, int errnum);
};

// An existing file could not be read (a missing file reads as empty).
// `reason`, when given, is appended to the message after ": ".
class TIniReadError : public TIniFileError {
 public:
  TIniReadError(const std::string& fileName, int errnum, const std::string& reason = {});
};

// The largest settings file that is read; a file of thousands of tasks is a
// few megabytes.
inline constexpr std::int64_t kMaxIniFileSize = std::int64_t{64} << 20;

// An INI file held in memory: sections in file order, each with its lines
// in order. Reading takes UTF-16LE, UTF-16BE or UTF-8 by the byte-order mark
// (UTF-8 without one); lines are trimmed, empty lines and ";" comments are
// dropped, and section names and keys match without regard to case, the
// first occurrence winning. Writing replaces the whole file at once through
// a temporary file in the same folder, so a failed write keeps the old file.
//
// Unlike a file object that writes itself when released, UpdateFile() must
// be called to write: a destructor cannot report a failed write.
class TUnicodeIniFile {
 public:
  // Loads `fileName` (nothing if it does not exist); the object never
  // writes it.
  static TUnicodeIniFile CreateForRead(const std::string& fileName);
  // Loads `fileName`; with clearEntries every section is dropped. Writes go
  // out as UTF-16LE, and "Encoding" = "UTF-16LE" is put into "Unicode"
  // unless that key is already there (always after clearEntries).
  static TUnicodeIniFile CreateForWrite(const std::string& fileName, bool clearEntries);

  TUnicodeIniFile(TUnicodeIniFile&&) noexcept;
  TUnicodeIniFile& operator=(TUnicodeIniFile&&) noexcept;
  ~TUnicodeIniFile();

  const std::string& FileName() const { return fileName_; }
  bool ReadOnly() const { return readOnly_; }
  TTextEncoding Encoding() const { return encoding_; }
  // What the loaded file was: its size in bytes and its permission bits
  // (both 0 when there was no file).
  std::int64_t LoadedSize() const { return loadedSize_; }
  unsigned LoadedMode() const { return loadedMode_; }

  // Writes the whole file. Throws TIniWriteError when that fails (the old
  // file then stays unchanged). Does nothing for a read-only object.
  void UpdateFile();
  // The whole file as it would be written, before encoding.
  std::string ToText() const;
  // Replaces the contents with the parsed text (no byte-order mark).
  void SetText(std::string_view text);

  std::string ReadString(std::string_view section, std::string_view ident,
                         std::string_view defaultValue) const;
  std::int32_t ReadInteger(std::string_view section, std::string_view ident,
                           std::int32_t defaultValue) const;
  std::int64_t ReadInt64(std::string_view section, std::string_view ident,
                         std::int64_t defaultValue) const;
  bool ReadBool(std::string_view section, std::string_view ident, bool defaultValue) const;

  void WriteString(std::string_view section, std::string_view ident, std::string_view value);
  void WriteInteger(std::string_view section, std::string_view ident, std::int32_t value);
  void WriteInt64(std::string_view section, std::string_view ident, std::int64_t value);
  void WriteBool(std::string_view section, std::string_view ident, bool value);
  // Writes ident = value into the section "Unicode".
  void WriteProgramInfo(std::string_view ident, std::string_view value);

  bool SectionExists(std::string_view section) const;
  bool ValueExists(std::string_view section, std::string_view ident) const;
  // Names of all sections, in file order.
  std::vector<std::string> ReadSections() const;
  // Keys of a section, in order (lines without "=" are left out).
  std::vector<std::string> ReadSection(std::string_view section) const;

  // Removes every line of the section with that key.
  void DeleteKey(std::string_view section, std::string_view ident);
  // Removes the section (its first occurrence) with all its lines.
  void EraseSection(std::string_view section);
  // Removes the keys of a section but keeps its header.
  void EraseSectionValues(std::string_view section);
  // Removes every section.
  void Clear();

 private:
  struct Line {
    std::string key;  // the whole trimmed line when !hasValue
    std::string value;
    bool hasValue = false;
  };
  struct Section {
    std::string name;
    std::vector<Line> lines;
    // Folded key -> index of its first line; rebuilt when lines go away.
    std::unordered_map<std::string, size_t> index;
    void Reindex();
    const Line* Find(std::string_view ident) const;
    Line* Find(std::string_view ident);
  };

  TUnicodeIniFile(std::string fileName, bool readOnly);
  void Load();
  Section* FindSection(std::string_view name);
  const Section* FindSection(std::string_view name) const;
  Section& AddSection(std::string_view name);
  void ReindexSections();
  const std::string* FindValue(std::string_view section, std::string_view ident) const;

  std::string fileName_;
  bool readOnly_;
  TTextEncoding encoding_ = TTextEncoding::Utf8;
  std::int64_t loadedSize_ = 0;
  unsigned loadedMode_ = 0;
  std::vector<std::unique_ptr<Section>> sections_;
  std::unordered_map<std::string, size_t> sectionIndex_;  // folded name -> first
};

// Parses an integer value of the settings file: optional sign, then decimal
// digits, or hexadecimal digits after "$", "0x" or "0X" (a hexadecimal
// value may use all bits of the type). False for anything else.
bool ParseIniInteger(std::string_view text, std::int64_t& value, bool sixtyFourBits);

// Writes `data` to `fileName` through a temporary file in the same folder
// that is renamed over it. The file gets `mode` whatever the old file's mode
// was (it may hold passwords: another tool's 0644 must not stay); when run as
// root an existing file keeps its owner. A link is followed and its target
// replaced. An existing file that may not be written is refused. A file size
// limit is a write error, not a signal that ends the program. Throws
// TIniWriteError on failure, leaving the old file and no temporary file.
void ReplaceFileContents(const std::string& fileName, std::string_view data, unsigned mode = 0600);

}  // namespace tessary

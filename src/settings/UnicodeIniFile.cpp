/*
 * Keeps an ini file in memory as ordered sections of ordered lines, and replaces the file on disk
 * in one step. Loading reads the bytes under a size limit, decodes them to UTF-8 and splits them
 * into sections; reads and writes then touch memory only, until UpdateFile turns the sections back
 * into text and hands it to ReplaceFileContents. Beside the ordered lists stand two indexes from
 * folded names to positions, one for sections and one for the keys of a section. They must be kept
 * in step with the lists: appending adds an entry, and removing a section or key calls for a
 * rebuild.
 */
#include "settings/UnicodeIniFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cwctype>
#include <utility>

#include "environment/FileUtils.h"
#include "environment/Utf8.h"

namespace tessary {

namespace {

// CreateForWrite puts this entry into a file that lacks it, and WriteProgramInfo adds its own keys
// to the same section.
constexpr std::string_view kUnicodeSection = "Unicode";
constexpr std::string_view kEncodingKey = "Encoding";
constexpr std::string_view kEncodingValue = "UTF-16LE";

// Trims blanks and control characters at both ends, as the file format does.
std::string_view Trim(std::string_view s) {
  size_t b = 0;
  size_t e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return s.substr(b, e - b);
}

// Key for case-blind lookups of section names and keys.
std::string Fold(std::string_view s) {
  // Names wholly in ASCII take a path of their own that does not depend on the locale: "TaskName"
  // gives "taskname" under every locale. Other names go through towlower, whose result follows the
  // current C locale.
  bool ascii = true;
  for (char c : s) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  std::string out;
  if (ascii) {
    out.reserve(s.size());
    for (char c : s) out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c);
    return out;
  }
  for (char32_t ch : DecodeUtf8(s)) {
    // Surrogate values stand for bytes that were not valid UTF-8. They skip the lower-casing, so
    // that AppendUtf8 turns them back into the same bytes and two different damaged names stay
    // different.
    if (ch < 0xD800 || ch > 0xDFFF)
      ch = static_cast<char32_t>(std::towlower(static_cast<wint_t>(ch)));
    AppendUtf8(out, ch);
  }
  return out;
}

// A line break inside a written text would split it into lines of its own
// (a value could then forge keys or sections); it is written as a blank.
std::string OneLine(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  return out;
}

}  // namespace

TIniWriteError::TIniWriteError(const std::string& fileName, int errnum)
    : TIniFileError("Error writing to \"" + fileName + "\"", errnum) {}

TIniReadError::TIniReadError(const std::string& fileName, int errnum, const std::string& reason)
    : TIniFileError("Error reading \"" + fileName + "\"" + (reason.empty() ? "" : ": " + reason),
                    errnum) {}

// Takes an optional sign, then decimal digits or hexadecimal ones after "$" or "0x". Blanks are
// not skipped, so " 5" fails here; SetText has trimmed the values it stores. On failure `value` is
// left untouched, and callers must not read it.
bool ParseIniInteger(std::string_view text, std::int64_t& value, bool sixtyFourBits) {
  std::string_view s = text;
  bool negative = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  bool hex = false;
  if (s.starts_with('$')) {
    // The sign comes before the prefix: "-$10" gives -16, while "$-10" fails at the "-".
    hex = true;
    s.remove_prefix(1);
  } else if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    hex = true;
    s.remove_prefix(2);
  }
  // Catches "", "-" and "$", which have no digit. A bare "0x" is too short for the prefix test
  // above and fails in the loop at its "x".
  if (s.empty()) return false;
  // The largest magnitude allowed. A negative decimal may go one further than a positive one:
  // 2147483648 passes in 32 bits only with a minus sign.
  const std::uint64_t limit = hex ? (sixtyFourBits ? UINT64_MAX : UINT32_MAX)
                                  : (sixtyFourBits ? std::uint64_t{INT64_MAX} + (negative ? 1 : 0)
                                                   : std::uint64_t{INT32_MAX} + (negative ? 1 : 0));
  const unsigned base = hex ? 16 : 10;
  std::uint64_t v = 0;
  for (char c : s) {
    unsigned d;
    if (c >= '0' && c <= '9') {
      d = static_cast<unsigned>(c - '0');
    } else if (hex && c >= 'a' && c <= 'f') {
      d = static_cast<unsigned>(c - 'a' + 10);
    } else if (hex && c >= 'A' && c <= 'F') {
      d = static_cast<unsigned>(c - 'A' + 10);
    } else {
      return false;
    }
    // Tests before multiplying, so that v never wraps. With the limit 2147483647, v = 214748364
    // and d = 8, (limit - 8) / 10 is 214748363, less than v, so the number is refused; with d = 7
    // the quotient is 214748364 and it passes.
    if (v > (limit - d) / base) return false;
    v = v * base + d;
  }
  // Two's complement wrap-around: a hexadecimal value is a bit pattern of
  // the type's width; decimal values were range-checked above.
  const std::uint64_t bits = negative ? 0 - v : v;
  // The 32-bit case narrows first and then widens with the sign: "$FFFFFFFF" gives -1 there, but
  // 4294967295 when 64 bits are asked for.
  value = sixtyFourBits ? static_cast<std::int64_t>(bits)
                        : static_cast<std::int32_t>(static_cast<std::uint32_t>(bits));
  return true;
}

// --- sections ---

void TUnicodeIniFile::Section::Reindex() {
  index.clear();
  for (size_t i = 0; i < lines.size(); ++i) {
    // try_emplace leaves an existing entry alone, so the first of several equal keys is the one
    // found, as in SetText. Lines without "=" are not indexed and Find cannot return them.
    if (lines[i].hasValue) index.try_emplace(Fold(lines[i].key), i);
  }
}

// The result points into `lines` and holds only until a line is added or removed.
const TUnicodeIniFile::Line* TUnicodeIniFile::Section::Find(std::string_view ident) const {
  const auto it = index.find(Fold(Trim(ident)));
  return it == index.end() ? nullptr : &lines[it->second];
}

TUnicodeIniFile::Line* TUnicodeIniFile::Section::Find(std::string_view ident) {
  const auto it = index.find(Fold(Trim(ident)));
  return it == index.end() ? nullptr : &lines[it->second];
}

TUnicodeIniFile::TUnicodeIniFile(std::string fileName, bool readOnly)
    : fileName_(std::move(fileName)), readOnly_(readOnly) {}

TUnicodeIniFile::TUnicodeIniFile(TUnicodeIniFile&&) noexcept = default;
TUnicodeIniFile& TUnicodeIniFile::operator=(TUnicodeIniFile&&) noexcept = default;
TUnicodeIniFile::~TUnicodeIniFile() = default;

// The object is marked read-only, so a later UpdateFile on it returns without writing.
TUnicodeIniFile TUnicodeIniFile::CreateForRead(const std::string& fileName) {
  TUnicodeIniFile ini(fileName, true);
  ini.Load();
  return ini;
}

// The file is loaded even when its entries are to be cleared, so one that exists but cannot be
// read throws here instead of being overwritten later.
TUnicodeIniFile TUnicodeIniFile::CreateForWrite(const std::string& fileName, bool clearEntries) {
  TUnicodeIniFile ini(fileName, false);
  ini.Load();
  if (clearEntries) ini.Clear();
  // Must follow Load, which sets encoding_ to what the file was found in. Whatever that was,
  // UpdateFile then writes UTF-16LE.
  ini.encoding_ = TTextEncoding::Utf16LE;
  if (!ini.ValueExists(kUnicodeSection, kEncodingKey)) {
    ini.WriteString(kUnicodeSection, kEncodingKey, kEncodingValue);
  }
  return ini;
}

void TUnicodeIniFile::Load() {
  // Without blocking: a FIFO or a device named as the settings file must
  // neither hang the program in open nor feed it without end.
  const int fd = ::open(fileName_.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    // A file that does not exist counts as an empty one; other failures to open it throw.
    if (errno == ENOENT) return;
    throw TIniReadError(fileName_, errno);
  }
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) throw TIniReadError(fileName_, errno);
  if (S_ISDIR(st.st_mode)) throw TIniReadError(fileName_, EISDIR);
  if (!S_ISREG(st.st_mode)) throw TIniReadError(fileName_, EINVAL, "it is not a file");
  const std::string tooLarge =
      "it is larger than " + std::to_string(kMaxIniFileSize >> 20) + " MiB";
  // Checked before the reserve below, so that a huge file is refused without asking for that much
  // memory.
  if (st.st_size > kMaxIniFileSize) throw TIniReadError(fileName_, EFBIG, tooLarge);
  std::string bytes;
  bytes.reserve(static_cast<size_t>(st.st_size));
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw TIniReadError(fileName_, errno);
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<size_t>(n));
    // The file may grow while it is read.
    if (static_cast<std::int64_t>(bytes.size()) > kMaxIniFileSize)
      throw TIniReadError(fileName_, EFBIG, tooLarge);
  }
  loadedSize_ = static_cast<std::int64_t>(bytes.size());
  loadedMode_ = st.st_mode & 07777;
  // DecodeText drops the byte-order mark, which would otherwise stand before the first "[" and
  // keep SetText from seeing that header.
  SetText(DecodeText(bytes, &encoding_));
}

void TUnicodeIniFile::SetText(std::string_view text) {
  Clear();
  Section* current = nullptr;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = Trim(text.substr(pos, end - pos));
    pos = end;
    // "\r\n" counts as one break, and a lone "\r" or "\n" as one too.
    if (pos < text.size() && text[pos] == '\r') ++pos;
    if (pos < text.size() && text[pos] == '\n') ++pos;

    // Blank lines and comments are not stored, so ToText does not write them back.
    if (line.empty() || line[0] == ';') continue;
    if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
      // A repeated section is kept (nothing is lost) but only the first is read.
      const std::string_view name = Trim(line.substr(1, line.size() - 2));
      sections_.push_back(std::make_unique<Section>());
      sections_.back()->name = std::string(name);
      sectionIndex_.try_emplace(Fold(name), sections_.size() - 1);
      // Sections are held by unique_ptr, so this pointer stays valid when sections_ grows.
      current = sections_.back().get();
      continue;
    }
    if (current == nullptr) continue;  // before the first section
    Line l;
    // Only the first "=" splits the line: "a=b=c" gives the key "a" and the value "b=c". A line
    // without one is kept as text with hasValue false, and ToText writes it back unchanged.
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) {
      l.key = std::string(line);
    } else {
      l.key = std::string(Trim(line.substr(0, eq)));
      l.value = std::string(Trim(line.substr(eq + 1)));
      l.hasValue = true;
      // Has to come before the push_back below: lines.size() is still the position the new line
      // will get.
      current->index.try_emplace(Fold(l.key), current->lines.size());
    }
    current->lines.push_back(std::move(l));
  }
}

// Goes through the list and not the index, so repeated sections and keys that lookups pass over
// are written too.
std::string TUnicodeIniFile::ToText() const {
  std::string out;
  for (const auto& section : sections_) {
    out += '[';
    out += section->name;
    out += "]\r\n";
    for (const Line& line : section->lines) {
      out += line.key;
      if (line.hasValue) {
        out += '=';
        out += line.value;
      }
      out += "\r\n";
    }
    out += "\r\n";
  }
  return out;
}

void TUnicodeIniFile::UpdateFile() {
  if (readOnly_) return;
  ReplaceFileContents(fileName_, EncodeText(ToText(), encoding_));
}

// --- lookups ---

TUnicodeIniFile::Section* TUnicodeIniFile::FindSection(std::string_view name) {
  const auto it = sectionIndex_.find(Fold(Trim(name)));
  return it == sectionIndex_.end() ? nullptr : sections_[it->second].get();
}

const TUnicodeIniFile::Section* TUnicodeIniFile::FindSection(std::string_view name) const {
  const auto it = sectionIndex_.find(Fold(Trim(name)));
  return it == sectionIndex_.end() ? nullptr : sections_[it->second].get();
}

TUnicodeIniFile::Section& TUnicodeIniFile::AddSection(std::string_view name) {
  // A section of that name in another case is reused and keeps the spelling it has.
  if (Section* s = FindSection(name)) return *s;
  sections_.push_back(std::make_unique<Section>());
  sections_.back()->name = OneLine(Trim(name));
  sectionIndex_.try_emplace(Fold(sections_.back()->name), sections_.size() - 1);
  return *sections_.back();
}

void TUnicodeIniFile::ReindexSections() {
  sectionIndex_.clear();
  for (size_t i = 0; i < sections_.size(); ++i)
    sectionIndex_.try_emplace(Fold(sections_[i]->name), i);
}

// Null means that the key is missing; "key=" gives a pointer to an empty string. The pointer holds
// only until the section's lines change.
const std::string* TUnicodeIniFile::FindValue(std::string_view section,
                                              std::string_view ident) const {
  const Section* s = FindSection(section);
  if (s == nullptr) return nullptr;
  const Line* l = s->Find(ident);
  return l == nullptr ? nullptr : &l->value;
}

std::string TUnicodeIniFile::ReadString(std::string_view section, std::string_view ident,
                                        std::string_view defaultValue) const {
  const std::string* v = FindValue(section, ident);
  return v != nullptr ? *v : std::string(defaultValue);
}

std::int32_t TUnicodeIniFile::ReadInteger(std::string_view section, std::string_view ident,
                                          std::int32_t defaultValue) const {
  const std::string* v = FindValue(section, ident);
  std::int64_t value;
  // `value` has no initial value, so it may be read only after ParseIniInteger has returned true.
  if (v == nullptr || !ParseIniInteger(*v, value, false)) return defaultValue;
  return static_cast<std::int32_t>(value);
}

std::int64_t TUnicodeIniFile::ReadInt64(std::string_view section, std::string_view ident,
                                        std::int64_t defaultValue) const {
  const std::string* v = FindValue(section, ident);
  std::int64_t value;
  if (v == nullptr || !ParseIniInteger(*v, value, true)) return defaultValue;
  return value;
}

bool TUnicodeIniFile::ReadBool(std::string_view section, std::string_view ident,
                               bool defaultValue) const {
  // A number other than 0 is true, so "2" and "-1" are as well. Text that is no number, such as
  // "yes", gives the default.
  return ReadInteger(section, ident, defaultValue ? 1 : 0) != 0;
}

void TUnicodeIniFile::WriteString(std::string_view section, std::string_view ident,
                                  std::string_view value) {
  Section& s = AddSection(section);
  // An existing key keeps its place in the section and takes the spelling of this call; its folded
  // form is the same, so the index needs no change.
  if (Line* l = s.Find(ident)) {
    l->key = OneLine(Trim(ident));
    l->value = OneLine(value);
    return;
  }
  Line l;
  l.key = OneLine(Trim(ident));
  l.value = OneLine(value);
  l.hasValue = true;
  s.index.try_emplace(Fold(l.key), s.lines.size());
  s.lines.push_back(std::move(l));
}

void TUnicodeIniFile::WriteInteger(std::string_view section, std::string_view ident,
                                   std::int32_t value) {
  WriteString(section, ident, std::to_string(value));
}

void TUnicodeIniFile::WriteInt64(std::string_view section, std::string_view ident,
                                 std::int64_t value) {
  WriteString(section, ident, std::to_string(value));
}

void TUnicodeIniFile::WriteBool(std::string_view section, std::string_view ident, bool value) {
  WriteString(section, ident, value ? "1" : "0");
}

void TUnicodeIniFile::WriteProgramInfo(std::string_view ident, std::string_view value) {
  WriteString(kUnicodeSection, ident, value);
}

bool TUnicodeIniFile::SectionExists(std::string_view section) const {
  return FindSection(section) != nullptr;
}

bool TUnicodeIniFile::ValueExists(std::string_view section, std::string_view ident) const {
  return FindValue(section, ident) != nullptr;
}

std::vector<std::string> TUnicodeIniFile::ReadSections() const {
  std::vector<std::string> names;
  for (const auto& s : sections_) names.push_back(s->name);
  return names;
}

std::vector<std::string> TUnicodeIniFile::ReadSection(std::string_view section) const {
  std::vector<std::string> keys;
  if (const Section* s = FindSection(section)) {
    for (const Line& l : s->lines) {
      if (l.hasValue) keys.push_back(l.key);
    }
  }
  return keys;
}

void TUnicodeIniFile::DeleteKey(std::string_view section, std::string_view ident) {
  Section* s = FindSection(section);
  if (s == nullptr) return;
  const std::string folded = Fold(Trim(ident));
  const auto before = s->lines.size();
  // Removes every line with this key, not just the indexed one. Otherwise the rebuild would bring
  // a later duplicate to light and the key would still exist with an old value.
  std::erase_if(s->lines, [&](const Line& l) { return l.hasValue && Fold(l.key) == folded; });
  if (s->lines.size() != before) s->Reindex();
}

void TUnicodeIniFile::EraseSection(std::string_view section) {
  const auto it = sectionIndex_.find(Fold(Trim(section)));
  if (it == sectionIndex_.end()) return;
  sections_.erase(sections_.begin() + static_cast<std::ptrdiff_t>(it->second));
  // The sections behind the erased one have moved down by one, so the stored positions no longer
  // fit. A further section of the same name, if there is one, is now the one found.
  ReindexSections();
}

// The section itself stays, with its name and its place in the file.
void TUnicodeIniFile::EraseSectionValues(std::string_view section) {
  if (Section* s = FindSection(section)) {
    s->lines.clear();
    s->index.clear();
  }
}

void TUnicodeIniFile::Clear() {
  sections_.clear();
  sectionIndex_.clear();
}

}  // namespace tessary

namespace tessary {

namespace {

// Closes and removes the temporary file on every way out that did not
// rename it.
class TempFile {
 public:
  TempFile(std::string path, int fd) : path_(std::move(path)), fd_(fd) {}
  ~TempFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  int fd() const { return fd_; }
  const std::string& path() const { return path_; }
  int Close() {
    const int rc = ::close(fd_);
    // Set even when close failed, so that the destructor does not close the number again; it may
    // belong to another file by then.
    fd_ = -1;
    return rc;
  }
  // To be called once the rename has succeeded. The empty path keeps the destructor from unlinking
  // a name that is no longer this object's.
  void Release() { path_.clear(); }

 private:
  std::string path_;
  int fd_;
};

// write may take fewer bytes than asked, so the loop goes on with the rest. On false, errno still
// holds the reason for the caller.
bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace

void ReplaceFileContents(const std::string& fileName, std::string_view data, unsigned mode) {
  IgnoreFileSizeSignal();
  // Writing through a link replaces the file it points to, not the link.
  std::string target = fileName;
  struct stat st {};
  if (::lstat(fileName.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    if (char* resolved = ::realpath(fileName.c_str(), nullptr)) {
      target = resolved;
      std::free(resolved);
    }
  }
  // Fills `st` anew, now for the target and no longer for a link; the owner check below relies on
  // that.
  const bool exists = ::stat(target.c_str(), &st) == 0;
  // The rename would replace a file that its mode protects from writing;
  // honour the protection as writing in place would.
  if (exists && ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0)
    throw TIniWriteError(fileName, errno);

  const size_t slash = target.rfind('/');
  const std::string dir =
      slash == std::string::npos ? "." : (slash == 0 ? "/" : target.substr(0, slash));
  const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  // The temporary file lies beside the target because rename does not work across file systems.
  // "/etc/a.ini" gives "/etc/.a.ini.XXXXXX", "a.ini" gives "./.a.ini.XXXXXX" and "/a.ini" gives
  // "/.a.ini.XXXXXX".
  std::string pattern = (dir == "/" ? "/." : dir + "/.") + base + ".XXXXXX";
  // mkostemp writes the chosen name into `pattern`, and creates the file for its owner alone;
  // wider access comes only with the fchmod below.
  const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) throw TIniWriteError(fileName, errno);
  TempFile temp(pattern, fd);

  auto fail = [&](int err) { throw TIniWriteError(fileName, err); };
  if (!WriteAll(temp.fd(), data)) fail(errno);
  if (exists) {
    // Keep the file's owner when root rewrites someone else's file; the mode
    // is set after it (a change of owner clears set-id bits).
    if (::geteuid() == 0 && (st.st_uid != ::geteuid() || st.st_gid != ::getegid()) &&
        ::fchown(temp.fd(), st.st_uid, st.st_gid) != 0) {
      fail(errno);
    }
  }
  if (::fchmod(temp.fd(), mode) != 0) fail(errno);
  // The data must be on disk before the rename. Otherwise a crash could leave the settings name on
  // an empty or partial file, with the old contents gone.
  if (::fsync(temp.fd()) != 0) fail(errno);
  // Some file systems report a failed write only at close, so this is checked while the old file
  // is still in place.
  if (temp.Close() != 0) fail(errno);
  // The name moves in one step: another program opening it gets the old contents or the new, never
  // a part.
  if (::rename(temp.path().c_str(), target.c_str()) != 0) fail(errno);
  temp.Release();

  // Make the rename itself durable; the new contents are already in place.
  const int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // Failures from here on are ignored: throwing would tell the caller that the old file still
  // stands.
  if (dirFd >= 0) {
    ::fsync(dirFd);
    ::close(dirFd);
  }
}

}  // namespace tessary

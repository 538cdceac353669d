/*
 * Keeps a small text file of remote files that an upload left incomplete, with an in-memory copy
 * of its entries. Find, Put and Remove first call Refresh, which parses the file again only when
 * its stamp has changed. The two changing methods take the file lock, refresh under it, edit the
 * entries and hand them to Write, which replaces the whole file. RemnantRecordText and
 * ParseRemnantRecord must stay in step, since each reads or writes the same six fields in the same
 * order.
 */
#include "settings/RemnantRecord.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <ctime>
#include <fstream>
#include <iomanip>
#include <sstream>

#include "environment/ErrorWords.h"
#include "environment/FileUtils.h"
#include "environment/ProgramPaths.h"
#include "settings/TaskMerge.h"
#include "settings/UnicodeIniFile.h"

namespace tessary {

namespace {

constexpr std::string_view kHeader =
    "# Cut-off copies the server would not delete: host, port, user, path, size, left at (UTC)\n";

// Keeps tabs and line breaks out of the fields, where they would be taken for separators: a tab in
// a path would make a seventh field, and the parser would drop the line. The backslash is doubled
// so that Unescaped can tell it from an escape.
std::string Escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string Unescaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A backslash at the very end has nothing to escape and is kept as it is.
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    switch (text[++i]) {
      case 't':
        out += '\t';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      // Covers the doubled backslash; an unknown escape yields its second character.
      default:
        out += text[i];
    }
  }
  return out;
}

// Gives an empty text when the time cannot be converted; ParseIsoTime rejects that, so such an
// entry is not read back. 0 gives "1970-01-01T00:00:00Z".
std::string IsoTime(std::int64_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  char text[32] = "";
  if (::gmtime_r(&t, &tm) != nullptr) std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return text;
}

std::optional<std::int64_t> ParseIsoTime(const std::string& text) {
  std::tm tm{};
  std::istringstream in(text);
  in >> std::get_time(&tm, "%Y-%m-%dT%H:%M:%SZ");
  if (in.fail()) return std::nullopt;
  // timegm takes the fields as UTC; mktime would shift them by the local time zone.
  return static_cast<std::int64_t>(::timegm(&tm));
}

template <typename T>
std::optional<T> Number(std::string_view text) {
  T value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole field must be used up: "21x" and an empty field are no numbers, nor is a value too
  // large for T.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string Lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

}  // namespace

bool SameRemnantKey(const TRemnantKey& a, const TRemnantKey& b) {
  return a.Port == b.Port && a.User == b.User && a.Path == b.Path && Lower(a.Host) == Lower(b.Host);
}

std::string RemnantRecordText(const std::vector<TRemnantEntry>& entries) {
  std::string text(kHeader);
  for (const TRemnantEntry& e : entries) {
    text += Escaped(e.Key.Host) + '\t' + std::to_string(e.Key.Port) + '\t' + Escaped(e.Key.User) +
            '\t' + Escaped(e.Key.Path) + '\t' + std::to_string(e.Size) + '\t' + IsoTime(e.LeftAt) +
            '\n';
  }
  return text;
}

std::vector<TRemnantEntry> ParseRemnantRecord(std::string_view text) {
  std::vector<TRemnantEntry> entries;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    start = end + 1;
    if (line.empty() || line.front() == '#') continue;
    std::vector<std::string_view> fields;
    std::size_t from = 0;
    for (std::size_t tab; (tab = line.find('\t', from)) != std::string_view::npos; from = tab + 1)
      fields.push_back(line.substr(from, tab - from));
    // The loop stops at the last tab, so the field behind it is added here: five tabs make six
    // fields.
    fields.push_back(line.substr(from));
    if (fields.size() != 6) continue;
    const auto port = Number<int>(fields[1]);
    const auto size = Number<std::int64_t>(fields[4]);
    const auto leftAt = ParseIsoTime(std::string(fields[5]));
    // The user may be empty, but without a host or path the entry names no file.
    if (!port || !size || !leftAt || fields[0].empty() || fields[3].empty()) continue;
    entries.push_back({{Unescaped(fields[0]), *port, Unescaped(fields[2]), Unescaped(fields[3])},
                       *size,
                       *leftAt});
  }
  return entries;
}

std::string TRemnantRecord::DefaultFileName() {
  const std::string state = GetStateFolder();
  return state.empty() ? std::string() : JoinPath(JoinPath(state, "tessary"), "remnants");
}

TRemnantRecord::TRemnantRecord(std::string fileName) : fileName_(std::move(fileName)) {}

void TRemnantRecord::Refresh() {
  if (fileName_.empty()) return;
  struct stat st {};
  // Stays all 0 when the file cannot be examined. That differs from an empty read_, which means
  // that nothing was read yet and forces a first read.
  TStamp stamp;
  if (::stat(fileName_.c_str(), &st) == 0)
    stamp = {st.st_dev, st.st_ino, st.st_size,
             static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
  if (read_ == stamp) return;
  // Noted before the file is read, so a change made during the reading shows as a new stamp next
  // time.
  read_ = stamp;
  entries_.clear();
  if (stamp == TStamp{}) return;
  std::ifstream in(fileName_, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  entries_ = ParseRemnantRecord(text.str());
}

std::optional<TRemnantEntry> TRemnantRecord::Find(const TRemnantKey& key) {
  Refresh();
  for (const TRemnantEntry& e : entries_) {
    if (SameRemnantKey(e.Key, key)) return e;
  }
  return std::nullopt;
}

// Only TIniWriteError becomes a message. After a failure entries_ still holds the change, until a
// Refresh sees a different file.
std::string TRemnantRecord::Write() {
  try {
    ReplaceFileContents(fileName_, RemnantRecordText(entries_));
  } catch (const TIniWriteError& e) {
    return e.what();
  }
  // Its own write is not another program's change.
  read_.reset();
  Refresh();
  return {};
}

std::string TRemnantRecord::Put(const TRemnantEntry& entry) {
  if (fileName_.empty()) return "no state folder is known";
  // The folder is private: the record names servers, users and files.
  if (const std::size_t slash = fileName_.rfind('/'); slash != std::string::npos && slash != 0) {
    if (const int error = MakePrivateFolders(fileName_.substr(0, slash)); error != 0)
      return fileName_ + " (" + SysErrorMessage(error) + ")";
  }
  // Taken after the folder was made, because the lock file lies in it, and before Refresh, so that
  // entries another program has just written are kept.
  const TSettingsFileLock lock(fileName_);
  Refresh();
  std::erase_if(entries_, [&](const TRemnantEntry& e) { return SameRemnantKey(e.Key, entry.Key); });
  entries_.push_back(entry);
  return Write();
}

std::string TRemnantRecord::Remove(const TRemnantKey& key) {
  // Looks without the lock first, so the usual case of no entry creates no lock file.
  if (!Find(key)) return {};
  const TSettingsFileLock lock(fileName_);
  // Another program may have removed the entry before the lock was obtained, hence the second
  // look.
  Refresh();
  if (std::erase_if(entries_, [&](const TRemnantEntry& e) { return SameRemnantKey(e.Key, key); }) ==
      0)
    return {};
  return Write();
}

}  // namespace tessary

#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "environment/DateTime.h"

// Local path, file and time helpers. Paths use "/" as delimiter. None of
// these functions throws: failures come back as empty texts, zero values,
// false or an errno value.

namespace tessary {

// Windows file time: 100-ns intervals since 1 January 1601 UTC.
using TFileTime = uint64_t;

// File attribute bits, with their Windows values.
inline constexpr uint32_t faReadOnly = 0x01;
inline constexpr uint32_t faHidden = 0x02;
inline constexpr uint32_t faDirectory = 0x10;
inline constexpr uint32_t faNormal = 0x80;
inline constexpr uint32_t faReparsePoint = 0x400;  // a symbolic link not followed

// Attributes, times (UTC) and size of a file system entry.
struct TFileAttributeData {
  uint32_t Attributes = 0;
  TFileTime CreationTime = 0;
  TFileTime LastAccessTime = 0;
  TFileTime LastWriteTime = 0;
  uint32_t FileSizeHigh = 0;
  uint32_t FileSizeLow = 0;
  int64_t Size() const {
    return static_cast<int64_t>((uint64_t{FileSizeHigh} << 32) | FileSizeLow);
  }
};

// ---- Path texts -------------------------------------------------------------

// Every "\" replaced by "/".
std::string ToForwardSlashes(std::string_view path);
// Appends "/" unless the path is empty or already ends with it.
std::string AddPathDelimiter(std::string_view path);
// Extension without the dot ("gz" for a.tar.gz); empty when the last "." is
// not in the last path component.
std::string GetExt(std::string_view fileName);
// directory + "/" + name; either part may be empty.
std::string JoinPath(std::string_view directory, std::string_view name);
// Adds the default extension when the name has no "."; an absolute name or
// an empty directory gives the name itself.
std::string MakeFileName(std::string_view defaultDir, std::string_view name,
                         std::string_view defaultExt);
// The directory above ("/a/b/" -> "/a", "/a" -> "/"); a path without "/"
// is returned without change.
std::string ParentDirectory(std::string_view directory);
bool IsFullPath(std::string_view path);
// False for "." and "..".
bool IsSubDirName(std::string_view name);
// $TMPDIR, else /tmp, with a trailing "/".
std::string GetTempFolder();
// Creates each missing folder of path, the new ones private to the user
// (mode 0700). 0, or the errno value of the level that failed (ENOTDIR
// when something other than a folder is in the way).
int MakePrivateFolders(const std::string& path);

// Opens a file to read it without blocking on a FIFO or a device, and only
// when what was opened is a regular file. Returns 0 with the descriptor
// (close-on-exec; its O_NONBLOCK, which a regular file ignores, stays set),
// its size and, when utcTime is given, its modification time (UTC); an errno
// value, or kNotARegularFile.
inline constexpr int kNotARegularFile = -1;
int OpenRegularFile(const std::string& path, int& fd, int64_t& size,
                    TDateTime* utcTime = nullptr);

// Makes a write beyond the file size limit (RLIMIT_FSIZE) fail with EFBIG
// instead of ending the program with SIGXFSZ; a handler the program set
// stays. Called by every writer of files the user keeps.
void IgnoreFileSizeSignal();

// Directory part (with its trailing "/") and file part of a task file entry
// or new name. Both "/" and "\" separate levels (entries written on Windows
// use "\"); the directory part comes back with "/".
std::string EntryDirPart(std::string_view entry);
std::string EntryFilePart(std::string_view entry);

// ---- Long paths (none needed here; kept for the shared call sites) ----------

std::string XlPath(std::string_view path);
// True for an existing entry that is not a directory. With followLinks a
// link whose target is missing counts as missing.
bool XlFileExists(const std::string& path, bool followLinks);
// Local last-write date-time, links not followed; the default when it
// cannot be read.
TDateTime XlFileAge(const std::string& path, TDateTime defaultValue);

// ---- File information ---------------------------------------------------------

// 0 on success, else the errno value (ENOENT = 2 for a missing file).
int GetFileInfo(const std::string& path, TFileAttributeData& data, bool followLinks);
// The final path a symbolic link leads to; false for anything else or a
// link that cannot be resolved.
bool GetLinkTarget(const std::string& path, std::string& target);
// Last-write time (links followed), 0 on failure.
TFileTime GetFileLastWriteUtc(const std::string& path);
// Size in bytes (links followed), 0 on failure.
int64_t GetFileSizeOf(const std::string& path);
// Local last-write date-time, 0 when the entry cannot be read.
TDateTime GetFileDateTime(const std::string& path, bool followLinks);
// The same for a name in an open directory (links followed): a run that
// compares thousands of files saves the walk along the whole path each time.
TDateTime GetFileDateTimeAt(int dirFd, const std::string& name);
// The last-write time as a UTC calendar time, 0 when it cannot be read.
// Comparisons use these: a local time is ambiguous in the hour that the
// clock repeats in autumn.
TDateTime GetFileUtcDateTime(const std::string& path, bool followLinks);
TDateTime GetFileUtcDateTimeAt(int dirFd, const std::string& name);

// ---- Local file search ----------------------------------------------------------

// Windows wildcard test: case-insensitive, "*" any run, "?" one character,
// a mask ending in ".*" also matches the name without extension (so "*.*"
// matches every name) and a mask ending in "." matches only names without
// extension.
bool MatchesSearchMask(std::string_view name, std::string_view mask);

// Regular files of one directory (hidden files and links to regular files
// included, directories excluded) whose names match the mask, in the order
// the file system lists them. Returns 0, or an errno value; ENOENT when
// nothing matches.
int FindLocalFiles(const std::string& directory, std::string_view mask,
                   std::vector<std::string>& names);

// ---- Time conversions -----------------------------------------------------------

// Calendar value of a file time, no zone change. On failure (beyond year
// 9999 or not a valid file time) the present local date-time and false.
bool FileTimeToDateTime(TFileTime fileTime, TDateTime& value);
// The inverse (no zone change), to the millisecond; 0 when the value lies
// before 1601 or cannot be decoded.
TFileTime DateTimeToFileTime(TDateTime value);
// (value - 25569) * 86400, rounded to the nearest integer, halves to even.
int64_t DateTimeToUnixTime(TDateTime value);
// Seconds since 1970 as a date-time value (no zone change).
TDateTime UnixTimeToDateTime(int64_t seconds);

// Between file times and points in time (time_t and nanoseconds, UTC). A
// point before 1601 gives 0.
TFileTime TimespecToFileTime(const struct timespec& time);
struct timespec FileTimeToTimespec(TFileTime fileTime);

}  // namespace tessary

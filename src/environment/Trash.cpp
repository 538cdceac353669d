/*
 * Renames an item into a trash on its own file system, after writing an info file that records its
 * original path and the time. MoveToTrash drives the steps: it checks the path, prepares the home
 * trash, switches to a trash at the file system's top when the devices differ, then tries numbered
 * names until one is free. A failure comes back as an errno in the result, and an info file
 * already made is unlinked first.
 */
#include "environment/Trash.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "environment/FileUtils.h"

namespace tessary {

namespace {

// A path directly below the root, such as /a, has its last slash at position 0 and yields / rather
// than an empty string, which ends the climb in TopOf.
std::string Parent(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos || slash == 0) return "/";
  return path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A trash folder with files/ and info/ below it, made when missing.
int PrepareTrash(const std::string& trash) {
  for (const char* sub : {"/files", "/info"}) {
    if (const int err = MakePrivateFolders(trash + sub); err != 0) return err;
  }
  return 0;
}

std::string HomeTrash() {
  const char* data = std::getenv("XDG_DATA_HOME");
  // Only an absolute value counts; a relative or empty one falls through to HOME, then to the
  // effective user's password entry.
  if (data != nullptr && data[0] == '/') return std::string(data) + "/Trash";
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] != '/') {
    const passwd* user = getpwuid(geteuid());
    home = user != nullptr ? user->pw_dir : "/";
  }
  std::string folder = home;
  if (folder.back() == '/') folder.pop_back();
  return folder + "/.local/share/Trash";
}

// The top folder of the file system that holds path: the highest folder
// above it on the same device.
std::string TopOf(const std::string& path, dev_t device) {
  std::string top = path;
  // With /mnt/usb on its own device, /mnt/usb/a climbs to /mnt/usb and stops, because /mnt is on
  // another device.
  while (top != "/") {
    const std::string up = Parent(top);
    struct stat st {};
    if (lstat(up.c_str(), &st) != 0 || st.st_dev != device) break;
    top = up;
  }
  return top;
}

// The trash of another file system's top folder (see the header).
std::string TopTrash(const std::string& top) {
  const std::string base = top == "/" ? std::string() : top;
  const std::string shared = base + "/.Trash";
  struct stat st {};
  // lstat does not follow a link, so S_ISDIR rejects one. If the user's own folder cannot be
  // prepared there, the name returned at the end is used instead, which MoveToTrash still has to
  // create.
  if (lstat(shared.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) != 0) {
    const std::string mine = shared + "/" + std::to_string(geteuid());
    if (PrepareTrash(mine) == 0) return mine;
  }
  return base + "/.Trash-" + std::to_string(geteuid());
}

bool Unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~' || c == '/';
}

}  // namespace

std::string TrashDeletionDate(std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
  return text;
}

std::string TrashPathEncoded(const std::string& path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char ch : path) {
    const auto c = static_cast<unsigned char>(ch);
    if (Unreserved(c)) {
      out += ch;
    } else {
      // Each byte is encoded by itself: a blank (0x20) becomes %20, and a two-byte UTF-8 character
      // becomes two such groups. Because c is unsigned, c >> 4 stays within 0..15.
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

TrashResult MoveToTrash(const std::string& given) {
  TrashResult result;
  // Trailing slashes must go before lstat, which would otherwise follow a link whose name ends in
  // a slash.
  std::string path = given;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  struct stat item {};
  if (path.empty() || path.front() != '/' || path == "/") {
    result.Error = EINVAL;
    return result;
  }
  if (lstat(path.c_str(), &item) != 0) {
    result.Error = errno;
    return result;
  }

  std::string trash = HomeTrash();
  if (const int err = PrepareTrash(trash); err != 0) {
    result.Error = err;
    return result;
  }
  // The link's own device decides, not that of what it points to.
  struct stat parent {};
  if (lstat(Parent(path).c_str(), &parent) != 0) {
    result.Error = errno;
    return result;
  }
  struct stat home {};
  bool topTrash = false;
  std::string top;
  // rename cannot cross file systems, so a differing device needs a trash on the item's side.
  if (stat(trash.c_str(), &home) == 0 && home.st_dev != parent.st_dev) {
    top = TopOf(Parent(path), parent.st_dev);
    trash = TopTrash(top);
    if (const int err = PrepareTrash(trash); err != 0) {
      result.Error = err;
      return result;
    }
    topTrash = true;
  }

  // Paths below a file system's top are stored relative to it there.
  std::string stored = path;
  // With top /mnt/usb, /mnt/usb/docs/a.txt is stored as docs/a.txt; the extra 1 skips the slash.
  if (topTrash && top != "/" && path.compare(0, top.size() + 1, top + "/") == 0)
    stored = path.substr(top.size() + 1);
  else if (topTrash && top == "/")
    stored = path.substr(1);
  const std::string info = "[Trash Info]\nPath=" + TrashPathEncoded(stored) +
                           "\nDeletionDate=" + TrashDeletionDate(std::time(nullptr)) + "\n";

  // The .trashinfo file is made first, exclusively: it reserves the name.
  const std::string base = BaseName(path);
  // A taken name moves on to the next number: a.txt, a.txt.2, up to a.txt.9999, after which EEXIST
  // is reported.
  for (int n = 1; n < 10000; ++n) {
    const std::string name = n == 1 ? base : base + "." + std::to_string(n);
    const std::string infoPath = trash + "/info/" + name + ".trashinfo";
    const int fd =
        open(infoPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      result.Error = errno;
      return result;
    }
    const bool written = write(fd, info.data(), info.size()) == static_cast<ssize_t>(info.size());
    const int writeError = written ? 0 : (errno != 0 ? errno : EIO);
    if (close(fd) != 0 || !written) {
      unlink(infoPath.c_str());
      result.Error = writeError != 0 ? writeError : EIO;
      return result;
    }
    const std::string target = trash + "/files/" + name;
    struct stat taken {};
    // rename would silently replace an existing file, so the target is tested first and the
    // reserved name given back.
    if (lstat(target.c_str(), &taken) == 0) {  // a stray entry without info
      unlink(infoPath.c_str());
      continue;
    }
    if (rename(path.c_str(), target.c_str()) != 0) {
      result.Error = errno;
      unlink(infoPath.c_str());
      return result;
    }
    result.TrashFolder = trash;
    result.Name = name;
    return result;
  }
  result.Error = EEXIST;
  return result;
}

}  // namespace tessary

#pragma once

// Moving files and folders to the desktop's trash in the freedesktop.org
// layout that file managers share, so that they list them and can put them
// back:
//   - the home trash $XDG_DATA_HOME/Trash (else ~/.local/share/Trash) for
//     anything on the same file system, created when missing;
//   - on another file system the trash at its top: $top/.Trash/$uid when the
//     administrator set up a shared $top/.Trash (sticky, no link), else
//     $top/.Trash-$uid, created when missing.
// Each entry is files/<name> with info/<name>.trashinfo holding its original
// path and the time of deletion. A symbolic link is moved as the link.

#include <ctime>
#include <string>

namespace tessary {

struct TrashResult {
  int Error = 0;            // 0, or the errno of what failed
  std::string TrashFolder;  // the trash used (its files/ and info/ are below it)
  std::string Name;         // the entry's name in files/
};

// Moves path (absolute; a trailing slash is ignored) into the trash.
TrashResult MoveToTrash(const std::string& path);

// "YYYY-MM-DDThh:mm:ss" in local time, as a .trashinfo file's DeletionDate.
std::string TrashDeletionDate(std::time_t when);

// A path as the Path key of a .trashinfo file writes it: bytes outside the
// unreserved set and "/" percent-encoded.
std::string TrashPathEncoded(const std::string& path);

}  // namespace tessary

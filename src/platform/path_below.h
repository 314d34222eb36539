// A path looked up below a root folder on folders held open, never leaving the root.
#pragma once

#include "platform/file.h"

#include <cstdio>
#include <string>

namespace platform {

// A file or folder looked up below a root folder without ever leaving it, whatever links the
// tree holds or are swapped in meanwhile. Each component is looked up in the folder found before
// it, never following a link; a link met on the way is read and its target looked up the same
// way: a relative one from the folder that holds the link, an absolute one only when it names a
// place inside the root's real path. ".." never climbs above the root. What was found is held:
// a folder itself, anything else as its name in the held folder that holds it. Every operation
// below reaches it through what is held, never by a path again (and needs no /proc): a link put
// at the name since is not followed (ELOOP), and a folder on the way swapped for a link changes
// nothing, since the folders are held. Move-only; lets go of what it holds on destruction.
class PathBelow {
 public:
  enum class Result {
    Found,        // the whole path exists
    LastMissing,  // all but the last component exists: a new file or folder may be made there
    Missing,      // a folder on the way does not exist (or is not a folder)
    LeavesRoot,   // a link leads out of the root (or to nowhere outside it)
    Failed,       // the root cannot be opened, too many links, or another error (errno; EAGAIN when
                  // a name on the way was replaced again and again while it was looked at)
  };
  PathBelow() = default;
  ~PathBelow();
  PathBelow(PathBelow&& other) noexcept;
  PathBelow& operator=(PathBelow&& other) noexcept;
  PathBelow(const PathBelow&) = delete;
  PathBelow& operator=(const PathBelow&) = delete;

  // `relative` ("/"-separated; empty for the root itself) below the folder `root`. With
  // `makeFolders` missing folders on the way are made (the last component never is). With
  // `parentOnly` the last component is not looked up at all: the result is LastMissing with
  // the folder that holds it, so a new file can be put in its place by name (a rename
  // replaces a link there instead of following it).
  Result Resolve(const std::string& root, const std::string& relative, bool makeFolders = false,
                 bool parentOnly = false);
  // The same below a folder another lookup found and holds (Found, a folder; it may be this
  // object): the held folder is the root, nothing above it is reached, whatever is renamed
  // or linked in place of its path meanwhile.
  Result ResolveIn(const PathBelow& folder, const std::string& relative, bool makeFolders = false,
                   bool parentOnly = false);
  Result result() const { return m_result; }
  // Found or LastMissing: something is held.
  bool Holds() const { return m_folderFd >= 0; }
  // Found: whether what was found is a folder.
  bool IsFolder() const { return m_folderFd >= 0 && m_entry.empty(); }
  // The name of the last component as it stands in its folder (a link's own name when the
  // target was reached through it).
  const std::string& LastName() const { return m_lastName; }
  // The path as the lookup walked it: the root, "/" and the names met (a link's target in
  // place of the link). For messages only: never opened.
  const std::string& ShownPath() const { return m_shownPath; }

  // What was found, or (LastMissing) the name left for a new entry: opened as a plain file,
  // never through a link at the name. Found folders fail with EISDIR.
  bool Open(const OpenOptions& options, File* file) const;
  // The same as a stream with the modes of fopen ("r", "w", "a", "+", "b", "x").
  FILE* OpenStream(const char* mode) const;
  // The status of what is held (a link at the name is not followed).
  bool Stat(FileInfo* info) const;
  // Found folders: opened for listing.
  bool OpenFolder(FolderHandle* folder) const;
  // LastMissing: makes the folder of the name (a folder there already counts).
  bool MakeFolder() const;
  // Removes the name held (a file, a link, a pipe: never a folder).
  bool Remove() const;

  // The held folder and the entry's name in it (empty when the folder itself was found), for
  // the calls of this layer that work on a folder descriptor.
  int FolderDescriptor() const { return m_folderFd; }
  const std::string& EntryName() const { return m_entry; }

 private:
  Result Walk(int rootFd, const std::string& rootPath, const std::string& shownRoot, const std::string& relative,
              bool makeFolders, bool parentOnly);
  void Release();

  Result m_result = Result::Failed;
  int m_folderFd = -1;   // the folder found, or the folder holding the entry
  std::string m_entry;   // the entry's name in m_folderFd; empty for the folder itself
  std::string m_lastName;
  std::string m_shownPath;
  std::string m_rootPath;  // the root as a path, for links with absolute targets
};

}  // namespace platform

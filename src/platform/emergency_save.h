// Bytes that must outlive the process (the XAP editor's text that is not saved), kept ready to be
// written at any moment: by the program's threads, and by a quit signal's handler, which may
// interrupt any thread anywhere and so may not allocate, lock or format. Everything the write
// needs (the bytes, the folders held open, the names to try, the lines to say) is made ready
// beforehand by the thread that owns the bytes, each time they change; the write itself uses
// only system calls that are safe in a signal handler (openat, write, fsync, renameat, linkat,
// unlinkat, mkdirat, close; fstat, stat and readlink to check what its line says).
//
// There is one emergency save at a time. Writers agree among themselves: one writes while the
// others wait for it (for as long as each is willing to), and bytes written once are not written
// again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

// One place the bytes may go: a folder and the names to try in it, in order. The bytes go to a
// temporary file there first ("." + the first name + ".qor-tmp-" + the process id + "-" + 8
// hexadecimal digits, the form the program's other replacements use), which then takes the
// first name nothing stands at: nothing is ever replaced (a folder, a file, a link planted at a
// name is passed over), but for the first name when `replaceFirst` is set (a file this run
// wrote there before).
class EmergencyPlace {
 public:
  EmergencyPlace() = default;
  ~EmergencyPlace();
  EmergencyPlace(EmergencyPlace&& other) noexcept;
  EmergencyPlace& operator=(EmergencyPlace&& other) noexcept;
  EmergencyPlace(const EmergencyPlace&) = delete;
  EmergencyPlace& operator=(const EmergencyPlace&) = delete;

  // The folder held by `folderFd` (a copy of the descriptor is kept; the caller keeps its own).
  bool HoldFolder(int folderFd);
  // The folder at `path` (an absolute path of the user's own: links are followed); when it does
  // not exist yet, the nearest folder above it that does, and the folders below that are made
  // (mode 0700) only when the bytes are written here.
  bool HoldPath(const std::string& path);
  // Unusable, for the reason `error` (an errno value): lines name the folder and the reason.
  void SetUnusable(int error) { m_error = error; }

  std::string folder;              // as lines show it, ending in "/"
  std::vector<std::string> names;  // plain names, tried in order
  bool replaceFirst = false;
  std::string keptNote;            // said in brackets after the file written here
  // Said in its place when the folder was moved or replaced since it was held, so that the path
  // it was held by leads elsewhere now (a sync tool's or a user's `mv`): what keptNote says of
  // that path (that the file is found there again) no longer holds.
  std::string movedNote;

 private:
  friend struct EmergencyWriter;
  int m_fd = -1;                   // the folder, or the nearest one above it that exists
  std::vector<std::string> m_make; // the folders still to make below m_fd, each in the one before
  int m_error = 0;                 // why the folder could not be held
};

struct EmergencySave {
  std::string bytes;
  std::vector<EmergencyPlace> places;  // tried in order
  // The lines begin with it: "[XAP Editor] The text of FILE was not saved".
  std::string subject;
};

// Makes `save` the one EmergencySaveNow writes, in place of the one before (whose folders are let
// go once no writer reads it any more); null withdraws it: there is nothing to keep. Not for a
// signal handler.
void PrepareEmergencySave(std::unique_ptr<EmergencySave> save);

struct EmergencyResult {
  enum class Outcome {
    Nothing,     // nothing is prepared (or it was prepared by another process: a forked copy)
    KeptBefore,  // these bytes were written already
    Kept,        // written now, to `path`
    Lost,        // no place took them
  };
  Outcome outcome = Outcome::Nothing;
  int place = -1;  // Kept: the index of the place that took them
  // Kept: the file written, as the place's folder and the name taken, checked after the write to
  // lead to it (the same device and inode). When it does not (`moved`: the folder held was moved
  // or replaced since), the path that leads to it now, found from the folder held, or empty
  // where that cannot be told.
  char path[4096] = {};
  bool moved = false;
  // Kept and Lost: the line to say, ending in a newline: "SUBJECT: kept in PATH (NOTE)", with the
  // reasons the places before it refused; with the folder moved, "SUBJECT: kept in PATH (the
  // folder that was at FOLDER was moved or replaced while the program ran; MOVED NOTE)", or
  // where it went cannot be told, "SUBJECT: kept as NAME in the folder that was at FOLDER (moved
  // or replaced while the program ran, to where cannot be told; MOVED NOTE)"; or "SUBJECT and
  // cannot be kept anywhere: N bytes are lost (FOLDER: REASON; ...)". KeptBefore: the line of
  // that keeping while nobody has said it yet (see EmergencyLineSaid). Empty otherwise.
  char line[8192] = {};
};

// Writes the prepared bytes to the first place that takes them, unless nothing is prepared or
// these bytes are written already. While another thread writes them this one waits up to
// `waitSeconds` for it to end (after that, or when the writer is the very thread this runs on,
// interrupted by a signal, it writes them itself). Safe in a signal handler.
void EmergencySaveNow(double waitSeconds, EmergencyResult* result);

// Whoever says a result's line calls this once it is said: a later EmergencySaveNow that finds
// the bytes kept then hands out the line no more. Until then each one does, so that a writer
// ended before it said its line (a quit signal ends the process) is not left unsaid. Safe in a
// signal handler.
void EmergencyLineSaid();

// Where the program keeps what it cannot keep beside its own files, in the order to try: the XDG
// state folder ($XDG_STATE_HOME, else ~/.local/state) and cache folder ($XDG_CACHE_HOME, else
// ~/.cache), each with the folder `application` in it, then the home folder itself. Variables
// that are not absolute paths are passed over, as the XDG rules ask.
std::vector<std::string> UserKeepingFolders(const std::string& application);

}  // namespace platform

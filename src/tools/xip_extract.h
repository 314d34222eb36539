// Unpacking XIP archives into folders of plain files, for development mode: an archive
// "Q/Xips/music.xip" becomes the folder "Q/Xips/music" beside it, holding
// - every entry that is not a mesh part (scene files, textures, other raw entries) under its own
//   name, its bytes unchanged;
// - one mesh file (".xm") per mesh buffer, at most 10 per archive, made of the buffer's index and
//   vertex data (named after the first named mesh reference that uses the buffer, else
//   "mesh_<n>.xm");
// - one ".meta" text per mesh reference saying which buffer, first index and triangle count it
//   names (nothing reads these; they document the references).
//
// Entry names come from the archive and become paths, so each is confined to the extraction
// folder: "\" and "/" separate folders, and a name that is absolute, has a drive or any other
// colon, an empty, "." or ".." component, or a control character is skipped with a trace line.
// The folder's own name (the archive's name without its extension) is held to the same rule.
// An entry named like the record of the folder (kXipExtractRecordName) is skipped the same way:
// that name is never an archive's.
// A symbolic link already in the folder is written through only when it leads to a place inside
// the folder; an entry whose way passes a link leading out is skipped the same way. An
// extraction folder that is itself a link must lead to a folder inside the archives' folder (not to
// that folder itself).
// Every file is reached through folders held open from the extraction folder down, never by its
// path again: a folder swapped for a link while an archive is unpacked leads nowhere else.
// Every file is written whole under a temporary name and renamed into place, so only regular
// files are ever written: a pipe, device or folder standing where an entry goes fails that entry
// ("[Extract] Cannot write <path>: not a regular file") and with it the archive.
//
// The archive is read with its own bounded view of the records: every count, offset and size is
// checked against the file, so a truncated or lying archive is reported, never read past; a
// header whose data start lies further in than its 16-bit record counts allow is refused before
// its tables are read.
// Extraction overwrites files of the same names and never deletes anything, with one exception
// kept for the user: a file changed since an extraction wrote it is not replaced. Each folder
// keeps a record of what extraction wrote there (kXipExtractRecordName: a content hash per
// file); a file whose bytes are neither the recorded ones nor the archive's is kept, with the
// line "[Extract] Kept <path>: changed since it was extracted (delete it to take the archive's
// copy)", and counted. A file no extraction recorded (made before the record existed, or by
// hand) is kept the same way when it differs from the archive's copy.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// At most this many mesh buffers of an archive become mesh files.
constexpr int kExtractMaxMeshBuffers = 10;
// The record of what extraction wrote into a folder.
constexpr const char kXipExtractRecordName[] = ".extracted";

// What one archive's extraction did.
struct XipExtractReport {
  int rawFiles = 0;     // entries written under their names
  int meshFiles = 0;    // mesh files written
  int metaFiles = 0;    // ".meta" texts written
  int skippedNames = 0;  // entry names that would leave the folder
  int failedWrites = 0;  // files that could not be written
  int keptFiles = 0;     // files kept because they changed since they were extracted
  // Why the archive could not be extracted completely (empty when everything was written).
  std::string error;
  bool Complete() const { return error.empty(); }
};

// The confined relative path ("/" separators) for an entry name, or false when the name would
// leave the extraction folder or cannot be a file name (see above).
bool ConfineEntryName(const std::string& name, std::string* relative);
// The extraction folder for an archive path: beside the archive, named like it without the
// text from its last "." (the whole name when it has none). False when that name would not
// stay a folder of its own inside the archive's folder ("", ".", "..", separators, colons or
// control characters).
bool ExtractionFolderFor(const std::string& archivePath, std::string* folder);
// The mesh file name for a mesh reference's name: kept when it ends in ".xm" (any case), else
// its extension (from the last "." after the last separator) replaced by ".xm".
std::string MeshFileNameFor(const std::string& referenceName);
// The ".meta" text of a mesh reference.
std::string MeshReferenceMeta(unsigned meshBuffer, unsigned firstIndex, unsigned primitiveCount);

// Unpacks one archive (a host path) into `outputFolder` (made with its parents). Returns the
// number of raw files written plus the number of mesh files, or -1 when the archive cannot be
// opened or is not an XIP archive. The report (when given) says what happened; an archive that
// was unpacked only in part has its reason there.
int Preloader_ExtractXIP(const std::string& archivePath, const std::string& outputFolder,
                         XipExtractReport* report = nullptr);

// Unpacking every "*.xip" of a folder, one archive a step, so a window can show its progress.
class XipFolderExtraction {
 public:
  // Lists the folder's archives (regular files named "*.xip", any case, in name order). False,
  // with the status "Cannot open: <folder>", when the folder cannot be listed.
  bool Start(const std::string& folder);
  bool Done() const { return m_next >= m_archives.size(); }
  // Unpacks the next archive into its folder beside it.
  void Step();
  // "Extracting <name>... (<n>/<total>)" before each archive, the summary when done:
  // "Extracted <n> XIP file(s)", with ", kept <k> file(s) changed since they were extracted"
  // when files were kept and ", <k> failed (<name>: <reason>)" naming the first failure.
  const std::string& Status() const { return m_status; }
  int Total() const { return static_cast<int>(m_archives.size()); }
  int Handled() const { return static_cast<int>(m_next); }
  int Extracted() const { return m_extracted; }
  int Failed() const { return m_failed; }
  int Kept() const { return m_kept; }

 private:
  void SetProgressStatus();
  void SetSummaryStatus();

  std::string m_folder;
  std::vector<std::string> m_archives;  // file names in the folder
  size_t m_next = 0;
  int m_extracted = 0;
  int m_failed = 0;
  int m_kept = 0;
  std::string m_firstFailure;  // "<name>: <reason>"
  std::string m_status;
};

// Unpacks every "*.xip" of a host folder into folders beside them; the status (cut to
// `statusSize`) as above. Returns the number of archives handled, or -1 when the folder cannot
// be listed.
int Preloader_ExtractAllXIPs(const std::string& folder, char* status, size_t statusSize);

// Whether the extracted start-up class "xboxfs/Q/Xips/default/default.xap"
// (host::ExtractedStartupClassPath) exists as a regular file: development mode loads it.
bool Preloader_HasExtractedXIPs();

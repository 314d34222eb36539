/*
 * Builds the dashboard's soundtrack list from a music folder. Each visible subfolder that stays
 * inside the content tree becomes a soundtrack of the song files directly in it, sorted by name,
 * capped at 1000 songs and given probed durations. The finished list is then sorted by folder
 * name. The getters address soundtracks by index and songs by soundtrack index plus song index;
 * song IDs encode both. Every scan or clear replaces the one module-level list, so any name or
 * path pointer handed out earlier is valid only until then.
 */
#include "host/soundtracks.h"

#include "base/debug.h"
#include "content/xboxfs.h"
#include "host/audio_sdl.h"
#include "platform/file.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <string>
#include <vector>

struct Song {
  std::string name;
  // The file's full path: the music folder, the soundtrack folder and the file name joined with
  // '/'.
  std::string path;
  int duration = 0;  // whole seconds, 0 when unknown
};

namespace {

struct Soundtrack {
  // Given in directory-listing order before the list is sorted, so an ID is not the soundtrack's
  // index; DashMusic_GetSoundtrackIndexFromID maps it back.
  int id = 0;
  std::string name;
  std::vector<Song> songs;
};

std::vector<Soundtrack> s_soundtracks;
// The one buffer DashMusic_FormatTime returns, so each call overwrites the text of the previous
// one.
char s_fmtBuf[32];

constexpr size_t kMaxSongsPerSoundtrack = 1000;

const char* const kSongExtensions[] = {"wav", "mp3", "ogg", "flac", "wma", "m4a", "aac"};

bool IsSongFile(const std::string& name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos) return false;
  // At most seven characters after the last dot are compared, so "Track.MP3" matches while
  // "a.mp3x" does not.
  std::string ext = name.substr(dot + 1, 7);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const char* known : kSongExtensions)
    if (ext == known) return true;
  return false;
}

// Null for any index outside the current list, which is every index after a clear.
const Soundtrack* At(int stIndex) {
  if (stIndex < 0 || stIndex >= static_cast<int>(s_soundtracks.size())) return nullptr;
  return &s_soundtracks[stIndex];
}

const Song* SongAt(int stIndex, int songIndex) {
  const Soundtrack* st = At(stIndex);
  if (!st || songIndex < 0 || songIndex >= static_cast<int>(st->songs.size())) return nullptr;
  return &st->songs[songIndex];
}

// The music folders are scanned on the host side, not through the virtual drive, so they are
// held to its confinement here: a soundtrack folder or a song that is a symbolic link leading
// out of the content tree is left out, never listed, probed or played.
bool StaysInContent(const std::string& path) {
  if (XboxFS_StaysInRoot(path)) return true;
  Trace("[Audio] Skipping '%s': a symbolic link leads out of %s\n", path.c_str(), XboxFS_GetRoot().c_str());
  return false;
}

}  // namespace

void DashMusic_Clear() { s_soundtracks.clear(); }

int DashMusic_Scan(const char* musicRoot) {
  s_soundtracks.clear();
  if (!musicRoot) return 0;
  std::vector<std::string> entries;
  if (!StaysInContent(musicRoot)) return 0;
  if (!platform::ListDirectory(musicRoot, &entries)) {
    Trace("[Audio] Music directory '%s' not found (this is OK if no music installed)\n", musicRoot);
    return 0;
  }
  int nextId = 1;
  for (const std::string& entry : entries) {
    // Hidden entries and the "." and ".." entries are skipped.
    if (entry.empty() || entry[0] == '.') continue;
    const std::string folder = std::string(musicRoot) + "/" + entry;
    if (!platform::IsDirectory(folder) || !StaysInContent(folder)) continue;
    Soundtrack st;
    // The ID is taken before songs are counted, so a folder later dropped for having no songs
    // still uses up a number.
    st.id = nextId++;
    st.name = entry;
    std::vector<std::string> files;
    // The result is not checked: an unreadable folder lists no files and is dropped below as
    // empty.
    platform::ListDirectory(folder, &files);
    for (const std::string& file : files) {
      if (file.empty() || file[0] == '.' || !IsSongFile(file)) continue;
      Song song;
      // The name is the file name without its last extension; IsSongFile guarantees a dot exists.
      song.name = file.substr(0, file.rfind('.'));
      song.path = folder + "/" + file;
      if (platform::IsDirectory(song.path) || !StaysInContent(song.path)) continue;
      st.songs.push_back(std::move(song));
    }
    if (st.songs.empty()) continue;
    std::stable_sort(st.songs.begin(), st.songs.end(), [](const Song& a, const Song& b) { return a.name < b.name; });
    // A song's ID is soundtrack ID x 1000 + its index: a 1001st song would carry the ID of the
    // next soundtrack's first.
    if (st.songs.size() > kMaxSongsPerSoundtrack) {
      Trace("[Audio] Soundtrack '%s' holds %zu songs; only the first %zu are listed\n", st.name.c_str(),
            st.songs.size(), kMaxSongsPerSoundtrack);
      st.songs.resize(kMaxSongsPerSoundtrack);
    }
    for (Song& song : st.songs) {
      const double duration = DashAudio_ProbeMusicDuration(song.path.c_str());
      if (duration > 0) {
        // A lying header (a rate of 1 Hz, a data size of 4 GiB) can claim more seconds than
        // an int holds.
        song.duration = duration + 0.5 < INT_MAX ? static_cast<int>(duration + 0.5) : INT_MAX;
      } else if (duration < 0) {
        // Listed all the same (the player shows it); playing it fails with its own line.
        Trace("[Audio] Song '%s' cannot be read here; listed with duration 0\n", song.path.c_str());
      }
    }
    s_soundtracks.push_back(std::move(st));
  }
  // Stable, byte-wise by folder name; the IDs keep their listing order.
  std::stable_sort(s_soundtracks.begin(), s_soundtracks.end(),
                   [](const Soundtrack& a, const Soundtrack& b) { return a.name < b.name; });
  if (!s_soundtracks.empty()) Trace("[Audio] %zu soundtracks loaded\n", s_soundtracks.size());
  return static_cast<int>(s_soundtracks.size());
}

int DashMusic_GetSoundtrackCount() { return static_cast<int>(s_soundtracks.size()); }

int DashMusic_GetSoundtrackID(int index) {
  const Soundtrack* st = At(index);
  return st ? st->id : -1;
}

int DashMusic_GetSoundtrackIndexFromID(int id) {
  for (size_t i = 0; i < s_soundtracks.size(); ++i)
    if (s_soundtracks[i].id == id) return static_cast<int>(i);
  return -1;
}

const char* DashMusic_GetSoundtrackName(int stIndex) {
  const Soundtrack* st = At(stIndex);
  return st ? st->name.c_str() : "";
}

int DashMusic_GetSongCount(int stIndex) {
  const Soundtrack* st = At(stIndex);
  return st ? static_cast<int>(st->songs.size()) : 0;
}

int DashMusic_GetSongID(int stIndex, int songIndex) {
  if (!SongAt(stIndex, songIndex)) return -1;
  // For example, soundtrack ID 3 and song index 7 give 3007.
  return s_soundtracks[stIndex].id * 1000 + songIndex;
}

const char* DashMusic_GetSongName(int stIndex, int songIndex) {
  const Song* song = SongAt(stIndex, songIndex);
  return song ? song->name.c_str() : "";
}

const char* DashMusic_GetSongPath(int stIndex, int songIndex) {
  const Song* song = SongAt(stIndex, songIndex);
  return song ? song->path.c_str() : "";
}

int DashMusic_GetSongDuration(int stIndex, int songIndex) {
  const Song* song = SongAt(stIndex, songIndex);
  return song ? song->duration : 0;
}

const char* DashMusic_GetSongPathByID(int songID) {
  // Splits the ID back into its parts: 3007 gives soundtrack ID 3 and song index 7. A negative ID
  // yields a negative index, which SongAt rejects.
  const Song* song = SongAt(DashMusic_GetSoundtrackIndexFromID(songID / 1000), songID % 1000);
  return song && !song->path.empty() ? song->path.c_str() : nullptr;
}

const char* DashMusic_FormatTime(int totalSeconds) {
  if (totalSeconds < 0) totalSeconds = 0;
  // Minutes are not wrapped into hours: 125 gives "2:05" and 3725 gives "62:05".
  std::snprintf(s_fmtBuf, sizeof(s_fmtBuf), "%d:%02d", totalSeconds / 60, totalSeconds % 60);
  return s_fmtBuf;
}

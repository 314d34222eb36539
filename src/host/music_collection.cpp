/*
 * Binds the MusicCollection node to the script runtime and answers its queries from the DashMusic
 * soundtrack functions. The property table exposes copyProgress and error as plain stored fields.
 * The function table maps each script name to a member and its signature, including the write
 * methods, whose bodies in the header are empty. Text results come back as newly allocated
 * CStrObject values built from the DashMusic text. Soundtrack and song indexes pass through
 * unchanged, so DashMusic decides what an out-of-range index returns.
 */
#include "host/music_collection.h"

#include "host/soundtracks.h"
#include "script/string_object.h"

#include <climits>
#include <cstdint>

// The header row chains to CCorvaneNode's table, so the base node's properties stay visible beside
// these two; the quoted names are the ones scripts use.
const PRD CMusicCollection::m_rgprd[] = {
    PRD_HEADER(CCorvaneNode::m_rgprd, "MusicCollection"),
    PRD_ENTRY(CMusicCollection, m_copyProgress, pt_number, "copyProgress"),
    PRD_ENTRY(CMusicCollection, m_error, pt_integer, "error"),
    PRD_END,
};

// Each signature tag has to match the member's parameters and result: sig_str_int_int, for
// example, is a string result from two ints, as in GetSoundtrackSongName(index, song).
const FND CMusicCollection::c_rgfnd[] = {
    FND_ENTRY(CMusicCollection, GetSoundtrackCount, sig_int, "GetSoundtrackCount"),
    FND_ENTRY(CMusicCollection, GetSoundtrackID, sig_int_int, "GetSoundtrackID"),
    FND_ENTRY(CMusicCollection, GetSoundtrackIndexFromID, sig_int_int, "GetSoundtrackIndexFromID"),
    FND_ENTRY(CMusicCollection, GetSoundtrackName, sig_str_int, "GetSoundtrackName"),
    FND_ENTRY(CMusicCollection, FormatSoundtrackTime, sig_str_int, "FormatSoundtrackTime"),
    FND_ENTRY(CMusicCollection, GetSoundtrackSongCount, sig_int_int, "GetSoundtrackSongCount"),
    FND_ENTRY(CMusicCollection, GetSoundtrackSongID, sig_int_int_int, "GetSoundtrackSongID"),
    FND_ENTRY(CMusicCollection, GetSoundtrackSongName, sig_str_int_int, "GetSoundtrackSongName"),
    FND_ENTRY(CMusicCollection, FormatSoundtrackSongTime, sig_str_int_int, "FormatSoundtrackSongTime"),
    FND_ENTRY(CMusicCollection, AddSoundtrack, sig_void_int, "AddSoundtrack"),
    FND_ENTRY(CMusicCollection, DeleteSoundtrack, sig_void_int, "DeleteSoundtrack"),
    FND_ENTRY(CMusicCollection, ClearCopyList, sig_void, "ClearCopyList"),
    FND_ENTRY(CMusicCollection, AddSongToCopyList, sig_void_int_int, "AddSongToCopyList"),
    FND_ENTRY(CMusicCollection, StartCopy, sig_void, "StartCopy"),
    FND_ENTRY(CMusicCollection, SetSongName, sig_void_int_int_sz, "SetSongName"),
    FND_ENTRY(CMusicCollection, SetSoundtrackName, sig_void_int_sz, "SetSoundtrackName"),
    FND_ENTRY(CMusicCollection, MoveSongUp, sig_void_int_int, "MoveSongUp"),
    FND_ENTRY(CMusicCollection, MoveSongDown, sig_void_int_int, "MoveSongDown"),
    FND_ENTRY(CMusicCollection, DeleteSong, sig_void_int_int, "DeleteSong"),
    FND_ENTRY(CMusicCollection, CreateSoundtrackName, sig_str, "CreateSoundtrackName"),
    FND_ENTRY(CMusicCollection, GetUpdateString, sig_str, "GetUpdateString"),
    FND_END,
};

CObject* CMusicCollection::CreateNode() { return new CMusicCollection; }

int CMusicCollection::GetSoundtrackCount() { return DashMusic_GetSoundtrackCount(); }
int CMusicCollection::GetSoundtrackID(int index) { return DashMusic_GetSoundtrackID(index); }
int CMusicCollection::GetSoundtrackIndexFromID(int id) { return DashMusic_GetSoundtrackIndexFromID(id); }
CStrObject* CMusicCollection::GetSoundtrackName(int index) {
  return new CStrObject(DashMusic_GetSoundtrackName(index));
}

CStrObject* CMusicCollection::FormatSoundtrackTime(int index) {
  // Summed wide: a thousand long songs can pass what an int holds.
  int64_t total = 0;
  // The song count is read once; a count of zero or less leaves the total at 0.
  for (int i = 0, n = DashMusic_GetSongCount(index); i < n; ++i) total += DashMusic_GetSongDuration(index, i);
  // Clamped because DashMusic_FormatTime takes an int: 1000 songs of 3,000,000 each sum to
  // 3,000,000,000, which is past INT_MAX (2,147,483,647), so INT_MAX is formatted instead.
  return new CStrObject(DashMusic_FormatTime(total < INT_MAX ? static_cast<int>(total) : INT_MAX));
}

int CMusicCollection::GetSoundtrackSongCount(int index) { return DashMusic_GetSongCount(index); }
int CMusicCollection::GetSoundtrackSongID(int index, int song) { return DashMusic_GetSongID(index, song); }
CStrObject* CMusicCollection::GetSoundtrackSongName(int index, int song) {
  return new CStrObject(DashMusic_GetSongName(index, song));
}
CStrObject* CMusicCollection::FormatSoundtrackSongTime(int index, int song) {
  return new CStrObject(DashMusic_FormatTime(DashMusic_GetSongDuration(index, song)));
}
// Always the same English text; nothing here checks it against existing soundtrack names.
CStrObject* CMusicCollection::CreateSoundtrackName() { return new CStrObject("New Soundtrack"); }
// Always empty, so scripts that show it display nothing.
CStrObject* CMusicCollection::GetUpdateString() { return new CStrObject(""); }

// The soundtrack library: the user's music as the music player lists it. Every folder under
// the music root ("xboxfs/Q/Music") is a soundtrack named after the folder, and every audio
// file in it (wav, mp3, ogg, flac, wma, m4a, aac) a song named after the file without its
// extension. Built once when the audio engine starts.
//
// IDs: a soundtrack's ID counts the music root's folders from 1 in their listed order (sorted
// ignoring letter case, so the IDs are the same on every run), also counting folders that hold
// no song and are dropped. A song's ID is soundtrack ID x 1000 + its index in the soundtrack's
// list sorted by name; "st:<song ID>" audio URLs carry it. So that IDs stay distinct, a
// soundtrack lists at most its first 1000 songs.
//
// Main thread only. Returned texts stay valid until the next scan; the formatted time until the
// next format.
#pragma once

// Rebuilds the list from the folder; returns the number of soundtracks.
int DashMusic_Scan(const char* musicRoot);
void DashMusic_Clear();

int DashMusic_GetSoundtrackCount();
int DashMusic_GetSoundtrackID(int index);
int DashMusic_GetSoundtrackIndexFromID(int id);
const char* DashMusic_GetSoundtrackName(int stIndex);
int DashMusic_GetSongCount(int stIndex);
int DashMusic_GetSongID(int stIndex, int songIndex);
const char* DashMusic_GetSongName(int stIndex, int songIndex);
const char* DashMusic_GetSongPath(int stIndex, int songIndex);
int DashMusic_GetSongDuration(int stIndex, int songIndex);
// Null when the ID names no song.
const char* DashMusic_GetSongPathByID(int songID);
// "m:ss" of a count of seconds (negative counts as 0).
const char* DashMusic_FormatTime(int totalSeconds);

// The soundtrack library's face to the scripts ("MusicCollection"): queries of soundtracks and
// songs with their formatted times. The library is read-only here: the copy, rename, move and
// delete methods that the console offers change nothing on the desktop.
#pragma once

#include "script/native.h"
#include "script/node_base.h"

class CStrObject;

class CMusicCollection : public CCorvaneNode {
 public:
  CMusicCollection() = default;

  const PRD* GetPropMap() override { return m_rgprd; }
  const FND* GetFunctionMap() override { return c_rgfnd; }
  CNodeClass* GetNodeClass() override { return &classCMusicCollection; }

  int GetSoundtrackCount();
  int GetSoundtrackID(int index);
  int GetSoundtrackIndexFromID(int id);
  CStrObject* GetSoundtrackName(int index);
  CStrObject* FormatSoundtrackTime(int index);
  int GetSoundtrackSongCount(int index);
  int GetSoundtrackSongID(int index, int song);
  CStrObject* GetSoundtrackSongName(int index, int song);
  CStrObject* FormatSoundtrackSongTime(int index, int song);
  void AddSoundtrack(int) {}
  void DeleteSoundtrack(int) {}
  void ClearCopyList() {}
  void AddSongToCopyList(int, int) {}
  void StartCopy() {}
  void SetSongName(int, int, const char*) {}
  void SetSoundtrackName(int, const char*) {}
  void MoveSongUp(int, int) {}
  void MoveSongDown(int, int) {}
  void DeleteSong(int, int) {}
  CStrObject* CreateSoundtrackName();
  CStrObject* GetUpdateString();

  static CObject* CreateNode();
  static CNodeClass classCMusicCollection;
  static const PRD m_rgprd[];
  static const FND c_rgfnd[];

  float m_copyProgress = 0;  // stored only
  int m_error = 0;           // stored only
};

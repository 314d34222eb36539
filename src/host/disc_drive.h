// The disc drive and the DVD player. On the desktop a "disc" is a media file the user opens
// from the menu bar, played through the media-player interface (host/media_player.h).
//
// "DiscDrive" holds the current disc type ("none" without a disc) and hands a new disc to the
// dashboard's scripts by calling "StartDVDPlayer" or "GoToLauncher" on the root instance.
// "DVDPlayer" maps the DVD player's script controls (play, scan, chapters, subtitles, zoom,
// A-B repeat, typed chapter numbers) onto the media player and reports its state back through
// properties and the events "OnPlaybackModeChange", "OnTimeChange", "OnSubTitleChange" and
// "OnAudioChange".
#pragma once

#include "script/native.h"
#include "script/node_base.h"

class CStrObject;

// The menu bar's way to insert ("Video") or eject ("none") a disc.
void DiscDrive_SetDiscType(const char* type);

class CDiscDrive : public CCorvaneNode {
 public:
  CDiscDrive();
  ~CDiscDrive() override;

  const PRD* GetPropMap() override { return m_rgprd; }
  const FND* GetFunctionMap() override { return c_rgfnd; }
  CNodeClass* GetNodeClass() override { return &classCDiscDrive; }

  int getTrackCount();
  CStrObject* FormatTotalTime();
  CStrObject* FormatTrackTime(int nTrack);
  void LaunchDisc();
  void OpenTray();
  void CloseTray();
  CStrObject* getArtist();
  CStrObject* getTitle();
  CStrObject* getTrackName(int nTrack);

  static CObject* CreateNode();
  static CNodeClass classCDiscDrive;
  static const PRD m_rgprd[];
  static const FND c_rgfnd[];
  // The newest drive; cleared when it is destroyed.
  static CDiscDrive* s_instance;

  char* m_discType;       // owned; "none" without a disc
  bool m_locked = false;  // stored only
};

// Typed chapter numbers keep at most this many digits (DVD chapters run to 999).
constexpr int kDVDNumberDigits = 3;

class CDVDPlayer : public CCorvaneNode {
 public:
  CDVDPlayer() = default;
  ~CDVDPlayer() override;

  const PRD* GetPropMap() override { return m_rgprd; }
  const FND* GetFunctionMap() override { return c_rgfnd; }
  CNodeClass* GetNodeClass() override { return &classCDVDPlayer; }
  void Advance(float nSeconds) override;
  void Render() override;

  void init() {}
  void goUp() {}
  void menu() {}
  void titleMenu() {}
  void selectUp() {}
  void selectDown() {}
  void selectRight() {}
  void selectLeft() {}
  void activate() {}
  void nextAngle() {}
  void enableWideScreen() {}
  void disableWideScreen() {}
  void refreshAudioSettings() {}
  void play();
  void stop();
  void resume();
  void pause();
  void playOrPause();
  void nextAudioStream();
  void nextSubtitle();
  void startChapter();
  void nextChapter();
  void prevChapter();
  void forwardScan();
  void backwardScan();
  void stopScan();
  void eject();
  void setScale(float nScale);
  void setZoomPos(float x, float y);
  void frameAdvance();
  void frameReverse();
  int isUOPValid(int nOperation);
  void abRepeat();
  void digit(int d);
  int isPlaybackDomain();

  static CObject* CreateNode();
  static CNodeClass classCDVDPlayer;
  static const PRD m_rgprd[];
  static const FND c_rgfnd[];

  // Script properties, in table order.
  float m_speed = 0;
  int m_title = 0;
  int m_chapter = 0;
  int m_hours = 0;
  int m_minutes = 0;
  int m_seconds = 0;
  int m_frames = 0;
  int m_videoModePreferrence = 0;  // stored only, as are the fields up to m_height
  int m_parentalLevel = 0;
  int m_audioStream = 0;
  int m_left = 0;
  int m_top = 0;
  int m_width = 0;
  int m_height = 0;
  bool m_closedCaption = false;  // stored only
  int m_subTitle = 0;
  int m_domain = 0;
  int m_angle = 0;       // stored only
  int m_angleCount = 0;  // stored only
  int m_playbackMode = 0;  // 0 stopped, 1 paused, 3 playing, 5 scanning, 8 frame stepping
  int m_audioFormat = 0;
  int m_audioChannels = 0;
  char* m_audioLanguage = nullptr;
  char* m_subTitleLanguage = nullptr;
  int m_abRepeatState = 0;  // 0 off, 1 point A set, 2 looping A-B
  int m_number = 0;         // chapter number being typed
  int m_scanSpeed = 1;
  bool m_scanSlow = false;
  bool m_autoStop = false;  // stored only
  bool m_bScanBackward = false;

  float m_backScanAccum = 0;
  int m_digitAccum = 0;
  float m_digitTimer = 0;
  float m_zoomScale = 1.0f;
  float m_zoomX = 0;
  float m_zoomY = 0;
  int m_lastOsdSeconds = -1;

 private:
  void EndScan();
  void RefreshTrackLanguages();
};

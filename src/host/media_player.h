// The media player behind the menu bar's media commands and the DVD player node. This build has
// no playback back end: Init reports that and fails, and every other call answers as if nothing
// were loaded (idle, speed 1, position 0, no video, no tracks). Callers check MediaPlayer_Init
// (or MediaPlayer_Open) before they mute the dashboard for playback.
#pragma once

enum MediaPlayerState { MP_IDLE = 0, MP_PLAYING = 1, MP_PAUSED = 2, MP_STOPPED = 3 };

// Prints "[MediaPlayer] Not available (libmpv not found at build time)" to standard error; false.
bool MediaPlayer_Init();
bool MediaPlayer_Open(const char* path);  // false
void MediaPlayer_Play();
void MediaPlayer_Pause();
void MediaPlayer_TogglePause();
void MediaPlayer_Stop();
void MediaPlayer_Update();  // once a frame while the menu bar is drawn
void MediaPlayer_Seek(double seconds);
void MediaPlayer_SeekRelative(double seconds);
void MediaPlayer_NextChapter();
void MediaPlayer_PrevChapter();
void MediaPlayer_NextAudioTrack();
void MediaPlayer_NextSubtitleTrack();
void MediaPlayer_FrameStep();
void MediaPlayer_FrameBackStep();
void MediaPlayer_SetSpeed(double speed);
void MediaPlayer_SetZoom(double zoom);
void MediaPlayer_SetZoomPos(double x, double y);
void MediaPlayer_SetABLoopA();
void MediaPlayer_SetABLoopB();
void MediaPlayer_ClearABLoop();
void MediaPlayer_RenderToScreen(int width, int height);
int MediaPlayer_GetState();  // a MediaPlayerState
double MediaPlayer_GetSpeed();
double MediaPlayer_GetPosition();
int MediaPlayer_GetChapter();
int MediaPlayer_GetABRepeatState();
int MediaPlayer_GetAudioChannels();
int MediaPlayer_GetSubtitleTrack();
bool MediaPlayer_HasVideo();
int MediaPlayer_GetAudioFormat();  // 3
const char* MediaPlayer_GetAudioLanguage();     // ""
const char* MediaPlayer_GetSubtitleLanguage();  // ""

// The playback back end behind these functions. This build has none: the default answers are
// the ones above. Tests install a scripted one to drive the nodes that use the player.
class CMediaPlayerBackend {
 public:
  virtual ~CMediaPlayerBackend() = default;
  virtual bool Open(const char*) { return false; }
  virtual void Play() {}
  virtual void Pause() {}
  virtual void TogglePause() {}
  virtual void Stop() {}
  virtual void Update() {}
  virtual void Seek(double) {}
  virtual void SeekRelative(double) {}
  virtual void NextChapter() {}
  virtual void PrevChapter() {}
  virtual void NextAudioTrack() {}
  virtual void NextSubtitleTrack() {}
  virtual void FrameStep() {}
  virtual void FrameBackStep() {}
  virtual void SetSpeed(double) {}
  virtual void SetZoom(double) {}
  virtual void SetZoomPos(double, double) {}
  virtual void SetABLoopA() {}
  virtual void SetABLoopB() {}
  virtual void ClearABLoop() {}
  virtual void RenderToScreen(int, int) {}
  virtual int GetState() { return MP_IDLE; }
  virtual double GetSpeed() { return 1.0; }
  virtual double GetPosition() { return 0.0; }
  virtual int GetChapter() { return 0; }
  virtual int GetABRepeatState() { return 0; }
  virtual int GetAudioChannels() { return 0; }
  virtual int GetSubtitleTrack() { return 0; }
  virtual bool HasVideo() { return false; }
  virtual int GetAudioFormat() { return 3; }
  virtual const char* GetAudioLanguage() { return ""; }
  virtual const char* GetSubtitleLanguage() { return ""; }
};
// Installs a back end (null: none again). The caller keeps it alive while it is installed.
void MediaPlayer_SetBackend(CMediaPlayerBackend* backend);

#include "host/media_player.h"

#include "base/debug.h"

bool MediaPlayer_Init() {
  Trace("[MediaPlayer] Not available (libmpv not found at build time)\n");
  return false;
}
bool MediaPlayer_Open(const char*) { return false; }
void MediaPlayer_Play() {}
void MediaPlayer_Pause() {}
void MediaPlayer_TogglePause() {}
void MediaPlayer_Stop() {}
void MediaPlayer_Update() {}
void MediaPlayer_Seek(double) {}
void MediaPlayer_SeekRelative(double) {}
void MediaPlayer_NextChapter() {}
void MediaPlayer_PrevChapter() {}
void MediaPlayer_NextAudioTrack() {}
void MediaPlayer_NextSubtitleTrack() {}
void MediaPlayer_FrameStep() {}
void MediaPlayer_FrameBackStep() {}
void MediaPlayer_SetSpeed(double) {}
void MediaPlayer_SetZoom(double) {}
void MediaPlayer_SetZoomPos(double, double) {}
void MediaPlayer_SetABLoopA() {}
void MediaPlayer_SetABLoopB() {}
void MediaPlayer_ClearABLoop() {}
void MediaPlayer_RenderToScreen(int, int) {}
int MediaPlayer_GetState() { return MP_IDLE; }
double MediaPlayer_GetSpeed() { return 1.0; }
double MediaPlayer_GetPosition() { return 0.0; }
int MediaPlayer_GetChapter() { return 0; }
int MediaPlayer_GetABRepeatState() { return 0; }
int MediaPlayer_GetAudioChannels() { return 0; }
int MediaPlayer_GetSubtitleTrack() { return 0; }
bool MediaPlayer_HasVideo() { return false; }
int MediaPlayer_GetAudioFormat() { return 3; }
const char* MediaPlayer_GetAudioLanguage() { return ""; }
const char* MediaPlayer_GetSubtitleLanguage() { return ""; }

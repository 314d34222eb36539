/*
 * Routes every MediaPlayer_ call to one installed back end held in s_backend, so the menu commands
 * and playback nodes need no build-specific code. s_backend starts at, and falls back to, s_none,
 * a default CMediaPlayerBackend whose answers are those of an empty player. Installing a back end
 * redirects all later calls at once and carries no state over from the previous one.
 * MediaPlayer_Init never consults the back end: it traces that playback is unavailable and fails
 * even when a back end is installed.
 */
#include "host/media_player.h"

#include "base/debug.h"

namespace {

// Answers as if nothing were loaded.
CMediaPlayerBackend s_none;
// Never null: every forwarding call below dereferences it without a check, which is why
// MediaPlayer_SetBackend maps null back to s_none.
CMediaPlayerBackend* s_backend = &s_none;

}  // namespace

void MediaPlayer_SetBackend(CMediaPlayerBackend* backend) { s_backend = backend ? backend : &s_none; }

// Fails whatever back end is installed, so a caller that gates on Init never starts playback; an
// installed back end is reached only through Open and the calls after it.
bool MediaPlayer_Init() {
  Trace("[MediaPlayer] Not available (libmpv not found at build time)\n");
  return false;
}
bool MediaPlayer_Open(const char* path) { return s_backend->Open(path); }
void MediaPlayer_Play() { s_backend->Play(); }
void MediaPlayer_Pause() { s_backend->Pause(); }
void MediaPlayer_TogglePause() { s_backend->TogglePause(); }
void MediaPlayer_Stop() { s_backend->Stop(); }
void MediaPlayer_Update() { s_backend->Update(); }
void MediaPlayer_Seek(double seconds) { s_backend->Seek(seconds); }
void MediaPlayer_SeekRelative(double seconds) { s_backend->SeekRelative(seconds); }
void MediaPlayer_NextChapter() { s_backend->NextChapter(); }
void MediaPlayer_PrevChapter() { s_backend->PrevChapter(); }
void MediaPlayer_NextAudioTrack() { s_backend->NextAudioTrack(); }
void MediaPlayer_NextSubtitleTrack() { s_backend->NextSubtitleTrack(); }
void MediaPlayer_FrameStep() { s_backend->FrameStep(); }
void MediaPlayer_FrameBackStep() { s_backend->FrameBackStep(); }
void MediaPlayer_SetSpeed(double speed) { s_backend->SetSpeed(speed); }
void MediaPlayer_SetZoom(double zoom) { s_backend->SetZoom(zoom); }
void MediaPlayer_SetZoomPos(double x, double y) { s_backend->SetZoomPos(x, y); }
void MediaPlayer_SetABLoopA() { s_backend->SetABLoopA(); }
void MediaPlayer_SetABLoopB() { s_backend->SetABLoopB(); }
void MediaPlayer_ClearABLoop() { s_backend->ClearABLoop(); }
void MediaPlayer_RenderToScreen(int width, int height) { s_backend->RenderToScreen(width, height); }
int MediaPlayer_GetState() { return s_backend->GetState(); }
double MediaPlayer_GetSpeed() { return s_backend->GetSpeed(); }
double MediaPlayer_GetPosition() { return s_backend->GetPosition(); }
int MediaPlayer_GetChapter() { return s_backend->GetChapter(); }
int MediaPlayer_GetABRepeatState() { return s_backend->GetABRepeatState(); }
int MediaPlayer_GetAudioChannels() { return s_backend->GetAudioChannels(); }
int MediaPlayer_GetSubtitleTrack() { return s_backend->GetSubtitleTrack(); }
bool MediaPlayer_HasVideo() { return s_backend->HasVideo(); }
int MediaPlayer_GetAudioFormat() { return s_backend->GetAudioFormat(); }
const char* MediaPlayer_GetAudioLanguage() { return s_backend->GetAudioLanguage(); }
const char* MediaPlayer_GetSubtitleLanguage() { return s_backend->GetSubtitleLanguage(); }

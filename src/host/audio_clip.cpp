#include "host/audio_clip.h"

#include "base/debug.h"
#include "base/memutil.h"
#include "content/xboxfs.h"
#include "host/audio_sdl.h"
#include "host/soundtracks.h"
#include "script/runner.h"

#include <climits>
#include <cstdlib>
#include <cstring>

const PRD CAudioClip::m_rgprd[] = {
    PRD_HEADER(CTimeDepNode::m_rgprd, "AudioClip"),
    PRD_ENTRY(CAudioClip, m_volume, pt_number, "volume"),
    PRD_ENTRY(CAudioClip, m_pan, pt_number, "pan"),
    PRD_ENTRY(CAudioClip, m_frequency, pt_number, "frequency"),
    PRD_ENTRY(CAudioClip, m_fade, pt_number, "fade"),
    PRD_ENTRY(CAudioClip, m_url, pt_string, "url"),
    PRD_ENTRY(CAudioClip, m_transportMode, pt_integer, "transportMode"),
    PRD_ENTRY(CAudioClip, m_removeVoice, pt_boolean, "removeVoice"),
    PRD_ENTRY(CAudioClip, m_sendProgress, pt_boolean, "sendProgress"),
    PRD_ENTRY(CAudioClip, m_pause_on_moving, pt_boolean, "pause_on_moving"),
    PRD_ENTRY(CAudioClip, m_progress, pt_number, "progress"),
    PRD_ENTRY(CAudioClip, m_isActive, pt_boolean, "isActive"),
    PRD_ENTRY(CAudioClip, m_loop, pt_boolean, "loop"),
    PRD_END,
};

const FND CAudioClip::c_rgfnd[] = {
    FND_ENTRY(CAudioClip, Play, sig_void, "Play"),
    FND_ENTRY(CAudioClip, Stop, sig_void, "Stop"),
    FND_ENTRY(CAudioClip, Pause, sig_void, "Pause"),
    FND_ENTRY(CAudioClip, getMinutes, sig_int, "getMinutes"),
    FND_ENTRY(CAudioClip, getSeconds, sig_int, "getSeconds"),
    FND_ENTRY(CAudioClip, PlayOrPause, sig_void, "PlayOrPause"),
    FND_END,
};

CObject* CAudioClip::CreateNode() { return new CAudioClip; }

const PRD CPeriodicAudioGroup::m_rgprd[] = {
    PRD_HEADER(CGroup::m_rgprd, "PeriodicAudioGroup"),
    PRD_ENTRY(CPeriodicAudioGroup, m_isActive, pt_boolean, "isActive"),
    PRD_ENTRY(CPeriodicAudioGroup, m_period, pt_number, "period"),
    PRD_ENTRY(CPeriodicAudioGroup, m_periodNoise, pt_number, "periodNoise"),
    PRD_END,
};

const FND CPeriodicAudioGroup::c_rgfnd[] = {FND_END};

CObject* CPeriodicAudioGroup::CreateNode() { return new CPeriodicAudioGroup; }

namespace {

char s_path[512];

bool SameText(const char* a, const char* b) {
  if (!a || !b) return a == b;
  return std::strcmp(a, b) == 0;
}

}  // namespace

const char* ResolveAudioURL(const char* url) {
  if (!url || !*url) return nullptr;
  // Drive paths and paths relative to the dashboard drive both go through the virtual drive,
  // which keeps them inside its folders ("..\..\x" cannot climb out of "xboxfs/Q").
  const char* host = XboxFS_TranslatePath(url);
  if (!*host) {
    Trace("[Audio] Cannot resolve audio URL '%s'\n", url);
    return nullptr;
  }
  std::strncpy(s_path, host, sizeof(s_path) - 1);
  s_path[sizeof(s_path) - 1] = 0;
  for (char* p = s_path; *p; ++p)
    if (*p == '\\') *p = '/';
  return s_path;
}

CAudioClip::~CAudioClip() {
  Unload();
  delete[] m_url;
}

bool CAudioClip::OwnsMusic() const { return m_isStreaming && DashAudio_GetMusicSerial() == m_musicSerial; }

bool CAudioClip::OwnsChannel() const {
  return m_channel >= 0 && m_soundHandle >= 0 && DashAudio_ChannelSound(m_channel) == m_soundHandle;
}

int CAudioClip::FadeMs() const {
  if (!(m_fade > 0)) return 0;
  const float ms = 1000 * m_fade;
  return ms >= 1.0e9f ? 1000000000 : static_cast<int>(ms);
}

void CAudioClip::Send(const char* first, const char* second) {
  CallFunction(this, first);
  CallFunction(this, second);
}

void CAudioClip::Unload() {
  if (OwnsChannel()) DashAudio_StopChannel(m_channel);
  m_channel = -1;
  if (m_soundHandle >= 0) DashAudio_FreeSound(m_soundHandle);
  m_soundHandle = -1;
  // Another clip's later song is not this clip's to free.
  if (OwnsMusic()) DashAudio_FreeMusic();
  m_isStreaming = false;
  delete[] m_loadedUrl;
  m_loadedUrl = nullptr;
}

void CAudioClip::LoadIfNeeded() {
  if (!m_url || !*m_url) return;
  if (!SameText(m_url, m_loadedUrl)) Unload();
  // A stream that a later load replaced is loaded again.
  if (m_isStreaming && !OwnsMusic()) m_isStreaming = false;
  if (m_soundHandle >= 0 || m_isStreaming) return;

  auto loadMusic = [this](const char* path) {
    if (DashAudio_LoadMusic(path) == 0) {
      m_isStreaming = true;
      m_musicSerial = DashAudio_GetMusicSerial();
    }
  };
  if (std::strncmp(m_url, "st:", 3) == 0) {
    const int id = std::atoi(m_url + 3);
    if (const char* path = DashMusic_GetSongPathByID(id))
      loadMusic(path);
    else if (DashAudio_IsInitialized())  // without sound no soundtrack is read, and that was said
      Trace("[Audio] No song with ID %d\n", id);
  } else if (std::strncmp(m_url, "cd:", 3) == 0) {
    // No audio CD on the desktop.
  } else if (const char* path = ResolveAudioURL(m_url)) {
    if (std::strstr(path, "/Music/") || std::strstr(path, ".mp3"))
      loadMusic(path);
    else
      m_soundHandle = DashAudio_LoadSound(path);
  }
  // Remembered also after a failure, so the next Play with the same URL tries again.
  ReplaceText(m_loadedUrl, m_url);
}

void CAudioClip::Play() {
  ObjectHold keep(this);
  LoadIfNeeded();
  const int fadeMs = FadeMs();
  const int loops = m_loop ? -1 : 0;
  if (m_isStreaming) {
    DashAudio_SetMusicVolume(m_volume);
    DashAudio_PlayMusic(loops, fadeMs);
    m_progress = 0;
  } else {
    if (m_soundHandle < 0) {
      // Nothing to play. A clip that was playing or paused has lost that content to its new
      // url (or its stream to a later load): it has ended, which lets a player move on past a
      // song that cannot be played.
      if (m_transportMode != 0) End();
      return;
    }
    // A second Play while the sound plays starts a second voice and follows only that one;
    // an earlier voice that loops would then play on for ever with nobody to stop it, and a
    // paused one would hold its channel for ever with nobody to resume it.
    if ((m_channelLoops || DashAudio_IsChannelPaused(m_channel)) && OwnsChannel()) DashAudio_StopChannel(m_channel);
    const int channel = DashAudio_PlaySound(m_soundHandle, loops, fadeMs, m_volume);
    if (channel < 0) return;
    m_channel = channel;
    m_channelLoops = m_loop;
    DashAudio_SetChannelVolume(m_channel, m_volume);
    DashAudio_SetChannelPan(m_channel, m_pan);
  }
  m_transportMode = 1;
  m_isActive = true;
  Send("onPlay", "OnTransportModeChanged");
}

void CAudioClip::Stop() {
  ObjectHold keep(this);
  const int fadeMs = FadeMs();
  if (m_isStreaming) {
    if (OwnsMusic()) DashAudio_StopMusic(fadeMs);
  } else if (OwnsChannel()) {
    if (fadeMs > 0)
      DashAudio_FadeOutChannel(m_channel, fadeMs);
    else
      DashAudio_StopChannel(m_channel);
  }
  m_channel = -1;
  m_transportMode = 0;
  m_isActive = false;
  m_progress = 0;
  Send("onStop", "OnTransportModeChanged");
}

void CAudioClip::Pause() {
  if (m_transportMode != 1) return;
  ObjectHold keep(this);
  if (m_isStreaming) {
    if (OwnsMusic()) DashAudio_PauseMusic();
  } else if (OwnsChannel()) {
    DashAudio_PauseChannel(m_channel);
  }
  m_transportMode = 2;
  Send("onPause", "OnTransportModeChanged");
}

void CAudioClip::PlayOrPause() {
  if (m_transportMode == 1) {
    Pause();
  } else if (m_transportMode == 2) {
    ObjectHold keep(this);
    if (m_isStreaming) {
      if (OwnsMusic()) DashAudio_ResumeMusic();
    } else if (OwnsChannel()) {
      DashAudio_ResumeChannel(m_channel);
    }
    m_transportMode = 1;
    Send("onPlay", "OnTransportModeChanged");
  } else {
    Play();
  }
}

int CAudioClip::StreamSeconds() const {
  // Only the clip's own song: after another clip's load the stream plays that clip's.
  if (!OwnsMusic()) return 0;
  const double p = DashAudio_GetMusicPosition();
  if (!(p > 0)) return 0;
  return p < INT_MAX ? static_cast<int>(p) : INT_MAX;
}

int CAudioClip::getMinutes() { return StreamSeconds() / 60; }

int CAudioClip::getSeconds() { return StreamSeconds() % 60; }

void CAudioClip::Advance(float nSeconds) {
  ObjectHold keep(this);
  CTimeDepNode::Advance(nSeconds);
  if (m_transportMode != 1) return;
  if (m_isStreaming) {
    // A later load by another clip took the stream: this clip's song is over.
    if (OwnsMusic()) {
      DashAudio_SetMusicVolume(m_volume);
      if (m_sendProgress) {
        const double duration = DashAudio_GetMusicDuration();
        m_progress = duration > 0 ? static_cast<float>(DashAudio_GetMusicPosition() / duration) : 0.0f;
        CallFunction(this, "OnProgressChanged");
      }
      if (m_transportMode != 1 || DashAudio_IsMusicPlaying()) return;
    }
  } else {
    if (m_channel < 0) return;
    // A channel that no longer plays the clip's sound has ended it; its finished flag then
    // belongs to whichever clip plays there next, which clears it when it starts.
    if (OwnsChannel()) {
      DashAudio_SetChannelVolume(m_channel, m_volume);
      DashAudio_SetChannelPan(m_channel, m_pan);
      if (!DashAudio_DidChannelFinish(m_channel)) return;
    }
    m_channel = -1;
  }
  End();
}

void CAudioClip::End() {
  m_transportMode = 0;
  m_isActive = false;
  m_progress = 1;
  Send("OnEndOfAudio", "OnTransportModeChanged");
}

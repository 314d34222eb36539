// The scene node through which scripts play sound ("AudioClip"): its `url` becomes either a
// sound loaded whole or the audio engine's one music stream; Play, Pause and Stop drive it, its
// Advance follows it once per frame, and it reports through script events on itself: "onPlay",
// "onStop", "onPause", "OnTransportModeChanged", "OnProgressChanged", "OnEndOfAudio".
//
// Audio URLs:
//   st:<song ID>   a song of the soundtrack library, streamed
//   cd:<anything>  an audio-CD track; the desktop has none, so the clip stays silent
//   X:\path        a console path, through the virtual drive
//   anything else  a path below the dashboard folder Q:\ ("Audio\Click.wav")
// A resolved path containing "/Music/" or ".mp3" is streamed; anything else is a sound. A new
// url is loaded by the next Play, which unloads the old content; when the new one gives nothing
// to play, a clip that was playing or paused ends ("OnEndOfAudio"), one that was stopped stays
// stopped without an event.
//
// "PeriodicAudioGroup" is a group the content declares around clips; on the desktop it only
// stores its properties.
#pragma once

#include "script/group.h"
#include "script/native.h"
#include "script/node_base.h"

#include <cstdint>

// The host path of an audio URL in a 512-byte buffer that the next call overwrites, or null
// for a null or empty URL and for one the virtual drive refuses.
const char* ResolveAudioURL(const char* url);

class CAudioClip : public CTimeDepNode {
 public:
  CAudioClip() = default;
  ~CAudioClip() override;

  const PRD* GetPropMap() override { return m_rgprd; }
  const FND* GetFunctionMap() override { return c_rgfnd; }
  CNodeClass* GetNodeClass() override { return &classCAudioClip; }
  void Advance(float nSeconds) override;

  void Play();
  void Stop();
  void Pause();
  int getMinutes();
  int getSeconds();
  void PlayOrPause();

  static CObject* CreateNode();
  static CNodeClass classCAudioClip;
  static const PRD m_rgprd[];
  static const FND c_rgfnd[];

  float m_volume = 1.0f;
  float m_pan = 0.0f;
  float m_frequency = 1.0f;  // stored only
  float m_fade = 0.0f;
  float m_progress = 0.0f;
  char* m_url = nullptr;
  int m_transportMode = 0;  // 0 stopped, 1 playing, 2 paused
  bool m_removeVoice = false;      // stored only
  bool m_sendProgress = false;
  bool m_pause_on_moving = false;  // stored only
  int m_soundHandle = -1;
  int m_channel = -1;
  bool m_isStreaming = false;
  char* m_loadedUrl = nullptr;

 private:
  void LoadIfNeeded();
  void Unload();
  // The music stream is still the one this clip loaded (a later load by any clip replaces it).
  bool OwnsMusic() const;
  // The clip's channel still plays the clip's sound (a finished channel may serve another
  // clip by now).
  bool OwnsChannel() const;
  int FadeMs() const;
  // Whole seconds into the clip's own song; 0 unless it streams.
  int StreamSeconds() const;
  // The clip's content is over: stopped, progress 1, "OnEndOfAudio" and "OnTransportModeChanged".
  void End();
  void Send(const char* first, const char* second);

  uint32_t m_musicSerial = 0;
  bool m_channelLoops = false;
};

class CPeriodicAudioGroup : public CGroup {
 public:
  CPeriodicAudioGroup() = default;

  const PRD* GetPropMap() override { return m_rgprd; }
  const FND* GetFunctionMap() override { return c_rgfnd; }
  CNodeClass* GetNodeClass() override { return &classCPeriodicAudioGroup; }

  static CObject* CreateNode();
  static CNodeClass classCPeriodicAudioGroup;
  static const PRD m_rgprd[];
  static const FND c_rgfnd[];

  // Stored only.
  bool m_isActive = false;
  float m_period = 10.0f;
  float m_periodNoise = 0.0f;
};

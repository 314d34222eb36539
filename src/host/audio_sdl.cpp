// The audio engine over SDL_mixer: decoded sounds, channels, streamed music, volume and mute.
#include "host/audio_sdl.h"

#include "base/debug.h"
#include "content/xboxfs.h"
#include "host/sdl_platform.h"
#include "host/soundtracks.h"
#include "host/xbox_adpcm.h"
#include "platform/diag_sink.h"
#include "platform/file.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <dlfcn.h>
#include <strings.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

// ALSA's library prints its own lines on standard error while SDL probes a machine without a
// sound card ("ALSA lib confmisc.c:855:(parse_card) cannot find card '0'", nine of them) before
// the open fails and says so itself. They go to the debugger output instead (QOR_DEBUG_OUTPUT=1
// shows them). SDL loads the library at run time; loading it here first sets the handler on the
// copy SDL then gets.
void AlsaErrorToDebugger(const char* file, int line, const char* function, int err, const char* format, ...) {
  char text[512];
  int used = std::snprintf(text, sizeof(text), "ALSA lib %s:%d:(%s) ", file ? file : "?", line, function ? function : "?");
  if (used < 0 || used >= static_cast<int>(sizeof(text))) used = 0;
  va_list args;
  va_start(args, format);
  std::vsnprintf(text + used, sizeof(text) - used, format ? format : "", args);
  va_end(args);
  std::string message = text;
  if (err != 0) message += std::string(": ") + std::strerror(err < 0 ? -err : err);
  message += "\n";
  diag::WriteDebugger(message.c_str());
}

void RouteAlsaErrorsToDebugger() {
  static bool s_done = false;
  if (s_done) return;
  s_done = true;
  void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
  if (!alsa) return;  // no ALSA here: nothing to quieten
  using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
  auto setHandler = reinterpret_cast<int (*)(Handler)>(dlsym(alsa, "snd_lib_error_set_handler"));
  if (setHandler) setHandler(&AlsaErrorToDebugger);
}

// SDL_mixer and the decoders it brings with it (a score of libraries, SDL2 among them) are
// loaded when audio starts or a sound is first loaded, not at the start of every process that
// links the host layer: the script runner and the tests link it and play nothing, and loading
// them costs more than a short script run takes. The few SDL functions the engine calls come
// through the same handle (the mixer's own SDL), so the host layer does not link SDL.
#define QOR_MIXER_FUNCTIONS(X) \
  X(SDL_GetError) \
  X(SDL_QuitSubSystem) \
  X(SDL_RWFromConstMem) \
  X(SDL_RWFromFP) \
  X(Mix_AllocateChannels) \
  X(Mix_ChannelFinished) \
  X(Mix_CloseAudio) \
  X(Mix_FadeInChannel) \
  X(Mix_FadeInMusic) \
  X(Mix_FadeOutChannel) \
  X(Mix_FadeOutMusic) \
  X(Mix_FadingChannel) \
  X(Mix_FreeChunk) \
  X(Mix_FreeMusic) \
  X(Mix_GetChunk) \
  X(Mix_GetMusicPosition) \
  X(Mix_HaltChannel) \
  X(Mix_HaltMusic) \
  X(Mix_Init) \
  X(Mix_LoadMUSType_RW) \
  X(Mix_LoadMUS_RW) \
  X(Mix_LoadWAV_RW) \
  X(Mix_MusicDuration) \
  X(Mix_OpenAudio) \
  X(Mix_Pause) \
  X(Mix_PauseMusic) \
  X(Mix_Paused) \
  X(Mix_PausedMusic) \
  X(Mix_PlayChannel) \
  X(Mix_PlayMusic) \
  X(Mix_Playing) \
  X(Mix_PlayingMusic) \
  X(Mix_Quit) \
  X(Mix_Resume) \
  X(Mix_ResumeMusic) \
  X(Mix_SetPanning) \
  X(Mix_SetPostMix) \
  X(Mix_Volume) \
  X(Mix_VolumeMusic)

struct MixerApi {
#define QOR_MIXER_MEMBER(name) decltype(&::name) name = nullptr;
  QOR_MIXER_FUNCTIONS(QOR_MIXER_MEMBER)
#undef QOR_MIXER_MEMBER
  int (*SDL_SetError)(const char* format, ...) = nullptr;  // without SDL's format attribute
};

// The library's functions, or null when it cannot be loaded (said once).
const MixerApi* LoadMixer() {
  static const MixerApi* const s_api = []() -> const MixerApi* {
    void* library = dlopen("libSDL2_mixer-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!library) {
      Trace("[Audio] cannot load SDL_mixer: %s\n", dlerror());
      return nullptr;
    }
    static MixerApi api;
    bool ok = true;
#define QOR_MIXER_BIND(name) \
  ok = ok && (api.name = reinterpret_cast<decltype(api.name)>(dlsym(library, #name))) != nullptr;
    QOR_MIXER_FUNCTIONS(QOR_MIXER_BIND)
    QOR_MIXER_BIND(SDL_SetError)
#undef QOR_MIXER_BIND
    if (!ok) {
      Trace("[Audio] SDL_mixer lacks a function it should have: %s\n", dlerror());
      return nullptr;
    }
    return &api;
  }();
  return s_api;
}

// A function of the library's kind that does nothing and answers 0 or null.
template <class F>
struct Silent;
template <class R, class... Args>
struct Silent<R (*)(Args...)> {
  static R Call(Args...) { return R(); }
};
int SilentSetError(const char*, ...) { return -1; }

// The library's functions; where it cannot be loaded (DashAudio_Init then fails and says so),
// functions that do nothing, so that everything else stays silent as without a sound device.
const MixerApi& Mixer() {
  if (const MixerApi* api = LoadMixer()) return *api;
  static const MixerApi s_silent = [] {
    MixerApi api;
#define QOR_MIXER_SILENT(name) api.name = &Silent<decltype(api.name)>::Call;
    QOR_MIXER_FUNCTIONS(QOR_MIXER_SILENT)
#undef QOR_MIXER_SILENT
    api.SDL_SetError = &SilentSetError;
    api.SDL_GetError = [] { return ""; };
    return api;
  }();
  return s_silent;
}

constexpr int kMixInitFlags = MIX_INIT_FLAC | MIX_INIT_MP3 | MIX_INIT_OGG;  // 0x19

bool s_initialized = false;
bool s_muted = false;
Mix_Chunk* s_sounds[DASHAUDIO_MAX_SOUNDS] = {};
int s_soundCount = 0;

// Shared with the mixer's thread: written there, taken here. Relaxed ordering is enough: each
// value stands alone, and a ring frame read during an overwrite may mix old and new samples,
// which its only reader (the visualizer) tolerates.
std::atomic<int32_t> s_channelFinished[DASHAUDIO_CHANNELS];
std::atomic<int16_t> s_pcmRing[DASHAUDIO_PCM_RING_FRAMES * 2];
std::atomic<int32_t> s_pcmWritePos{0};

Mix_Music* s_music = nullptr;
// The decoded file an Xbox ADPCM song streams from; the mixer reads it for as long as the
// music lives.
std::vector<uint8_t> s_musicMemory;
uint32_t s_musicSerial = 0;
uint32_t s_musicStartTicks = 0;
double s_musicPausePos = 0;
bool s_musicPaused = false;

bool ValidChannel(int channel) { return channel >= 0 && channel < DASHAUDIO_CHANNELS; }

// Whether the format chunk of an open RIFF WAVE file (the last one, as the decoder reads it)
// carries the Xbox ADPCM tag, from the chunk headers alone: a plain WAVE song of hundreds of
// megabytes is not read whole just to learn that it is not ours. The walk ends at the first
// chunk that cannot be read whole and after as many chunks as a sound file holds; the decoder
// judges the rest of a file that claims the tag.
bool ClaimsXboxAdpcm(platform::File& file, uint64_t size) {
  constexpr int kMaxChunksWalked = 64;
  bool claims = false;
  uint64_t pos = 12;
  uint8_t header[10];
  for (int chunks = 0; chunks < kMaxChunksWalked && size - pos >= 8; ++chunks) {
    if (!file.ReadExactAt(pos, header, 8)) break;
    const uint32_t chunkSize = static_cast<uint32_t>(header[4] | (header[5] << 8) | (header[6] << 16)) |
                               (static_cast<uint32_t>(header[7]) << 24);
    pos += 8;
    if (std::memcmp(header, "fmt ", 4) == 0 && size - pos >= 2 && file.ReadExactAt(pos, header + 8, 2))
      claims = (header[8] | (header[9] << 8)) == WAVE_FORMAT_XBOX_ADPCM;
    if (chunkSize > size - pos) break;
    pos += chunkSize;
    if ((chunkSize & 1) && pos < size) ++pos;
  }
  return claims;
}

// The whole file when it is a RIFF WAVE file that claims to be Xbox ADPCM; other files are not
// read here.
bool ReadWaveFile(const char* path, std::vector<uint8_t>* pBytes) {
  platform::File file;
  // A file of the virtual drive is opened as the drive opens it, never through a link out of it.
  if (XboxFS_IsBelowRoot(path) ? !XboxFS_OpenFile(path, &file) : !file.Open(path, platform::OpenMode::Read))
    return false;
  uint8_t head[12];
  if (!file.ReadExactAt(0, head, sizeof(head))) return false;
  if (std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0) return false;
  const int64_t size = file.Size();
  if (size < 12 || !ClaimsXboxAdpcm(file, static_cast<uint64_t>(size))) return false;
  // Each byte of samples becomes two 16-bit samples, and the mixer reads a decoded file from
  // memory only up to 2 GiB.
  constexpr int64_t kMaxXboxAdpcmFileBytes = (INT32_MAX - 44) / 4;
  if (size > kMaxXboxAdpcmFileBytes) {
    Trace("[Audio] Refusing Xbox ADPCM file '%s': %lld bytes is more than can be decoded in memory\n", path,
          static_cast<long long>(size));
    return false;
  }
  pBytes->resize(static_cast<size_t>(size));
  return file.ReadExactAt(0, pBytes->data(), pBytes->size());
}

// An Xbox ADPCM file decoded into a plain PCM WAVE file in memory, for the mixer's loaders;
// false for any other file (and for a malformed one, which is traced with its reason).
bool DecodeXboxADPCMFile(const char* path, std::vector<uint8_t>* pWav) {
  std::vector<uint8_t> bytes;
  if (!ReadWaveFile(path, &bytes)) return false;
  XboxAdpcmSound sound;
  std::string why;
  switch (DecodeXboxAdpcmWav(bytes.data(), bytes.size(), &sound, &why)) {
    case XboxAdpcmResult::kNotXboxAdpcm:
      return false;
    case XboxAdpcmResult::kRefused:
      Trace("[Audio] Refusing Xbox ADPCM file '%s': %s\n", path, why.c_str());
      return false;
    case XboxAdpcmResult::kDecoded:
      break;
  }
  *pWav = BuildPcmWav(sound.samples.data(), sound.samples.size(), sound.channels, sound.sampleRate);
  return true;
}

// The mixer converts the decoded sound to its output format (channels and rate) as it loads.
Mix_Chunk* LoadXboxADPCM(const char* path) {
  std::vector<uint8_t> wav;
  if (!DecodeXboxADPCMFile(path, &wav)) return nullptr;
  SDL_RWops* rw = Mixer().SDL_RWFromConstMem(wav.data(), static_cast<int>(wav.size()));
  return rw ? Mixer().Mix_LoadWAV_RW(rw, 1) : nullptr;
}

// The mixer reads sound files through a stream opened here, as a plain file only: a named pipe
// or a device in a file's place would stall the main thread in the mixer's own open or read.
SDL_RWops* OpenSoundFile(const char* path) {
  FILE* file = XboxFS_IsBelowRoot(path) ? XboxFS_fopen(path, "rb") : platform::OpenStream(path, "rb");
  if (!file) {
    Mixer().SDL_SetError("Couldn't open '%s'", path);
    return nullptr;
  }
  SDL_RWops* rw = Mixer().SDL_RWFromFP(file, SDL_TRUE);
  if (!rw) std::fclose(file);
  return rw;
}

// The music type the mixer would guess from a file name's extension when it opens the file by
// name (it tells a few kinds apart better that way than by their first bytes); MUS_NONE lets it
// look at the bytes.
Mix_MusicType MusicTypeOfName(const char* path) {
  const char* dot = std::strrchr(path, '.');
  if (!dot) return MUS_NONE;
  const char* ext = dot + 1;
  static const struct {
    const char* ext;
    Mix_MusicType type;
  } kTypes[] = {{"wav", MUS_WAV},  {"mid", MUS_MID}, {"midi", MUS_MID}, {"kar", MUS_MID},
                {"ogg", MUS_OGG},  {"opus", MUS_OPUS}, {"flac", MUS_FLAC}, {"mpg", MUS_MP3},
                {"mpeg", MUS_MP3}, {"mp3", MUS_MP3}, {"mad", MUS_MP3}};
  for (const auto& t : kTypes)
    if (strcasecmp(ext, t.ext) == 0) return t.type;
  return MUS_NONE;
}

// Opens a file as music; an Xbox ADPCM song streams from its decoded copy in *pMemory, which
// must outlive the music.
Mix_Music* OpenMusic(const char* path, std::vector<uint8_t>* pMemory) {
  pMemory->clear();
  if (DecodeXboxADPCMFile(path, pMemory)) {
    SDL_RWops* rw = Mixer().SDL_RWFromConstMem(pMemory->data(), static_cast<int>(pMemory->size()));
    return rw ? Mixer().Mix_LoadMUS_RW(rw, 1) : nullptr;
  }
  SDL_RWops* rw = OpenSoundFile(path);
  return rw ? Mixer().Mix_LoadMUSType_RW(rw, MusicTypeOfName(path), 1) : nullptr;
}

void ResetMusicClock() {
  s_musicStartTicks = 0;
  s_musicPausePos = 0;
  s_musicPaused = false;
}

}  // namespace

void DashAudio_ChannelFinishedCallback(int channel) {
  if (ValidChannel(channel)) s_channelFinished[channel].store(1, std::memory_order_relaxed);
}

void DashAudio_PostMixCallback(void*, uint8_t* stream, int len) {
  if (!stream || len <= 0) return;
  const int frames = len / 4;
  const int w = s_pcmWritePos.load(std::memory_order_relaxed);
  // Only the last 512 frames of a longer buffer survive in the ring; skip the rest.
  const int first = frames > DASHAUDIO_PCM_RING_FRAMES ? frames - DASHAUDIO_PCM_RING_FRAMES : 0;
  for (int i = first; i < frames; ++i) {
    int16_t lr[2];
    std::memcpy(lr, stream + 4 * i, 4);
    const int slot = (w + i) % DASHAUDIO_PCM_RING_FRAMES;
    s_pcmRing[2 * slot].store(lr[0], std::memory_order_relaxed);
    s_pcmRing[2 * slot + 1].store(lr[1], std::memory_order_relaxed);
  }
  s_pcmWritePos.store((w + frames) % DASHAUDIO_PCM_RING_FRAMES, std::memory_order_relaxed);
}

int DashAudio_Init() {
  if (s_initialized) return 0;
  RouteAlsaErrorsToDebugger();
  if (!LoadMixer()) {
    DashMusic_Scan(XboxFS_HostPath("Q/Music").c_str());  // listed all the same, as without an output
    return -1;
  }
  if (Mixer().Mix_OpenAudio(DASHAUDIO_RATE, AUDIO_S16LSB, 2, 2048) < 0) {
    Trace("[Audio] Mix_OpenAudio failed: %s\n", Mixer().SDL_GetError());
    // Nothing opens the output again, so SDL's audio driver goes too: while it stands, ALSA's
    // looks for new devices every five seconds, each time printing ALSA's 35 lines again on a
    // machine without a sound card.
    Mixer().SDL_QuitSubSystem(SDL_INIT_AUDIO);
    // The library is listed all the same, so that the music player shows the songs and can say
    // why they do not play; their lengths stay unknown (the mixer's decoders need an output).
    DashMusic_Scan(XboxFS_HostPath("Q/Music").c_str());
    return -1;
  }
  const int got = Mixer().Mix_Init(kMixInitFlags);
  if ((got & kMixInitFlags) != kMixInitFlags)
    Trace("[Audio] Mix_Init partial: requested 0x%x, got 0x%x (%s)\n", kMixInitFlags, got, Mixer().SDL_GetError());
  Mixer().Mix_AllocateChannels(DASHAUDIO_CHANNELS);
  Mixer().Mix_ChannelFinished(&DashAudio_ChannelFinishedCallback);
  Mixer().Mix_SetPostMix(&DashAudio_PostMixCallback, nullptr);
  for (auto& flag : s_channelFinished) flag.store(0, std::memory_order_relaxed);
  for (auto& sound : s_sounds) sound = nullptr;
  s_soundCount = 0;
  s_initialized = true;
  DashMusic_Scan(XboxFS_HostPath("Q/Music").c_str());
  return 0;
}

void DashAudio_Shutdown() {
  DashMusic_Clear();  // listed also when no output opened
  if (!s_initialized) return;
  for (auto& sound : s_sounds) {
    if (sound) Mixer().Mix_FreeChunk(sound);
    sound = nullptr;
  }
  s_soundCount = 0;
  DashAudio_FreeMusic();
  Mixer().Mix_SetPostMix(nullptr, nullptr);
  Mixer().Mix_ChannelFinished(nullptr);
  Mixer().Mix_CloseAudio();
  Mixer().Mix_Quit();
  s_initialized = false;
  Trace("[Audio] SDL_mixer shutdown\n");
}

bool DashAudio_IsInitialized() { return s_initialized; }

void DashAudio_MuteAll() {
  if (!s_initialized) return;
  s_muted = true;
  Mixer().Mix_Volume(-1, 0);
  Mixer().Mix_VolumeMusic(0);
}

void DashAudio_UnmuteAll() {
  if (!s_initialized) return;
  s_muted = false;
  Mixer().Mix_Volume(-1, MIX_MAX_VOLUME);
  Mixer().Mix_VolumeMusic(MIX_MAX_VOLUME);
}

bool DashAudio_IsMuted() { return s_muted; }

int DashAudio_LoadSound(const char* path) {
  if (!s_initialized || !path) return -1;
  int slot = 0;
  while (slot < DASHAUDIO_MAX_SOUNDS && s_sounds[slot]) ++slot;
  if (slot == DASHAUDIO_MAX_SOUNDS) {
    Trace("[Audio] Sound cache full (%d)\n", DASHAUDIO_MAX_SOUNDS);
    return -1;
  }
  Mix_Chunk* chunk = LoadXboxADPCM(path);
  if (!chunk) {
    SDL_RWops* rw = OpenSoundFile(path);
    if (rw) chunk = Mixer().Mix_LoadWAV_RW(rw, 1);
  }
  if (!chunk) {
    Trace("[Audio] Failed to load '%s': %s\n", path, Mixer().SDL_GetError());
    return -1;
  }
  s_sounds[slot] = chunk;
  ++s_soundCount;
  return slot;
}

void DashAudio_FreeSound(int handle) {
  if (handle < 0 || handle >= DASHAUDIO_MAX_SOUNDS || !s_sounds[handle]) return;
  Mixer().Mix_FreeChunk(s_sounds[handle]);
  s_sounds[handle] = nullptr;
  --s_soundCount;
}

int DashAudio_GetSoundFrames(int handle) {
  if (handle < 0 || handle >= DASHAUDIO_MAX_SOUNDS || !s_sounds[handle]) return 0;
  return static_cast<int>(s_sounds[handle]->alen / 4);
}

int DashAudio_PlaySound(int handle, int loops, int fadeInMs, float vol) {
  if (handle < 0 || handle >= DASHAUDIO_MAX_SOUNDS || !s_sounds[handle]) return -1;
  // The channel is chosen here rather than by the mixer so that its finished flag, which may
  // still hold the end of an earlier sound, is cleared before this sound can end, and so that
  // it starts at this sound's volume: the mixer's fade-in rises to whatever volume the channel
  // had, which is the last sound's.
  int channel = -1;
  for (int i = 0; i < DASHAUDIO_CHANNELS && channel < 0; ++i)
    if (!Mixer().Mix_Playing(i)) channel = i;
  if (channel >= 0) {
    s_channelFinished[channel].store(0, std::memory_order_relaxed);
    Mixer().Mix_Volume(channel, s_muted ? 0 : DashAudio_VolumeToMixer(vol));
  }
  const int got = fadeInMs < 1 ? Mixer().Mix_PlayChannel(channel, s_sounds[handle], loops)
                               : Mixer().Mix_FadeInChannel(channel, s_sounds[handle], loops, fadeInMs);
  if (got < 0) {
    Trace("[Audio] PlaySound failed: %s\n", Mixer().SDL_GetError());
    return got;
  }
  if (s_muted) Mixer().Mix_Volume(got, 0);
  return got;
}

void DashAudio_StopChannel(int channel) {
  if (ValidChannel(channel)) Mixer().Mix_HaltChannel(channel);
}

void DashAudio_PauseChannel(int channel) {
  if (ValidChannel(channel)) Mixer().Mix_Pause(channel);
}

void DashAudio_ResumeChannel(int channel) {
  if (ValidChannel(channel)) Mixer().Mix_Resume(channel);
}

bool DashAudio_IsChannelPaused(int channel) { return ValidChannel(channel) && Mixer().Mix_Playing(channel) && Mixer().Mix_Paused(channel); }

void DashAudio_FadeOutChannel(int channel, int fadeMs) {
  if (!ValidChannel(channel)) return;
  // A paused channel never advances a fade: it would stay paused, holding its channel, with
  // nobody left to resume it. It is silent, so it halts at once.
  if (DashAudio_IsChannelPaused(channel)) {
    Mixer().Mix_HaltChannel(channel);
    return;
  }
  // The mixer refuses to fade out a channel whose volume is 0 (muted, a silent clip, the first
  // moments of a fade-in), and that sound would then play on with nobody left to stop it. A
  // silent fade-out is the same as halting at once; a fade already running is left alone.
  if (Mixer().Mix_FadeOutChannel(channel, fadeMs) == 0 && Mixer().Mix_Playing(channel) && Mixer().Mix_FadingChannel(channel) != MIX_FADING_OUT)
    Mixer().Mix_HaltChannel(channel);
}

int DashAudio_VolumeToMixer(float vol) {
  if (!(vol == vol)) return 0;  // NaN
  const float v = static_cast<float>(MIX_MAX_VOLUME) * vol;
  if (!(v > 0)) return 0;
  if (v >= MIX_MAX_VOLUME) return MIX_MAX_VOLUME;
  return static_cast<int>(v);
}

void DashAudio_PanToMixer(float pan, int* pLeft, int* pRight) {
  auto side = [](float v) {
    if (!(v > 0)) return 0;
    if (v >= 255) return 255;
    return static_cast<int>(v);
  };
  *pLeft = side(255.0f * (1.0f - pan) / 2.0f);
  *pRight = side(255.0f * (1.0f + pan) / 2.0f);
}

void DashAudio_SetChannelVolume(int channel, float vol) {
  if (s_muted || !ValidChannel(channel)) return;
  Mixer().Mix_Volume(channel, DashAudio_VolumeToMixer(vol));
}

void DashAudio_SetChannelPan(int channel, float pan) {
  if (!ValidChannel(channel)) return;
  int left, right;
  DashAudio_PanToMixer(pan, &left, &right);
  Mixer().Mix_SetPanning(channel, static_cast<Uint8>(left), static_cast<Uint8>(right));
}

int DashAudio_ChannelSound(int channel) {
  if (!s_initialized || !ValidChannel(channel) || !Mixer().Mix_Playing(channel)) return -1;
  const Mix_Chunk* chunk = Mixer().Mix_GetChunk(channel);
  for (int i = 0; i < DASHAUDIO_MAX_SOUNDS; ++i)
    if (chunk && s_sounds[i] == chunk) return i;
  return -1;
}

int DashAudio_DidChannelFinish(int channel) {
  if (!ValidChannel(channel)) return 0;
  return s_channelFinished[channel].exchange(0, std::memory_order_relaxed);
}

int DashAudio_LoadMusic(const char* path) {
  if (!s_initialized || !path) return -1;
  DashAudio_FreeMusic();
  Mix_Music* music = OpenMusic(path, &s_musicMemory);
  if (!music) {
    Trace("[Audio] Failed to load music '%s': %s\n", path, Mixer().SDL_GetError());
    s_musicMemory.clear();
    return -1;
  }
  s_music = music;
  ++s_musicSerial;
  return 0;
}

void DashAudio_FreeMusic() {
  if (s_music) {
    Mixer().Mix_HaltMusic();
    Mixer().Mix_FreeMusic(s_music);
    s_music = nullptr;
  }
  s_musicMemory.clear();
  s_musicMemory.shrink_to_fit();
  ResetMusicClock();
}

uint32_t DashAudio_GetMusicSerial() { return s_musicSerial; }

void DashAudio_PlayMusic(int loops, int fadeInMs) {
  if (!s_music) return;
  if (fadeInMs >= 1)
    Mixer().Mix_FadeInMusic(s_music, loops, fadeInMs);
  else
    Mixer().Mix_PlayMusic(s_music, loops);
  s_musicStartTicks = GetTickCount();
  s_musicPausePos = 0;
  s_musicPaused = false;
}

void DashAudio_StopMusic(int fadeOutMs) {
  // Paused music never advances a fade (it would stay paused for ever); it is silent, so it
  // halts at once.
  if (fadeOutMs >= 1 && !Mixer().Mix_PausedMusic())
    Mixer().Mix_FadeOutMusic(fadeOutMs);
  else
    Mixer().Mix_HaltMusic();
  ResetMusicClock();
}

void DashAudio_PauseMusic() {
  Mixer().Mix_PauseMusic();
  if (!s_musicPaused && s_musicStartTicks != 0)
    s_musicPausePos += static_cast<double>(GetTickCount() - s_musicStartTicks) / 1000.0;
  s_musicPaused = true;
}

void DashAudio_ResumeMusic() {
  Mixer().Mix_ResumeMusic();
  s_musicStartTicks = GetTickCount();
  s_musicPaused = false;
}

int DashAudio_IsMusicPlaying() { return Mixer().Mix_PlayingMusic() && !Mixer().Mix_PausedMusic() ? 1 : 0; }

void DashAudio_SetMusicVolume(float vol) {
  if (s_muted) return;
  Mixer().Mix_VolumeMusic(DashAudio_VolumeToMixer(vol));
}

double DashAudio_GetMusicPosition() {
  if (!s_music) return 0;
  const double reported = Mixer().Mix_GetMusicPosition(s_music);
  if (reported >= 0) return reported;
  if (s_musicPaused) return s_musicPausePos;
  if (s_musicStartTicks != 0)
    return s_musicPausePos + static_cast<double>(GetTickCount() - s_musicStartTicks) / 1000.0;
  return 0;
}

double DashAudio_GetMusicDuration() {
  if (!s_music) return 0;
  const double duration = Mixer().Mix_MusicDuration(s_music);
  return duration >= 0 ? duration : 0;
}

double DashAudio_ProbeMusicDuration(const char* path) {
  if (!s_initialized) return 0;  // unknown: the decoders open only with the mixer
  std::vector<uint8_t> memory;
  Mix_Music* music = OpenMusic(path, &memory);
  if (!music) return -1;
  const double duration = Mixer().Mix_MusicDuration(music);
  Mixer().Mix_FreeMusic(music);
  return duration;
}

void DashAudio_GetPCMSamples(int16_t* outLeft, int16_t* outRight, int count) {
  if (count > DASHAUDIO_PCM_RING_FRAMES) count = DASHAUDIO_PCM_RING_FRAMES;
  if (count <= 0) return;
  const int w = s_pcmWritePos.load(std::memory_order_relaxed);
  const int start = (w - count + DASHAUDIO_PCM_RING_FRAMES) % DASHAUDIO_PCM_RING_FRAMES;
  for (int i = 0; i < count; ++i) {
    const int slot = (start + i) % DASHAUDIO_PCM_RING_FRAMES;
    outLeft[i] = s_pcmRing[2 * slot].load(std::memory_order_relaxed);
    outRight[i] = s_pcmRing[2 * slot + 1].load(std::memory_order_relaxed);
  }
}

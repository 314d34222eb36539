// The audio engine: the program's only way to the sound device, a flat set of functions over
// SDL_mixer. Output is 44,100 Hz, signed 16-bit, stereo, in 2,048-sample buffers, mixed on 32
// channels. Up to 128 sounds are held decoded in memory (a handle is a slot 0-127); one music
// stream plays at a time, with a clock of its own for streams whose decoder reports no
// position. Muting silences everything at once. The final mix is tapped into a ring of the
// latest 512 stereo frames for the music visualizer.
//
// Every function runs on the main thread. The mixer's thread only runs the two callbacks,
// which write the 32 channel-finished flags, the ring and its write position as atomics.
//
// Without a sound device DashAudio_Init answers -1 and the program runs on silent: every load
// then answers -1 and the rest does nothing. The soundtrack library is listed all the same,
// without the songs' lengths.
#pragma once

#include <cstdint>

constexpr int DASHAUDIO_MAX_SOUNDS = 128;
constexpr int DASHAUDIO_CHANNELS = 32;
constexpr int DASHAUDIO_PCM_RING_FRAMES = 512;
constexpr int DASHAUDIO_RATE = 44100;

// Opens the mixer, installs the callbacks and scans the soundtrack library (also when no output
// opens); 0, or -1 when no output opens. A second call answers 0 and changes nothing.
int DashAudio_Init();
// Frees every sound and the music, clears the soundtrack list and closes the mixer.
void DashAudio_Shutdown();
bool DashAudio_IsInitialized();

void DashAudio_MuteAll();
void DashAudio_UnmuteAll();
bool DashAudio_IsMuted();

// A whole sound into the first free slot (Xbox ADPCM or anything the mixer reads); -1 on
// failure, traced.
int DashAudio_LoadSound(const char* path);
void DashAudio_FreeSound(int handle);
// The length of a loaded sound in output frames (44,100 a second), 0 for an empty slot.
int DashAudio_GetSoundFrames(int handle);
// Plays on the first free channel; loops -1 repeats for ever, 0 plays once. The channel's
// finished flag is cleared before the sound starts, so it reports this sound's end only. The
// channel starts at volume `vol` (0 while muted), which a fade-in rises to.
int DashAudio_PlaySound(int handle, int loops, int fadeInMs, float vol = 1.0f);
void DashAudio_StopChannel(int channel);
void DashAudio_PauseChannel(int channel);
void DashAudio_ResumeChannel(int channel);
// Whether the channel holds a paused sound.
bool DashAudio_IsChannelPaused(int channel);
// Fades the channel out over fadeMs, then halts it; a channel at volume 0 or paused halts at
// once.
void DashAudio_FadeOutChannel(int channel, int fadeMs);
void DashAudio_SetChannelVolume(int channel, float vol);  // 0-1; ignored while muted
void DashAudio_SetChannelPan(int channel, float pan);     // -1 left .. +1 right
// The handle of the sound the channel plays (paused counts as playing), or -1.
int DashAudio_ChannelSound(int channel);
// Takes the channel's finished flag: 1 once after the channel stopped, then 0.
int DashAudio_DidChannelFinish(int channel);

// The one music stream: loading replaces (and halts) whatever was loaded before.
int DashAudio_LoadMusic(const char* path);
void DashAudio_FreeMusic();
void DashAudio_PlayMusic(int loops, int fadeInMs);
// Halts the music, or fades it out when fadeOutMs is at least 1 (paused music halts at once).
void DashAudio_StopMusic(int fadeOutMs);
void DashAudio_PauseMusic();
void DashAudio_ResumeMusic();
int DashAudio_IsMusicPlaying();
void DashAudio_SetMusicVolume(float vol);
double DashAudio_GetMusicPosition();
double DashAudio_GetMusicDuration();
// Counts music loads: a loader remembers the value after its load and owns the stream while
// the count is unchanged (so it frees only its own music, never a later loader's).
uint32_t DashAudio_GetMusicSerial();

// The latest `count` mixed frames (at most 512), oldest first.
void DashAudio_GetPCMSamples(int16_t* outLeft, int16_t* outRight, int count);

// The length in seconds of a file opened as music, or a negative value when it cannot be
// opened (the soundtrack scan asks this once per song); 0 (unknown) while no output is open.
double DashAudio_ProbeMusicDuration(const char* path);

// The two mixer callbacks, exposed for tests that feed them directly.
void DashAudio_ChannelFinishedCallback(int channel);
void DashAudio_PostMixCallback(void* userData, uint8_t* stream, int len);

// The mapping of a 0-1 volume to the mixer's 0-128, and of a -1..1 pan to left/right 0-255.
int DashAudio_VolumeToMixer(float vol);
void DashAudio_PanToMixer(float pan, int* pLeft, int* pRight);

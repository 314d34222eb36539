// The music player's moving pictures ("AudioVisualizer"): while its source AudioClip plays, it
// takes the latest mixed samples from the audio engine's ring and paints an oscilloscope, a
// circle, a rotating scope or a spectrum analyser (with beat flash and curves) into the 8-bit
// surface of the dynamic texture it is a child of. It writes palette indices only, mostly 255.
//
// `type` chooses by its first letter: "a" analyser, "c" circle, "s" rotating scope, anything
// else the vertical scope. `channel` beginning with "r" draws the right channel, else the left.
//
// The effect state (peak hold, beat detector, curve mode and phase, angle tables) is shared by
// all visualizers and kept for the run.
#pragma once

#include "script/native.h"
#include "script/node_base.h"

#include <cstdint>

class CSurfx;

class CAudioVisualizer : public CCorvaneNode {
 public:
  CAudioVisualizer() = default;
  ~CAudioVisualizer() override;

  const PRD* GetPropMap() override { return m_rgprd; }
  const FND* GetFunctionMap() override { return c_rgfnd; }
  CNodeClass* GetNodeClass() override { return &classCAudioVisualizer; }
  // Its own behaviour, then the source clip's Advance with the same time.
  void Advance(float nSeconds) override;
  void RenderDynamicTexture(CSurfx* pSurface) override;

  static CObject* CreateNode();
  static CNodeClass classCAudioVisualizer;
  static const PRD m_rgprd[];
  static const FND c_rgfnd[];

  char* m_type = nullptr;
  char* m_channel = nullptr;
  CObject* m_source = nullptr;
  float m_scale = 1.0f;
  float m_offset = 0.0f;
  int16_t m_pcmLeft[256] = {};
  int16_t m_pcmRight[256] = {};
  int16_t m_fftLeft[128] = {};
  int16_t m_fftRight[128] = {};
  bool m_bFFTValid = false;

 private:
  void ComputeSpectra();
  bool m_bAdvancingSource = false;  // inside the source's Advance
};

// The shared effect state back to its start values (tests).
void AudioVisualizer_ResetEffectState();

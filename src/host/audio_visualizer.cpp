/*
 * Paints the latest mixed audio into the 8-bit surface of a dynamic texture. Advance passes time
 * on to the source node, guarded against re-entry. Each frame, RenderDynamicTexture copies 256
 * stereo frames from the engine's ring, interleaves them and picks one of four drawings by the
 * first letter of m_type. Only the analyser calls ComputeSpectra, and m_bFFTValid caches its
 * result until the next render clears it. Peak hold, beat detector, curve mode and its timer,
 * angle tables and curve phase live in file-scope statics that every instance shares.
 * AudioVisualizer_ResetEffectState sets them, and it also runs once at static initialisation.
 */
#include "host/audio_visualizer.h"

#include "base/engine_globals.h"
#include "host/audio_clip.h"
#include "host/audio_sdl.h"
#include "host/fft.h"
#include "render/surfx.h"
#include "script/object.h"

#include <cmath>
#include <vector>

// Script properties: each entry binds a script name and type to a field. The header entry names
// the class and the parent's table.
const PRD CAudioVisualizer::m_rgprd[] = {
    PRD_HEADER(CCorvaneNode::m_rgprd, "AudioVisualizer"),
    PRD_ENTRY(CAudioVisualizer, m_scale, pt_number, "scale"),
    PRD_ENTRY(CAudioVisualizer, m_offset, pt_number, "offset"),
    PRD_ENTRY(CAudioVisualizer, m_type, pt_string, "type"),
    PRD_ENTRY(CAudioVisualizer, m_channel, pt_string, "channel"),
    PRD_ENTRY(CAudioVisualizer, m_source, pt_node, "source"),
    PRD_END,
};

// Empty: only the end marker.
const FND CAudioVisualizer::c_rgfnd[] = {FND_END};

CObject* CAudioVisualizer::CreateNode() { return new CAudioVisualizer; }

namespace {

constexpr float kPi = 3.14159265358979323846f;

// Beat detector state: the largest and smallest bass seen in the current window (recent) and in
// the previous window (old), the frame at which each window began, and whether a flash has fired
// and not yet re-armed.
struct BassInfo {
  int max_recent, max_old, time_last_max;
  int min_recent, min_old, time_last_min;
  int activated;
};

// Cosine and sine of each column's angle. i stays -1 until the table is built, so any real surface
// width differs from it and triggers a build.
struct AngleTable {
  int i = -1;  // the width the table was built for
  std::vector<float> f;
};

// Shared by every visualizer for the whole run.
fft_state* s_fftState = nullptr;
// Twice the held peak level of each analyser column, so the decay of two per frame lowers the
// drawn peak by one level per frame.
int peak_buf[256];
BassInfo s_bass_info;
int s_beatFrame;  // the beat detector's frame counter
int s_spectral_amplitude;
int s_spectral_shift;
int s_mode_spectre;
uint8_t s_spectral_color;
XTIME timeToChange;
AngleTable s_cosw, s_sinw;
int x_curve;

// A static constructor, so the shared state holds its start values before the first render without
// any outside call.
struct EffectStateInit {
  EffectStateInit() { AudioVisualizer_ResetEffectState(); }
} s_effectStateInit;

// Screen coordinates from content-scaled values stay far inside int.
int ToPixel(float v) {
  // NaN fails v == v and maps to 0. Values beyond a million are clamped so the cast to int stays
  // defined.
  if (!(v == v)) return 0;
  if (v > 1.0e6f) return 1000000;
  if (v < -1.0e6f) return -1000000;
  return static_cast<int>(v);
}

// Each pixel that falls outside the surface is dropped, so trail points near the edges never write
// out of bounds.
void PutBlock(CSurfx* s, int x, int y) {
  for (int dy = 0; dy < 2; ++dy)
    for (int dx = 0; dx < 2; ++dx) {
      const int px = x + dx, py = y + dy;
      if (px >= 0 && px < s->m_nWidth && py >= 0 && py < s->m_nHeight) *s->Pixel(px, py) = 255;
    }
}

void BuildAngleTables(int W) {
  s_cosw.i = s_sinw.i = W;
  s_cosw.f.assign(W, 0);
  s_sinw.f.assign(W, 0);
  // Every column, not only every fourth, so widths that are not multiples of 4 find theirs.
  for (int j = 0; j < W; ++j) {
    // Column j maps to an angle from pi/2 at the left to just under 3pi/2 at the right. Cos
    // therefore runs 0, then -1, then back toward 0, tracing a left half circle that the curves
    // mirror to form the right half.
    const float angle = static_cast<float>(j) / static_cast<float>(W) * kPi + kPi / 2;
    s_cosw.f[j] = std::cos(angle);
    s_sinw.f[j] = std::sin(angle);
  }
}

}  // namespace

void AudioVisualizer_ResetEffectState() {
  // Angle tables reset to width -1 force a rebuild on the next curve frame. Mode -1 makes that
  // frame choose mode 0 and start its timer.
  for (int& p : peak_buf) p = 0;
  s_bass_info = BassInfo{};
  s_beatFrame = 0;
  s_spectral_amplitude = 50;
  s_spectral_shift = 30;
  s_mode_spectre = -1;
  s_spectral_color = 128;
  timeToChange = 0;
  s_cosw = AngleTable{};
  s_sinw = AngleTable{};
  x_curve = 0;
}

CAudioVisualizer::~CAudioVisualizer() {
  delete[] m_type;
  delete[] m_channel;
  if (m_source) m_source->Release();
}

void CAudioVisualizer::Advance(float nSeconds) {
  CCorvaneNode::Advance(nSeconds);
  // A source that leads back here (the visualizer itself, another visualizer whose source is
  // this one, a group holding this node) would otherwise advance it again without end.
  if (m_bAdvancingSource) return;
  if (m_source && IsNode(m_source)) {
    // ObjectHold keeps this node alive, and the AddRef keeps the source alive, through a call
    // whose events could release either. The flag is cleared before Release so that later frames
    // advance the source again.
    ObjectHold keep(this);
    CObject* pSource = m_source;
    pSource->AddRef();  // its events may drop it from this node
    m_bAdvancingSource = true;
    static_cast<CCorvaneNode*>(pSource)->Advance(nSeconds);
    m_bAdvancingSource = false;
    pSource->Release();
  }
}

void CAudioVisualizer::ComputeSpectra() {
  // Computes the power spectrum of each channel's 256 frames through the shared FFT state, which
  // is created on first use. A failed fft_init leaves m_bFFTValid false and the spectra unchanged.
  // Bins 0-127 keep sqrt(power)/256, clipped to 32767: a power of 1e8 gives 10000/256 = 39.
  if (m_bFFTValid) return;
  if (!s_fftState) s_fftState = fft_init();
  if (!s_fftState) return;
  float power[FFT_POINTS / 2 + 1];
  const int16_t* inputs[2] = {m_pcmLeft, m_pcmRight};
  int16_t* outputs[2] = {m_fftLeft, m_fftRight};
  for (int c = 0; c < 2; ++c) {
    fft_perform(inputs[c], power, s_fftState);
    for (int k = 0; k < 128; ++k) {
      const float magnitude = std::sqrt(power[k]) / 256;
      outputs[c][k] = static_cast<int16_t>(magnitude < 32767 ? magnitude : 32767);
    }
  }
  m_bFFTValid = true;
}

void CAudioVisualizer::RenderDynamicTexture(CSurfx* s) {
  // Draws only when the source is an AudioClip whose m_transportMode is 1; otherwise nothing is
  // drawn.
  if (!s || !m_source || !m_source->IsKindOf(&CAudioClip::classCAudioClip)) return;
  if (static_cast<CAudioClip*>(m_source)->m_transportMode != 1) return;

  // Fresh samples each frame invalidate the cached spectra. pcm interleaves the two channels as
  // left, right, so sample() picks a channel by the offset c.
  DashAudio_GetPCMSamples(m_pcmLeft, m_pcmRight, 256);
  m_bFFTValid = false;
  int16_t pcm[512];
  for (int i = 0; i < 256; ++i) {
    pcm[2 * i] = m_pcmLeft[i];
    pcm[2 * i + 1] = m_pcmRight[i];
  }

  const int W = s->m_nWidth;
  const int H = s->m_nHeight;
  // At most 256 rows of samples are used. sample() clamps its index to n - 1, so a drawing that
  // walks W points past n repeats the last sample.
  const int n = H < 256 ? H : 256;
  if (W <= 0 || n <= 0) return;
  const int c = m_channel && (m_channel[0] == 'r' || m_channel[0] == 'R') ? 1 : 0;
  auto sample = [&](int i) -> int { return pcm[2 * (i < n - 1 ? i : n - 1) + c]; };
  const char kind = m_type ? m_type[0] : 0;
  const float t = static_cast<float>(CorvaneGetNow());

  // Points (u, v) are rotated by 0.2 t radians and scaled by half the surface, and each is joined
  // to the previous one. u runs across -1.05..1.05 and v is the sample.
  if (kind == 's' || kind == 'S') {  // rotating scope
    const int xc = W / 2, yc = H / 2;
    const float step = 1.0f / static_cast<float>(W);
    const float B0 = std::cos(0.2f * t), B1 = std::sin(0.2f * t);
    float Xp = 0, Yp = 0;
    bool first = true;
    for (float sp = 0; sp <= 1; sp += step) {
      const float v = m_offset + static_cast<float>(sample(static_cast<int>(n * sp))) / 32767 * m_scale;
      const float u = 2.1f * (sp - 0.5f);
      const float X = B1 * v + B0 * u;
      const float Y = B1 * u - B0 * v;
      if (!first)
        s->Line(xc + ToPixel(xc * Xp), yc + ToPixel(yc * Yp), xc + ToPixel(xc * X), yc + ToPixel(yc * Y), 255);
      first = false;
      Xp = X;
      Yp = Y;
    }
    return;
  }

  // Draws a half circle of radius offset + scale * sample over angles 0..pi on the right and
  // mirrors it on the left. i runs up to about W and is clamped by sample().
  if (kind == 'c' || kind == 'C') {  // circle
    const int xc = W / 2, yc = H / 2;
    const float step = 1.0f / static_cast<float>(W);
    float Xp = 0, Yp = 0;
    int i = 0;
    for (float sp = 0; sp <= 1; sp += step, ++i) {
      const float r = m_offset + m_scale * static_cast<float>(sample(i)) / 32767;
      const float a = kPi * sp;
      const float X = std::sin(a) * r, Y = std::cos(a) * r;
      if (i > 0) {
        const int y0 = yc + ToPixel(yc * Yp), y1 = yc + ToPixel(yc * Y);
        s->Line(xc + ToPixel(xc * Xp), y0, xc + ToPixel(xc * X), y1, 255);
        s->Line(xc - ToPixel(xc * Xp), y0, xc - ToPixel(xc * X), y1, 255);
      }
      Xp = X;
      Yp = Y;
    }
    return;
  }

  // Places one point per row, moved from the centre by sample*W/65536. Full scale 32767 with W 640
  // gives 327, about half the width. The first segment starts at the top centre.
  if (kind != 'a' && kind != 'A') {  // vertical scope
    const int xc = W / 2;
    int px = xc, py = 0;
    for (int y = 0; y < n; ++y) {
      const int x = xc + ((sample(y) * W) >> 16);
      s->Line(px, py, x, y, 255);
      px = x;
      py = y;
    }
    return;
  }

  // Analyser bars with peak hold.
  ComputeSpectra();
  int level[256];
  for (int i = 0; i < 256; ++i) {
    // Left bins run reversed across the left half and right bins run forward across the right
    // half, so the lowest frequencies meet in the middle. The level is 8 ln(entry + 1) clamped to
    // 0..255: an entry of 1000 gives 55.
    const int entry = i < 128 ? m_fftLeft[127 - i] : m_fftRight[i - 128];
    const float l = 8 * std::log(static_cast<float>(entry) + 1);
    level[i] = !(l > 0) ? 0 : (l >= 255 ? 255 : static_cast<int>(l));
  }
  for (int i = 0; i < 256; ++i) {
    peak_buf[i] = peak_buf[i] > 2 ? peak_buf[i] - 2 : 0;
    if (level[i] * 2 > peak_buf[i]) peak_buf[i] = level[i] * 2;
  }
  // Each column reads band x*256/W. The bar, H*level/256 tall, is shaded from 255 at its top,
  // falling by one per row. The peak row is set to 255 only when it lies on the surface.
  for (int x = 0; x < W; ++x) {
    const int j = x * 256 / W;
    float h = static_cast<float>(H) * static_cast<float>(level[j]) / 256;
    if (h > H) h = static_cast<float>(H);
    int color = 255;
    for (int y = H - static_cast<int>(h); y < H; ++y, --color) *s->Pixel(x, y) = static_cast<uint8_t>(color > 0 ? color : 0);
    const int peakRow = H - static_cast<int>(static_cast<float>(H) * static_cast<float>(peak_buf[j] / 2) / 256);
    if (peakRow >= 0 && peakRow < H) *s->Pixel(x, peakRow) = 255;
  }

  // Beat flash.
  int bass = 0;
  // Bass is the mean of the first five bins of both channels, each divided by 16. Max and min are
  // tracked over windows of eleven frames. A full-surface flash fires when bass passes 60% of the
  // way from the old min to the old max, and re-arms only after bass falls below 40%, so one beat
  // gives one flash.
  for (int k = 0; k < 5; ++k) bass += (m_fftLeft[k] >> 4) + (m_fftRight[k] >> 4);
  bass /= 10;
  BassInfo& b = s_bass_info;
  if (bass > b.max_recent) b.max_recent = bass;
  if (bass < b.min_recent) b.min_recent = bass;
  if (s_beatFrame - b.time_last_max > 10) {
    b.max_old = b.max_recent;
    b.max_recent = 0;
    b.time_last_max = s_beatFrame;
  }
  if (s_beatFrame - b.time_last_min > 10) {
    b.min_old = b.min_recent;
    b.min_recent = 0;
    b.time_last_min = s_beatFrame;
  }
  if (bass > (6 * b.max_old + 4 * b.min_old) / 10 && b.activated == 0) {
    s->Fill(255);
    b.activated = 1;
  }
  if (bass < (4 * b.max_old + 6 * b.min_old) / 10 && b.activated == 1) b.activated = 0;
  ++s_beatFrame;

  // Spectral curves.
  const XTIME now = CorvaneGetNow();
  // The mode steps through 0..4 and wraps, holding each for 3 plus rnd(5) on the engine clock.
  if (s_mode_spectre < 0 || now >= timeToChange) {
    ++s_mode_spectre;
    timeToChange = now + 3 + rnd(5);
    if (s_mode_spectre < 0 || s_mode_spectre > 4) s_mode_spectre = 0;
  }
  if (W != s_cosw.i) BuildAngleTables(W);
  const int A = s_spectral_amplitude;
  const uint8_t C = s_spectral_color;
  // D moves the curves away from the centre by s_spectral_shift/256 of the height: 30 with H 480
  // gives 56. Sample heights are H*(sample>>8)*A >> 12: full scale 127 with H 480 and A 50 gives
  // 744.
  const int D = (s_spectral_shift * H) >> 8;
  const int hx = W >> 1, hy = H >> 1;
  const int mode = s_mode_spectre;
  const float* cosw = s_cosw.f.data();
  const float* sinw = s_sinw.f.data();
  // The first point averages the two channels' first samples.
  float pr = static_cast<float>((H * ((m_pcmRight[0] + m_pcmLeft[0]) >> 9) * A) >> 12);
  if (mode == 3 && pr < 0) pr = 0;
  float pl = pr;
  // Works in steps of four columns. The sample index ((i*256)/W)/5 covers only the first 51
  // samples (W 640 and i 636 give 50). Modes 0-2 draw horizontal traces, plus vertical ones in
  // mode 2, offset by D. Modes 3 and 4 bend the traces round the angle tables, the right channel
  // on the left half and the left channel mirrored.
  for (int i = 4; i < W; i += 4) {
    const int m = ((i * 256) / W) / 5;
    float nr = static_cast<float>((H * (m_pcmRight[m] >> 8) * A) >> 12);
    float nl = static_cast<float>((H * (m_pcmLeft[m] >> 8) * A) >> 12);
    switch (mode) {
      case 0:
        s->Line(i - 4, ToPixel(D + hy + pl), i, ToPixel(D + hy + nl), C);
        break;
      case 1:
        s->Line(i - 4, ToPixel(D + hy + pr), i, ToPixel(D + hy + nr), C);
        s->Line(i - 4, ToPixel(hy - D + pl), i, ToPixel(hy - D + nl), C);
        break;
      case 2:
        s->Line(i - 4, ToPixel(D + hy + pr), i, ToPixel(D + hy + nr), C);
        s->Line(i - 4, ToPixel(hy - D + pr), i, ToPixel(hy - D + nr), C);
        s->Line(ToPixel(D + hx + pl), i - 4, ToPixel(D + hx + nl), i, C);
        s->Line(ToPixel(hx - D + pl), i - 4, ToPixel(hx - D + nl), i, C);
        break;
      default:  // 3 (the curves kept outside their circle) and 4
        if (mode == 3) {
          if (nr < 0) nr = 0;
          if (nl < 0) nl = 0;
        }
        s->Line(ToPixel(hx + (D + pr) * cosw[i - 4]), ToPixel(hy + (D + pr) * sinw[i - 4]),
                ToPixel(hx + (D + nr) * cosw[i]), ToPixel(hy + (D + nr) * sinw[i]), C);
        s->Line(ToPixel(hx - (D + pl) * cosw[i - 4]), ToPixel(hy + (D + pl) * sinw[i - 4]),
                ToPixel(hx - (D + nl) * cosw[i]), ToPixel(hy + (D + nl) * sinw[i]), C);
        break;
    }
    pr = nr;
    pl = nl;
  }
  // Closes the circular modes with a line between the last points of the two curves.
  if ((mode == 3 || mode == 4) && W >= 4) {
    s->Line(ToPixel(hx + (D + pr) * cosw[W - 4]), ToPixel(hy + (D + pr) * sinw[W - 4]),
            ToPixel(hx - (D + pl) * cosw[W - 4]), ToPixel(hy + (D + pl) * sinw[W - 4]), C);
  }

  // Curve trail.
  int k = x_curve;
  // Draws two trails of 64 blocks each, rotated slowly by k/1000. Both start from x_curve, and the
  // phase then advances by 64 per frame.
  for (int j = 0; j < 2; ++j) {
    k = x_curve;
    for (int p = 0; p < 64; ++p, ++k) {
      const float kf = static_cast<float>(k);
      const float a = std::cos(kf / (j * 80 * 1.34f + 80)) * H * 0.1953125f;
      const float bb = std::sin(kf / ((j * 80 * 0.93f + 80) * 1.756f)) * H * 0.1953125f;
      const float r = kf * 0.001f;
      const float x = W / 2 + std::cos(r) * a + std::sin(r) * bb;
      const float y = H / 2 + std::sin(r) * a - std::cos(r) * bb;
      PutBlock(s, ToPixel(x), ToPixel(y));
    }
  }
  x_curve = k;
}

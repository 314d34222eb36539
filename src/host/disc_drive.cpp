// The disc drive and the DVD player: a media file opened from the menu bar played as a disc.
#include "host/disc_drive.h"

#include "base/debug.h"
#include "base/memutil.h"
#include "host/audio_sdl.h"
#include "host/dashapp.h"
#include "host/media_player.h"
#include "platform/gl.h"
#include "render/gl_state.h"
#include "script/instance.h"
#include "script/runner.h"
#include "script/string_object.h"

#include <algorithm>
#include <cstring>

namespace {

// A typed chapter number is applied this long after its last digit.
constexpr float kDigitSeconds = 2.0f;
// A backward scan steps once this many seconds have been collected.
constexpr float kBackScanStep = 0.25f;

// The largest number kDVDNumberDigits digits can type (999).
int LargestDVDNumber() {
  // Appends one nine per digit: with kDVDNumberDigits at 3 the value goes 9, 99, 999.
  int largest = 0;
  for (int i = 0; i < kDVDNumberDigits; ++i) largest = largest * 10 + 9;
  return largest;
}

}  // namespace

// ---- DiscDrive ----

CDiscDrive* CDiscDrive::s_instance = nullptr;

// Script properties of DiscDrive, chained after the base node's table; discType reads the owned
// string and locked is a plain flag.
const PRD CDiscDrive::m_rgprd[] = {
    PRD_HEADER(CCorvaneNode::m_rgprd, "DiscDrive"),
    PRD_ENTRY(CDiscDrive, m_discType, pt_string, "discType"),
    PRD_ENTRY(CDiscDrive, m_locked, pt_boolean, "locked"),
    PRD_END,
};

const FND CDiscDrive::c_rgfnd[] = {
    FND_ENTRY(CDiscDrive, getTrackCount, sig_int, "getTrackCount"),
    FND_ENTRY(CDiscDrive, FormatTotalTime, sig_str, "FormatTotalTime"),
    FND_ENTRY(CDiscDrive, FormatTrackTime, sig_str_int, "FormatTrackTime"),
    FND_ENTRY(CDiscDrive, LaunchDisc, sig_void, "LaunchDisc"),
    FND_ENTRY(CDiscDrive, OpenTray, sig_void, "OpenTray"),
    FND_ENTRY(CDiscDrive, CloseTray, sig_void, "CloseTray"),
    FND_ENTRY(CDiscDrive, getArtist, sig_str, "getArtist"),
    FND_ENTRY(CDiscDrive, getTitle, sig_str, "getTitle"),
    FND_ENTRY(CDiscDrive, getTrackName, sig_str_int, "getTrackName"),
    FND_END,
};

CObject* CDiscDrive::CreateNode() { return new CDiscDrive; }

// Each new drive becomes s_instance, so DiscDrive_SetDiscType reaches the most recently built one;
// the disc type starts as an owned copy of "none".
CDiscDrive::CDiscDrive() : m_discType(CopyText("none")) { s_instance = this; }

// Clears s_instance only while it still points here, so destroying an older drive leaves a newer
// one reachable.
CDiscDrive::~CDiscDrive() {
  if (s_instance == this) s_instance = nullptr;
  delete[] m_discType;
}

// No disc metadata is read: zero tracks, "0:00" for every time, and empty artist, title and track
// names whatever track is asked for.
int CDiscDrive::getTrackCount() { return 0; }
CStrObject* CDiscDrive::FormatTotalTime() { return new CStrObject("0:00"); }
CStrObject* CDiscDrive::FormatTrackTime(int) { return new CStrObject("0:00"); }
CStrObject* CDiscDrive::getArtist() { return new CStrObject(""); }
CStrObject* CDiscDrive::getTitle() { return new CStrObject(""); }
CStrObject* CDiscDrive::getTrackName(int) { return new CStrObject(""); }
void CDiscDrive::OpenTray() {}
void CDiscDrive::CloseTray() {}

// Hands the start to the scripts by calling StartDVDPlayer on g_pObject; without g_pObject only
// the trace line is written.
void CDiscDrive::LaunchDisc() {
  Trace("[DiscDrive] LaunchDisc intercepted\n");
  if (g_pObject) CallFunction(g_pObject, "StartDVDPlayer");
}

void DiscDrive_SetDiscType(const char* type) {
  CDiscDrive* drive = CDiscDrive::s_instance;
  if (!drive) return;
  if (!type) type = "none";
  // wasNone is taken before the text is replaced, so the branch below can tell a real removal from
  // a repeated "none"; a null type counts as "none".
  const bool wasNone = !drive->m_discType || std::strcmp(drive->m_discType, "none") == 0;
  ReplaceText(drive->m_discType, type);
  // Any type other than "none" starts the player again, even when a disc was already set; "none"
  // goes to the launcher only after a disc was present, so a second eject does nothing.
  if (std::strcmp(type, "none") != 0) {
    if (g_pObject) {
      CallFunction(g_pObject, "StartDVDPlayer");
      Trace("[DiscDrive] discType='%s', called StartDVDPlayer directly\n", type);
    }
  } else if (!wasNone) {
    if (g_pObject) CallFunction(g_pObject, "GoToLauncher");
    Trace("[DiscDrive] discType='none', navigated to launcher\n");
  }
}

// ---- DVDPlayer ----

const PRD CDVDPlayer::m_rgprd[] = {
    PRD_HEADER(CCorvaneNode::m_rgprd, "DVDPlayer"),
    PRD_ENTRY(CDVDPlayer, m_speed, pt_number, "speed"),
    PRD_ENTRY(CDVDPlayer, m_title, pt_integer, "title"),
    PRD_ENTRY(CDVDPlayer, m_chapter, pt_integer, "chapter"),
    PRD_ENTRY(CDVDPlayer, m_hours, pt_integer, "hours"),
    PRD_ENTRY(CDVDPlayer, m_minutes, pt_integer, "minutes"),
    PRD_ENTRY(CDVDPlayer, m_seconds, pt_integer, "seconds"),
    PRD_ENTRY(CDVDPlayer, m_frames, pt_integer, "frames"),
    PRD_ENTRY(CDVDPlayer, m_videoModePreferrence, pt_integer, "videoModePreferrence"),
    PRD_ENTRY(CDVDPlayer, m_parentalLevel, pt_integer, "parentalLevel"),
    PRD_ENTRY(CDVDPlayer, m_audioStream, pt_integer, "audioStream"),
    PRD_ENTRY(CDVDPlayer, m_left, pt_integer, "left"),
    PRD_ENTRY(CDVDPlayer, m_top, pt_integer, "top"),
    PRD_ENTRY(CDVDPlayer, m_width, pt_integer, "width"),
    PRD_ENTRY(CDVDPlayer, m_height, pt_integer, "height"),
    PRD_ENTRY(CDVDPlayer, m_closedCaption, pt_boolean, "closedCaption"),
    PRD_ENTRY(CDVDPlayer, m_subTitle, pt_integer, "subTitle"),
    PRD_ENTRY(CDVDPlayer, m_domain, pt_integer, "domain"),
    PRD_ENTRY(CDVDPlayer, m_angle, pt_integer, "angle"),
    PRD_ENTRY(CDVDPlayer, m_angleCount, pt_integer, "angleCount"),
    PRD_ENTRY(CDVDPlayer, m_playbackMode, pt_integer, "playbackMode"),
    PRD_ENTRY(CDVDPlayer, m_audioFormat, pt_integer, "audioFormat"),
    PRD_ENTRY(CDVDPlayer, m_audioChannels, pt_integer, "audioChannels"),
    PRD_ENTRY(CDVDPlayer, m_audioLanguage, pt_string, "audioLanguage"),
    PRD_ENTRY(CDVDPlayer, m_subTitleLanguage, pt_string, "subTitleLanguage"),
    PRD_ENTRY(CDVDPlayer, m_abRepeatState, pt_integer, "abRepeatState"),
    PRD_ENTRY(CDVDPlayer, m_number, pt_integer, "number"),
    PRD_ENTRY(CDVDPlayer, m_scanSpeed, pt_integer, "scanSpeed"),
    PRD_ENTRY(CDVDPlayer, m_scanSlow, pt_boolean, "scanSlow"),
    PRD_ENTRY(CDVDPlayer, m_autoStop, pt_boolean, "autoStop"),
    PRD_ENTRY(CDVDPlayer, m_bScanBackward, pt_boolean, "bScanBackward"),
    PRD_END,
};

// Stringizes the method name, so each script name equals its C++ name; it is undefined again after
// the table.
#define DVD_METHOD(method, sig) FND_ENTRY(CDVDPlayer, method, sig, #method)

const FND CDVDPlayer::c_rgfnd[] = {
    DVD_METHOD(init, sig_void),
    DVD_METHOD(goUp, sig_void),
    DVD_METHOD(menu, sig_void),
    DVD_METHOD(titleMenu, sig_void),
    DVD_METHOD(selectUp, sig_void),
    DVD_METHOD(selectDown, sig_void),
    DVD_METHOD(selectRight, sig_void),
    DVD_METHOD(selectLeft, sig_void),
    DVD_METHOD(activate, sig_void),
    DVD_METHOD(nextAngle, sig_void),
    DVD_METHOD(enableWideScreen, sig_void),
    DVD_METHOD(disableWideScreen, sig_void),
    DVD_METHOD(refreshAudioSettings, sig_void),
    DVD_METHOD(play, sig_void),
    DVD_METHOD(stop, sig_void),
    DVD_METHOD(resume, sig_void),
    DVD_METHOD(pause, sig_void),
    DVD_METHOD(playOrPause, sig_void),
    DVD_METHOD(nextAudioStream, sig_void),
    DVD_METHOD(nextSubtitle, sig_void),
    DVD_METHOD(startChapter, sig_void),
    DVD_METHOD(nextChapter, sig_void),
    DVD_METHOD(prevChapter, sig_void),
    DVD_METHOD(forwardScan, sig_void),
    DVD_METHOD(backwardScan, sig_void),
    DVD_METHOD(stopScan, sig_void),
    DVD_METHOD(eject, sig_void),
    DVD_METHOD(setScale, sig_void_num),
    DVD_METHOD(setZoomPos, sig_void_num_num),
    DVD_METHOD(frameAdvance, sig_void),
    DVD_METHOD(frameReverse, sig_void),
    DVD_METHOD(isUOPValid, sig_int_int),
    DVD_METHOD(abRepeat, sig_void),
    DVD_METHOD(digit, sig_void_int),
    DVD_METHOD(isPlaybackDomain, sig_int),
    FND_END,
};

#undef DVD_METHOD

CObject* CDVDPlayer::CreateNode() { return new CDVDPlayer; }

CDVDPlayer::~CDVDPlayer() {
  delete[] m_audioLanguage;
  delete[] m_subTitleLanguage;
}

// Returns the scan properties to normal speed only; each caller sets the media player's speed
// itself.
void CDVDPlayer::EndScan() {
  m_scanSpeed = 1;
  m_scanSlow = false;
  m_bScanBackward = false;
}

// A null or empty answer keeps the previous language text rather than clearing it.
void CDVDPlayer::RefreshTrackLanguages() {
  const char* audio = MediaPlayer_GetAudioLanguage();
  const char* subtitle = MediaPlayer_GetSubtitleLanguage();
  if (audio && *audio) ReplaceText(m_audioLanguage, audio);
  if (subtitle && *subtitle) ReplaceText(m_subTitleLanguage, subtitle);
}

// Leaves any forward or backward scan first so playback resumes at speed 1, and reports mode 3 at
// once instead of waiting for Advance to notice.
void CDVDPlayer::play() {
  if (m_scanSpeed > 1 || m_bScanBackward) {
    EndScan();
    MediaPlayer_SetSpeed(1.0);
  }
  MediaPlayer_Play();
  m_playbackMode = 3;
}

// Resets scan, A-B loop and zoom on both sides before stopping; playbackMode is left for Advance,
// which moves it to 0 and fires OnPlaybackModeChange once the player reports MP_STOPPED.
void CDVDPlayer::stop() {
  EndScan();
  MediaPlayer_SetSpeed(1.0);
  MediaPlayer_ClearABLoop();
  m_zoomScale = 1.0f;
  m_zoomX = m_zoomY = 0;
  MediaPlayer_SetZoom(1.0);
  MediaPlayer_SetZoomPos(0.0, 0.0);
  MediaPlayer_Stop();
}

void CDVDPlayer::resume() { MediaPlayer_Play(); }
void CDVDPlayer::pause() { MediaPlayer_Pause(); }

// A plain toggle only during ordinary play or pause; while scanning (5), frame stepping (8) or
// with a scan speed above 1, the press returns to normal play instead.
void CDVDPlayer::playOrPause() {
  if (m_playbackMode != 5 && m_playbackMode != 8 && m_scanSpeed <= 1 && !m_bScanBackward) {
    MediaPlayer_TogglePause();
    return;
  }
  EndScan();
  m_backScanAccum = 0;
  MediaPlayer_SetSpeed(1.0);
  MediaPlayer_Play();
  m_playbackMode = 3;
}

// The language fields are refreshed before OnAudioChange runs, so its handler reads the new
// track's language.
void CDVDPlayer::nextAudioStream() {
  MediaPlayer_NextAudioTrack();
  RefreshTrackLanguages();
  ObjectHold keep(this);
  CallFunction(this, "OnAudioChange");
}

// Same order as nextAudioStream, for the subtitle track and OnSubTitleChange.
void CDVDPlayer::nextSubtitle() {
  MediaPlayer_NextSubtitleTrack();
  RefreshTrackLanguages();
  ObjectHold keep(this);
  CallFunction(this, "OnSubTitleChange");
}

// Seeks to position 0 of the media, not to the start of the current chapter.
void CDVDPlayer::startChapter() { MediaPlayer_Seek(0.0); }
void CDVDPlayer::nextChapter() { MediaPlayer_NextChapter(); }
void CDVDPlayer::prevChapter() { MediaPlayer_PrevChapter(); }

// Each press doubles the speed and wraps to 2 past the cap: from play 2, 4, 8, 16, 32, then 2
// again because 32 is above 31.
void CDVDPlayer::forwardScan() {
  m_bScanBackward = false;
  if (m_playbackMode == 1) {
    // From pause the scan is slow motion.
    m_scanSlow = true;
    // From pause the cap is 15, giving 2, 4, 8, 16 then 2, played at 1/2 down to 1/16 of normal
    // speed.
    m_scanSpeed = (m_scanSpeed >= 2 && m_scanSpeed <= 15) ? m_scanSpeed * 2 : 2;
    MediaPlayer_SetSpeed(1.0 / m_scanSpeed);
    MediaPlayer_Play();
  } else {
    m_scanSlow = false;
    m_scanSpeed = (m_scanSpeed >= 2 && m_scanSpeed <= 31) ? m_scanSpeed * 2 : 2;
    MediaPlayer_SetSpeed(m_scanSpeed);
  }
  m_playbackMode = 5;
}

// Same doubling as forwardScan, but the player is only paused; Advance moves the position back
// while m_bScanBackward is set and the mode is 5.
void CDVDPlayer::backwardScan() {
  if (m_playbackMode == 1) {
    m_scanSlow = true;
    m_scanSpeed = (m_scanSpeed >= 2 && m_scanSpeed <= 15) ? m_scanSpeed * 2 : 2;
  } else {
    m_scanSlow = false;
    m_scanSpeed = (m_scanSpeed >= 2 && m_scanSpeed <= 31) ? m_scanSpeed * 2 : 2;
  }
  m_bScanBackward = true;
  MediaPlayer_Pause();
  // Restarting the accumulator puts the first backward jump a full kBackScanStep after the press.
  m_backScanAccum = 0;
  m_playbackMode = 5;
}

// Ends either scan direction and returns to normal-speed play.
void CDVDPlayer::stopScan() {
  EndScan();
  m_backScanAccum = 0;
  MediaPlayer_SetSpeed(1.0);
  MediaPlayer_Play();
  m_playbackMode = 3;
}

void CDVDPlayer::eject() {
  stop();
  DashAudio_UnmuteAll();
}

// Kept in the fields that stop resets and forwarded unchanged to the media player.
void CDVDPlayer::setScale(float nScale) {
  m_zoomScale = nScale;
  MediaPlayer_SetZoom(nScale);
}

void CDVDPlayer::setZoomPos(float x, float y) {
  m_zoomX = x;
  m_zoomY = y;
  MediaPlayer_SetZoomPos(x, y);
}

// Mode 8 keeps Advance from turning the mode back into play or pause after the step; play,
// playOrPause or stopScan leave it.
void CDVDPlayer::frameAdvance() {
  MediaPlayer_FrameStep();
  m_playbackMode = 8;
}

void CDVDPlayer::frameReverse() {
  MediaPlayer_FrameBackStep();
  m_playbackMode = 8;
}

// Every user operation is reported as allowed, whatever its number.
int CDVDPlayer::isUOPValid(int) { return 1; }

// Cycles off, point A set, A-B looping, off; Advance overwrites m_abRepeatState from the media
// player every frame, so the player's state wins.
void CDVDPlayer::abRepeat() {
  switch (m_abRepeatState) {
    case 0:
      MediaPlayer_SetABLoopA();
      m_abRepeatState = 1;
      break;
    case 1:
      MediaPlayer_SetABLoopB();
      m_abRepeatState = 2;
      break;
    default:
      MediaPlayer_ClearABLoop();
      m_abRepeatState = 0;
      break;
  }
}

void CDVDPlayer::digit(int d) {
  // -1 cancels the typed number and its pending timer.
  if (d == -1) {
    m_digitAccum = 0;
    m_number = 0;
    m_digitTimer = 0;
    return;
  }
  // Only digits, and no more of them than a chapter number has: the number becomes the count
  // of chapter steps when it is applied.
  if (d < 0 || d > 9) return;
  // limit is 10 to the power kDVDNumberDigits - 1, 100 for three digits: typing 1, 2, 3 gives 123,
  // and a fourth digit is ignored because 123 is not below 100.
  int limit = 1;
  for (int i = 1; i < kDVDNumberDigits; ++i) limit *= 10;
  if (m_digitAccum >= limit) return;
  m_digitAccum = m_digitAccum * 10 + d;
  m_number = m_digitAccum;
  // Each accepted digit restarts the kDigitSeconds wait, so the number is applied two seconds
  // after the last digit.
  m_digitTimer = kDigitSeconds;
}

// 1 while the media player is playing or paused, 0 otherwise.
int CDVDPlayer::isPlaybackDomain() {
  const int state = MediaPlayer_GetState();
  return state == MP_PLAYING || state == MP_PAUSED ? 1 : 0;
}

// Runs the base node first; while media plays or is paused it copies the player's position and
// track state into the script properties, and on stop it resets the mode once.
void CDVDPlayer::Advance(float nSeconds) {
  CCorvaneNode::Advance(nSeconds);
  ObjectHold keep(this);
  const int state = MediaPlayer_GetState();
  if (state == MP_PLAYING || state == MP_PAUSED) {
    const double p = MediaPlayer_GetPosition();
    // Splits the position in seconds: 3725.5 gives 1 hour, 2 minutes, 5 seconds and frame 15 at 30
    // frames per second.
    const int whole = static_cast<int>(p);
    m_hours = whole / 3600;
    m_minutes = whole % 3600 / 60;
    m_seconds = whole % 60;
    m_frames = static_cast<int>(30 * (p - whole));
    m_speed = static_cast<float>(MediaPlayer_GetSpeed());
    m_chapter = MediaPlayer_GetChapter();
    m_audioFormat = MediaPlayer_GetAudioFormat();
    m_audioChannels = MediaPlayer_GetAudioChannels();
    m_subTitle = MediaPlayer_GetSubtitleTrack();
    m_title = 1;

    // Backward scan moves in jumps: time collects until kBackScanStep, then the position drops by
    // scanSpeed times the collected time, so speed 4 over 0.25 s seeks 1 s back.
    if (m_playbackMode == 5 && m_bScanBackward) {
      m_backScanAccum += nSeconds;
      if (m_backScanAccum >= kBackScanStep) {
        MediaPlayer_SeekRelative(-(m_scanSpeed * static_cast<double>(m_backScanAccum)));
        m_backScanAccum = 0;
      }
    }

    if (m_digitTimer > 0) {
      m_digitTimer -= nSeconds;
      // When the wait runs out, a typed number n of 1 or more seeks to the start and steps forward
      // n - 1 chapters, so 5 makes four steps; 0 is discarded.
      if (m_digitTimer <= 0) {
        m_digitTimer = 0;
        if (m_number >= 1) {
          // Scripts may store any number: no more steps than a typed one can ask for.
          const int steps = std::min(m_number, LargestDVDNumber()) - 1;
          MediaPlayer_Seek(0.0);
          for (int i = 0; i < steps; ++i) MediaPlayer_NextChapter();
        }
        m_number = 0;
        m_digitAccum = 0;
      }
    }

    // Scanning and frame stepping keep their modes; otherwise the mode follows the player, and the
    // event fires only when it changes, with domain set to 3.
    if (m_playbackMode != 5 && m_playbackMode != 8) {
      const int mode = state == MP_PLAYING ? 3 : 1;
      if (mode != m_playbackMode) {
        m_playbackMode = mode;
        m_domain = 3;
        m_visible = true;
        CallFunction(this, "OnPlaybackModeChange");
      }
    }
    m_visible = true;

    // OnTimeChange fires once per displayed whole second; m_lastOsdSeconds starts at -1, so the
    // first playing frame always fires it.
    const int osd = m_hours * 3600 + m_minutes * 60 + m_seconds;
    if (osd != m_lastOsdSeconds) {
      m_lastOsdSeconds = osd;
      CallFunction(this, "OnTimeChange");
    }
  } else if (state == MP_STOPPED && m_playbackMode != 0) {
    m_playbackMode = 0;
    EndScan();
    m_title = 0;
    m_domain = 0;
    CallFunction(this, "OnPlaybackModeChange");
  }
  // Read in every state, so abRepeat's own change lasts only until the player reports its state.
  m_abRepeatState = MediaPlayer_GetABRepeatState();
}

void CDVDPlayer::Render() {
  // Draws only when there is video, at the GL viewport's width and height, or at 0 by 0 when
  // Render_HasGLContext reports no context.
  if (!MediaPlayer_HasVideo()) return;
  GLint viewport[4] = {0, 0, 0, 0};
  if (Render_HasGLContext()) glGetIntegerv(GL_VIEWPORT, viewport);
  MediaPlayer_RenderToScreen(viewport[2], viewport[3]);
}

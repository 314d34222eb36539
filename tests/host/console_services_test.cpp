// Console substitutes: the text copies, the network status, the title lists and the media
// player that has no back end.
#include "host/console_services.h"

#include "host/media_player.h"
#include "platform/diag_sink.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Ansi and Unicode, given the same char buffers, both act like strncpy. They copy at most n
// characters, pad to n with NULs, and write no terminator when the text has n or more characters.
// With "ab" and n = 6: two letters, four NULs, and bytes 6 and 7 keep '#'.
TEST(ConsoleServices, TextCopiesPadWithNulsAndLeaveALongTextUnterminated) {
  for (auto copy : {&Ansi, &Unicode}) {
    char buffer[8];
    // The '#' fill shows exactly which bytes a copy writes.
    std::memset(buffer, '#', sizeof(buffer));
    EXPECT_EQ(copy(buffer, "ab", 6), buffer);
    EXPECT_EQ(std::string(buffer, 8), std::string("ab\0\0\0\0##", 8)) << "the rest of the 6 is padded";
    std::memset(buffer, '#', sizeof(buffer));
    copy(buffer, "abcdefgh", 6);
    EXPECT_EQ(std::string(buffer, 8), "abcdef##") << "no terminator when the text is longer";
    std::memset(buffer, '#', sizeof(buffer));
    // A count of 0 writes nothing, not even a terminator.
    copy(buffer, "abc", 0);
    EXPECT_EQ(buffer[0], '#');
  }
}

TEST(ConsoleServices, NetworkStatusFallsBackToTheLoopback) {
  XNADDR xna;
  // The 0xAB fill makes any field the call leaves unwritten show up as nonzero.
  std::memset(&xna, 0xAB, sizeof(xna));
  // The lookup succeeds but answers address 0; the status still falls back to the loopback
  // address.
  SetHostAddressLookupForTest([](DWORD* address) {
    *address = 0;  // a lookup that answers no address
    return true;
  });
  EXPECT_EQ(XNetGetConfigStatus(&xna), 0u);
  EXPECT_EQ(xna.ina, XNET_LOOPBACK_ADDRESS);
  EXPECT_EQ(xna.inaOnline, 0u) << "the record is cleared first";
  // With the real lookup back in place, net::init succeeds and net::getAddress answers 0.
  SetHostAddressLookupForTest(nullptr);
  EXPECT_TRUE(net::init());
  EXPECT_EQ(net::getAddress(), 0u);
}

TEST(ConsoleServices, SubstitutesAnswerWithoutDoingAnything) {
  // Every entry of g_titles reports not valid.
  for (const CTitleArray& titles : g_titles) EXPECT_FALSE(titles.IsValid());
  EXPECT_FALSE(IsDiscordRelayEnabled());
  EXPECT_FALSE(SendDiscordRelayFromConfig("hello"));
  EXPECT_EQ(XGWriteSurfaceToFile(nullptr, "Q:\\Screenshots\\shot.bmp"), 0);
}

TEST(MediaPlayer, WithoutABackEndEveryCallAnswersAsIfNothingWereLoaded) {
  diag::Capture capture;
  // Init fails and writes its one line to the error stream; every later call answers as though
  // idle.
  EXPECT_FALSE(MediaPlayer_Init());
  EXPECT_EQ(capture.error(), "[MediaPlayer] Not available (libmpv not found at build time)\n");
  EXPECT_FALSE(MediaPlayer_Open("/tmp/movie.mkv"));
  MediaPlayer_Play();
  MediaPlayer_SetSpeed(2.0);
  MediaPlayer_Seek(30.0);
  EXPECT_EQ(MediaPlayer_GetState(), MP_IDLE);
  // The speed stays 1.0 even after SetSpeed(2.0), and the position stays 0 after Seek(30.0).
  EXPECT_EQ(MediaPlayer_GetSpeed(), 1.0);
  EXPECT_EQ(MediaPlayer_GetPosition(), 0.0);
  EXPECT_EQ(MediaPlayer_GetChapter(), 0);
  EXPECT_EQ(MediaPlayer_GetABRepeatState(), 0);
  EXPECT_EQ(MediaPlayer_GetAudioChannels(), 0);
  EXPECT_EQ(MediaPlayer_GetSubtitleTrack(), 0);
  EXPECT_FALSE(MediaPlayer_HasVideo());
  EXPECT_EQ(MediaPlayer_GetAudioFormat(), 3);
  EXPECT_STREQ(MediaPlayer_GetAudioLanguage(), "");
  EXPECT_STREQ(MediaPlayer_GetSubtitleLanguage(), "");
}

}  // namespace

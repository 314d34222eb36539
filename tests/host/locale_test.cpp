// Date and time texts of the region and language.
#include "host/locale.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

class LocaleTest : public ::testing::Test {
 protected:
  void TearDown() override {
    g_nCurLanguage = 0;
    g_nCurRegion = 1;
  }
  static std::string Format(const SYSTEMTIME& st, int locale = -1) {
    char sz[32];
    std::memset(sz, '#', sizeof(sz));
    if (!FormatTime(sz, sizeof(sz), &st, locale)) return "(does not fit)";
    return sz;
  }
};

// 5 March 2003, 14:07.
const SYSTEMTIME kAfternoon{2003, 3, 3, 5, 14, 7, 0, 0};

TEST_F(LocaleTest, EachLanguageOfRegionOneHasItsOrderSeparatorAndClock) {
  struct Case {
    int region, language;
    const char* text;
  } cases[] = {
      {1, 0, "03/05/2003 2:07 PM"},  // English: month first, 12 hours
      {1, 1, "2003/03/05 2:07 PM"},  // Japanese: year first
      {1, 2, "05.03.2003 14:07"},    // German
      {1, 3, "05/03/2003 14:07"},    // French in region 1 keeps "/"
      {1, 4, "05/03/2003 14:07"},    // Spanish
      {1, 5, "05.03.2003 14:07"},    // Italian
      {2, 3, "05.03.2003 14:07"},    // French in regions 2 and 3 uses "."
      {3, 2, "05.03.2003 14:07"},
      {2, 0, "05/03/2003 2:07 PM"},  // English outside region 1: day first, still 12 hours
      {2, 1, "2003/03/05 2:07 PM"},
      {4, 0, "05/03/2003 14:07"},    // past region 3: 24 hours
  };
  for (const Case& c : cases) {
    g_nCurRegion = c.region;
    g_nCurLanguage = c.language;
    EXPECT_EQ(Format(kAfternoon), c.text) << c.region << "/" << c.language;
  }
}

TEST_F(LocaleTest, TwelveHourClockShowsMidnightAndNoonAsTwelve) {
  struct Case {
    WORD hour, minute;
    const char* text;
  } cases[] = {
      {0, 5, "03/05/2003 12:05 AM"},
      {11, 59, "03/05/2003 11:59 AM"},
      {12, 0, "03/05/2003 12:00 PM"},
      {23, 1, "03/05/2003 11:01 PM"},
  };
  for (const Case& c : cases) {
    SYSTEMTIME st = kAfternoon;
    st.wHour = c.hour;
    st.wMinute = c.minute;
    EXPECT_EQ(Format(st), c.text);
  }
}

TEST_F(LocaleTest, TheLocaleArgumentChoosesTheFormatButNotTheSeparator) {
  g_nCurRegion = 1;
  g_nCurLanguage = 2;  // German: "."
  EXPECT_EQ(Format(kAfternoon, 0x10000), "03.05.2003 2:07 PM");
  g_nCurLanguage = 0;
  EXPECT_EQ(Format(kAfternoon, 0x10002), "05/03/2003 14:07");
}

TEST_F(LocaleTest, ATextThatDoesNotFitIsNotWritten) {
  // "03/05/2003 2:07 PM" is 18 characters: 19 bytes fit, 18 do not.
  char sz[19];
  std::memset(sz, '#', sizeof(sz));
  EXPECT_FALSE(FormatTime(sz, 18, &kAfternoon, -1));
  EXPECT_EQ(sz[0], '#');
  EXPECT_TRUE(FormatTime(sz, 19, &kAfternoon, -1));
  EXPECT_STREQ(sz, "03/05/2003 2:07 PM");
}

}  // namespace

// Language tables: the file format, its errors and limits, Translate, the language switch and
// the Translator node scripts call.
#include "host/locale.h"

#include "platform/diag_sink.h"
#include "scene/text_handover.h"
#include "script/date_node.h"
#include "support/content_tree.h"
#include "support/language_file.h"
#include "support/script_run.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

using Entries = std::map<std::string, std::string>;

// Tests the language table through the loader's globals, rgxlate, XlateCount and
// LookupTranslation. TearDown frees the table and puts the current language back to 0, so no test
// sees entries or a language left by another.
class LanguageTables : public ::testing::Test {
 protected:
  void TearDown() override {
    FreeXlate();
    g_nCurLanguage = 0;
  }

  // Loads the text (UTF-8, each code point one unit) as a language table; returns the entries
  // and keeps the trace lines.
  Entries Load(const std::string& text, bool withByteOrderMark = true) {
    // The text becomes UTF-16 bytes, with a byte-order mark unless withByteOrderMark is false. The
    // loader gets only a pointer and a length, as it would from a file.
    const std::string bytes = support::Utf16LanguageFile(text, withByteOrderMark);
    diag::Capture capture(true);
    LoadXlateFromBytes("Test", reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    // Both outputs are read while the capture still lives, before it goes out of scope at the end
    // of Load.
    m_trace = capture.error();
    m_debugTrace = capture.debugger();
    Entries entries;
    // Reads the table from its first row and stops at the first null key or at MAX_XLATE, so this
    // relies on loaded rows being contiguous. A repeated key lands in the map once: emplace keeps
    // the first, the same one lookup answers with.
    for (int i = 0; i < MAX_XLATE && rgxlate[i].m_szKey; ++i) entries.emplace(rgxlate[i].m_szKey, rgxlate[i].m_szValue);
    return entries;
  }

  // The error output of the last Load, one line per fault; empty when the load went through.
  std::string m_trace;
  std::string m_debugTrace;  // what went to the debugger output
};

// Each case is loaded alone, and a case's entries are compared as a whole. An empty trace shows
// that none of these forms counts as a fault.
TEST_F(LanguageTables, EntryLinesReadAsTheFileFormatSays) {
  struct Case {
    const char* text;
    Entries entries;
    const char* why;
  } cases[] = {
      {"Hello=Hallo\r\n", {{"Hello", "Hallo"}}, "a bare key and value"},
      {"  Hello \t=\t Hallo  \r\n", {{"Hello", "Hallo"}}, "blanks around the key, the = and the value"},
      {"Main_Menu=Hauptmenü\r\n", {{"Main Menu", "Hauptmen\xFC"}}, "an underscore inside a bare key is a space"},
      {"Time_Zone_=Zeitzone:\r\n", {{"Time Zone:", "Zeitzone:"}}, "an underscore right before = is a colon"},
      {"Name_ = Name:\r\n", {{"Name:", "Name:"}}, "an underscore right before a blank is a colon"},
      {"\"Save_Game = x\"=\"Spiel speichern\"\r\n", {{"Save_Game = x", "Spiel speichern"}},
       "a quoted key keeps its underscores, blanks and ="},
      {"Hello=\"Hallo # Welt\" # comment\r\n", {{"Hello", "Hallo # Welt"}}, "a # after the closing quote is a comment"},
      {"Hello=Hallo # comment\r\n", {{"Hello", "Hallo"}}, "a bare value ends at a #"},
      {"Say=\"\\\"Hi\\\"\"\r\n", {{"Say", "\"Hi\""}}, "an escaped quote stays inside a quoted value"},
      {"Two=One\\nTwo\\x41\\101\r\n", {{"Two", "One\nTwoAA"}}, "C escapes are expanded"},
      {"# comment\r\n\r\n  \r\nA=1\r\rB=2\r\n", {{"A", "1"}, {"B", "2"}}, "comments, empty lines, a lone CR"},
      {"Euro=€ ¥ あ\r\n", {{"Euro", "\xAC \xA5 \x42"}}, "each unit keeps its low byte"},
      {"A=first\r\nA=second\r\n", {{"A", "first"}}, "the first entry of a key counts"},
      {"Gap=あ\u3000い\r\nNext=\"x\u3000y\"\r\n", {{"Gap", "B"}, {"Next", "x"}},
       "a unit whose low byte is 0 ends the text, quoted or not"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Load(c.text), c.entries) << c.why;
    EXPECT_EQ(m_trace, "") << c.why;
  }
  // After the loop the table holds only the last case's two entries, Gap and Next, so this count
  // shows that each load replaces the table rather than adding to it.
  EXPECT_EQ(XlateCount(), 2) << "a repeated key is stored, but never found";
  EXPECT_EQ(Load("Hello=Hallo\r\n", false), (Entries{{"Hello", "Hallo"}})) << "no byte-order mark";
  // Loaded on its own, the duplicated key answers with the row read first, "first", as the map in
  // Load showed.
  Load("A=first\r\nA=second\r\n");
  EXPECT_STREQ(LookupTranslation("A"), "first");
}

// A fault stops the load at its line and keeps the entries read before it; the trace names the
// source "Test" and the line, counted from 1. So "A=1", then a line without '=', keeps only A.
TEST_F(LanguageTables, ErrorsStopTheLoadAndKeepWhatWasReadBefore) {
  struct Case {
    const char* text;
    Entries entries;
    const char* trace;
    // The empty key and the empty value are only reported here and the load goes on, which is why
    // C=3 in the last case is still read.
    const char* debugTrace = "";  // an entry skipped without a fault being marked
  } cases[] = {
      {"A=B\nC=D\n", {}, "[Language] Test(1): expected end of line!\n"},  // line feeds only
      {"A=1\r\nHello Hallo\r\nB=2\r\n", {{"A", "1"}}, "[Language] Test(2): invalid translation data: expected an '='\n"},
      {"A=1\r\nB=\"2\" x\r\n", {{"A", "1"}}, "[Language] Test(2): expected end of line!\n"},
      {"A=1\r\nB=2", {{"A", "1"}}, "[Language] Test(2): expected end of line!\n"},  // the last line needs its CR
      {"A=1\r\nB=bad\\x4\r\nC=3\r\n", {{"A", "1"}}, "[Language] Test(2): Invalid hex character escape sequence\n"},
      {"\"\"=1\r\nEmpty=\r\nC=3\r\n", {{"C", "3"}}, "", "Test(1): missing key or value\nTest(2): missing key or value\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Load(c.text), c.entries) << c.text;
    EXPECT_EQ(m_trace, c.trace) << c.text;
    EXPECT_EQ(m_debugTrace, c.debugTrace) << c.text;
  }
}

TEST_F(LanguageTables, HalfACharacterAtTheEndIsIgnoredWithATraceLine) {
  // One byte more makes the byte count odd: the last half unit is dropped with a trace line, and
  // the whole entry before it still loads, so the count is 1.
  std::string bytes = support::Utf16LanguageFile("A=1\r\n") + "X";
  diag::Capture capture;
  LoadXlateFromBytes("Odd", reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  EXPECT_EQ(XlateCount(), 1);
  EXPECT_NE(capture.error().find("Odd: the file ends in half a character"), std::string::npos);
}

TEST_F(LanguageTables, EntriesBeyondTheTableAreRefusedWithATraceLine) {
  std::string text;
  for (int i = 0; i < MAX_XLATE + 5; ++i) text += "K" + std::to_string(i) + "=V" + std::to_string(i) + "\r\n";
  const Entries entries = Load(text);
  EXPECT_EQ(entries.size(), static_cast<size_t>(MAX_XLATE));
  EXPECT_STREQ(LookupTranslation("K999"), "V999");
  EXPECT_EQ(LookupTranslation("K1000"), nullptr);
  // Besides the plain message, the refusal leaves a line with the condition "nXlate < MAX_XLATE"
  // in the error output.
  EXPECT_NE(m_trace.find("nXlate < MAX_XLATE"), std::string::npos);
  EXPECT_NE(m_trace.find("Test(1001): the table holds at most 1000 entries; the rest of the file is ignored\n"),
            std::string::npos);
}

// Translate writes at most cchOut-1 characters and a terminator: "Hallo Welt" into 6 gives
// "Hallo", "Goodbye" into 4 gives "Goo", and 1 gives "". A key with no entry is copied as it is.
// Filling with '#' shows that sz[cchOut] is never written.
TEST_F(LanguageTables, TranslateCopiesNoMoreThanTheBufferHolds) {
  Load("Hello=Hallo Welt\r\n");
  struct Case {
    const char* text;
    int cchOut;
    const char* result;
  } cases[] = {
      {"Hello", 64, "Hallo Welt"}, {"Hello", 6, "Hallo"}, {"Bye", 64, "Bye"},
      {"Goodbye", 4, "Goo"},       {"Hello", 1, ""},
  };
  for (const Case& c : cases) {
    char sz[80];
    std::fill(std::begin(sz), std::end(sz), '#');
    EXPECT_EQ(Translate(c.text, sz, c.cchOut), sz);
    EXPECT_STREQ(sz, c.result) << c.text << " into " << c.cchOut;
    EXPECT_EQ(sz[c.cchOut], '#') << "nothing written past the buffer";
  }
  // With a size of 0 nothing is written, not even a terminator.
  char untouched = '#';
  Translate("Hello", &untouched, 0);
  EXPECT_EQ(untouched, '#');
  // The Text node reaches the same lookup through its hook.
  ASSERT_NE(g_localeHooks.translate, nullptr);
  char sz[16];
  EXPECT_STREQ(g_localeHooks.translate("Hello", sz, sizeof(sz), -1), "Hallo Welt");
}

// Puts German.dat and a lower-case french.dat into a content tree that lives as long as the test.
// In these tests language 2 reads German, 3 French and 4 Spanish.
class LanguageSwitch : public LanguageTables {
 protected:
  void SetUp() override {
    m_tree.Write("Q/Language/German.dat", support::Utf16LanguageFile("Hello=Hallo\r\nSettings_=Einstellungen:\r\n"));
    m_tree.Write("Q/Language/french.dat", support::Utf16LanguageFile("Hello=Bonjour\r\n"));
  }
  support::ScopedContentTree m_tree;
};

TEST_F(LanguageSwitch, SetLanguageLoadsTheLanguagesFileAndTellsTheTextNodes) {
  EXPECT_EQ(LookupTranslation("Hello"), nullptr) << "no table before a script sets a language";
  // The serial changes on each load or free of the table; the test name holds it to be what tells
  // the Text nodes to lay their texts out again.
  const uint32_t serial = g_nLanguageSerial;
  SetLanguage(2);
  EXPECT_EQ(g_nCurLanguage, 2);
  EXPECT_STREQ(LookupTranslation("Hello"), "Hallo");
  EXPECT_NE(g_nLanguageSerial, serial);

  // The same language again does nothing while its table is loaded.
  const uint32_t loaded = g_nLanguageSerial;
  SetLanguage(2);
  EXPECT_EQ(g_nLanguageSerial, loaded);

  // The file name is found whatever its letter case on disk.
  SetLanguage(3);
  // Language 3 reads french.dat, although only the lower-case name was written.
  EXPECT_STREQ(LookupTranslation("Hello"), "Bonjour");

  diag::Capture capture(true);
  // 6 and -1 are refused with a line in the debugger output only, and the current language stays
  // 3.
  SetLanguage(6);
  SetLanguage(-1);
  EXPECT_EQ(g_nCurLanguage, 3);
  EXPECT_EQ(capture.debugger(),
            "CTranslator::SetLanguage: invalid language 6\nCTranslator::SetLanguage: invalid language -1\n");
  EXPECT_EQ(capture.error(), "");

  // A language without a file leaves every text untranslated; asking for it again retries.
  capture.Clear();
  // The current language still becomes 4, with an empty table. The second call loads the file
  // written meanwhile, because a repeated language is skipped only while its table is loaded.
  SetLanguage(4);
  EXPECT_EQ(g_nCurLanguage, 4);
  EXPECT_EQ(XlateCount(), 0);
  EXPECT_EQ(capture.error(), "[Language] LoadXlate: failed to load Spanish.dat\n");
  m_tree.Write("Q/Language/Spanish.dat", support::Utf16LanguageFile("Hello=Hola\r\n"));
  SetLanguage(4);
  EXPECT_STREQ(LookupTranslation("Hello"), "Hola");

  const uint32_t beforeExit = g_nLanguageSerial;
  // Freeing the table also changes the serial, so texts go back to their untranslated form.
  Locale_Exit();
  EXPECT_EQ(XlateCount(), 0);
  EXPECT_NE(g_nLanguageSerial, beforeExit);
}

// Before any SetLanguage there is no table: Translate gives the key back, the code is EN, the
// separator "/", and 75 time zones, so 75 and -1 give "".
TEST_F(LanguageSwitch, TheTranslatorNodeAnswersScripts) {
  const std::string body = "DEF T Translator {}\n";
  struct Case {
    const char* expression;
    const char* value;
  } cases[] = {
      {"T.Translate(\"Hello\")", "Hello"},
      {"T.GetLanguageCode()", "EN"},
      {"T.GetDateSeparator()", "/"},
      {"T.FormatNumber(-1234567)", "-1234567"},
      {"T.GetTimeZoneCount()", "75"},
      {"T.GetTimeZoneText(11)", "GMT-05EDT"},
      {"T.GetTimeZoneText(75)", ""},
      {"T.GetTimeZoneText(-1)", ""},
      {"T.TranslateStripColon(\"Time:\")", "Time"},
  };
  for (const Case& c : cases) EXPECT_EQ(EvalText(c.expression, body), c.value) << c.expression;

  // German.dat gets a row for the display name of zone 11 before the functions run. Each function
  // calls SetLanguage(2) before the call it checks.
  m_tree.Write("Q/Language/German.dat",
               support::Utf16LanguageFile("Hello=Hallo\r\nSettings_=Einstellungen:\r\nGMT-05EDT=Ostküste\r\n"));
  struct After {
    const char* expression;
    const char* value;
  } after[] = {
      {"f(\"Hello\")", "Hallo"},
      {"g()", "DE ."},
      {"h(11)", "Ostk\xFCste"},
      {"s(\"Settings:\")", "Einstellungen"},
      {"s(\"Other::\")", "Other:"},
  };
  const std::string functions = body +
                                "function f(x) { T.SetLanguage(2); return T.Translate(x); }\n"
                                "function g() { T.SetLanguage(2); return T.GetLanguageCode() + \" \" + "
                                "T.GetDateSeparator(); }\n"
                                "function h(n) { T.SetLanguage(2); return T.GetTimeZoneText(n); }\n"
                                "function s(x) { T.SetLanguage(2); return T.TranslateStripColon(x); }\n";
  for (const After& c : after) EXPECT_EQ(EvalText(c.expression, functions), c.value) << c.expression;
}

// The biases are in minutes with the sign opposite to the GMT offset: GMT-12 gives 720, GMT+14
// gives -840, GMT-03:30 gives 210.
TEST(TimeZones, TheTableRunsFromGmtMinus12ToGmtPlus14WithItsDaylightRows) {
  EXPECT_STREQ(g_timezoneinfo[0].dispname, "GMT-12");
  EXPECT_EQ(g_timezoneinfo[0].bias, 720);
  EXPECT_STREQ(g_timezoneinfo[74].dispname, "GMT+14");
  EXPECT_EQ(g_timezoneinfo[74].bias, -840);
  EXPECT_EQ(g_timezoneinfo[17].bias, 210);  // "GMT-03:30"
  EXPECT_EQ(g_timezoneinfo[48].bias, -345);  // "GMT+05:45"
  struct Row {
    int index;
    const char* name;
    int bias;
    const char* stdname;
    TZDATE stddate;
    const char* dltname;
    TZDATE dltdate;
  } rows[] = {
      {11, "GMT-05EDT", 300, "EST", {10, 5, 0, 2}, "EDT", {4, 1, 0, 2}},
      {25, "GMT+00BST", 0, "GMT", {10, 5, 0, 2}, "BST", {3, 5, 0, 1}},
      {66, "GMT+10AEDT", -600, "AEST", {3, 5, 0, 2}, "AEDT", {10, 5, 0, 2}},
  };
  for (const Row& r : rows) {
    const TZINFO& z = g_timezoneinfo[r.index];
    EXPECT_STREQ(z.dispname, r.name);
    // Each of these daylight rows moves by -60 minutes in daylight time and by 0 in standard time.
    EXPECT_EQ(z.dltflag, 1);
    EXPECT_EQ(z.bias, r.bias);
    EXPECT_EQ(z.stdbias, 0);
    EXPECT_EQ(z.dltbias, -60);
    EXPECT_STREQ(z.stdname, r.stdname);
    EXPECT_STREQ(z.dltname, r.dltname);
    EXPECT_EQ(z.stddate.month, r.stddate.month);
    EXPECT_EQ(z.stddate.day, r.stddate.day);
    EXPECT_EQ(z.stddate.hour, r.stddate.hour);
    EXPECT_EQ(z.dltdate.month, r.dltdate.month);
    EXPECT_EQ(z.dltdate.day, r.dltdate.day);
    EXPECT_EQ(z.dltdate.hour, r.dltdate.hour);
  }
  // Along the table the bias never increases from one row to the next.
  for (int i = 1; i < TIMEZONE_COUNT; ++i) EXPECT_LE(g_timezoneinfo[i].bias, g_timezoneinfo[i - 1].bias) << i;
}

}  // namespace

/*
 * Pins down the exact text the transcript helpers return, from dropping sound notes and collapsing
 * repeats to joining pieces and repairing UTF-8.
 */
#include <gtest/gtest.h>

#include <kolvex/voice/transcript.hpp>

namespace kolvex::voice {
namespace {

// Three repeats in a row shrink to the first, two stay: "yes no" three times leaves one plus the
// trailing "yes". Either bracket kind closes the other, and an unclosed one drops the rest.
TEST(CleanTranscript, Cases) {
  struct Case {
    const char* raw;
    const char* clean;
  } cases[] = {
      {"Hello (noise) [music] world", "Hello world"},
      {"*laughs* okay", "okay"},
      {"a ) b", "a ) b"},
      {"before (never closed and more", "before"},
      {"(open] closes with a bracket", "closes with a bracket"},
      {"[a (b] c) d", "d"},
      {"*star (inside* still) out", "out"},
      {"ok ok ok", "ok"},
      {"ok ok", "ok ok"},
      {"Thank you. thank you! THANK YOU", "Thank you."},
      {"yes no yes no yes no yes", "yes no yes"},
      {"a b c d e f a b c d e f a b c d e f", "a b c d e f"},
      {"  spaced\t\nout\u00a0words  ", "spaced out words"},
      {"... ... ...", "..."},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(clean_transcript(c.raw), c.clean) << c.raw;
}

// Only the ends are trimmed, so "x²" keeps its sign; a word-final sigma becomes "ς", and "İ" grows
// to two code points.
TEST(PhraseKey, TrimsAndLowerCasesUnicode) {
  struct Case {
    const char* word;
    const char* key;
  } cases[] = {{"Hello!", "hello"}, {"«ПРИВЕТ»", "привет"}, {"...", ""},  {"Straße.", "straße"},
               {"x²", "x²"},         {"-3-", "3"},          {"ΣΑΣ", "σας"}, {"İ", "i̇"}};
  for (const auto& c : cases) EXPECT_EQ(phrase_key(c.word), c.key) << c.word;
}

TEST(JoinTranscript, TrimsAndSkipsEmptyTexts) {
  EXPECT_EQ(join_transcript({}), "");
  // The em space counts as blank, so that piece adds no second separator.
  EXPECT_EQ(join_transcript({" one ", "", "\u2003", "two\n"}), "one two");
}

TEST(Utf8, InvalidBytesBecomeReplacementCharacters) {
  // The stray byte and the cut-off lead byte each get their own U+FFFD.
  EXPECT_EQ(to_valid_utf8("ok\xff\xc3"), "ok\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(to_valid_utf8("h\xC3\xA9"), "h\xC3\xA9");
  EXPECT_EQ(count_chars("h\xC3\xA9!"), 3u);
}

}  // namespace
}  // namespace kolvex::voice

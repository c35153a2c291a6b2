/*
 * Checks the conversion of text to and from the charset of the current locale. The functions take
 * no charset argument, so each test first sets a locale through a ScopedLocale, which has to stay
 * in scope during the conversions. Tests that need GBK skip when that locale cannot be set.
 */
#include "locale_charset.h"

#include <gtest/gtest.h>

#include "scoped_locale.h"

namespace varendal {
namespace {

// "倾角数据记录" in UTF-8 and in GBK.
constexpr const char* kStemUtf8 =
    "\xE5\x80\xBE\xE8\xA7\x92\xE6\x95\xB0\xE6\x8D\xAE\xE8\xAE\xB0\xE5\xBD\x95";
// Two bytes a character here against three in UTF-8, so a conversion with the wrong charset cannot
// pass unnoticed.
constexpr const char* kStemGbk = "\xC7\xE3\xBD\xC7\xCA\xFD\xBE\xDD\xBC\xC7\xC2\xBC";
const QString kStem = QStringLiteral("倾角数据记录");

TEST(LocaleCharset, Utf8LocalesAndPlainAsciiLocalesUseUtf8) {
  for (const char* name : {"C.UTF-8", "C", "POSIX"}) {
    SCOPED_TRACE(name);
    const ScopedLocale locale(name);
    ASSERT_TRUE(locale.ok());
    EXPECT_EQ(localeCharsetName(), QByteArray("UTF-8"));
    EXPECT_EQ(toLocaleCharset(kStem), QByteArray(kStemUtf8));
    EXPECT_EQ(fromLocaleCharset(kStemUtf8), kStem);
  }
}

TEST(LocaleCharset, GbkLocaleUsesGbk) {
  const ScopedLocale locale(kGbkLocale);
  if (!locale.ok()) GTEST_SKIP() << kGbkMissing;
  EXPECT_EQ(localeCharsetName(), QByteArray("GBK"));
  EXPECT_EQ(toLocaleCharset(kStem), QByteArray(kStemGbk));
  EXPECT_EQ(fromLocaleCharset(kStemGbk), kStem);
}

TEST(LocaleCharset, EmptyStaysEmpty) {
  const ScopedLocale locale("C.UTF-8");
  EXPECT_TRUE(toLocaleCharset(QString()).isEmpty());
  EXPECT_TRUE(fromLocaleCharset(QByteArray()).isEmpty());
}

TEST(LocaleCharset, CharacterGbkCannotHoldBecomesOneQuestionMark) {
  const ScopedLocale locale(kGbkLocale);
  if (!locale.ok()) GTEST_SKIP() << kGbkMissing;
  // U+1F600 is four bytes in UTF-8 and has no GBK code; the text around it survives.
  EXPECT_EQ(toLocaleCharset(QStringLiteral("a\U0001F600b倾")), QByteArray("a?b\xC7\xE3"));
  // One mark per character: neither one for the whole run, nor one for each of the two UTF-16
  // units that QString uses per emoji.
  EXPECT_EQ(toLocaleCharset(QStringLiteral("\U0001F600\U0001F600")), QByteArray("??"));
}

struct BadBytesCase {
  const char* locale;
  QByteArray bytes;
  QString text;
};

TEST(LocaleCharset, BytesInvalidInTheCharsetBecomeReplacementCharacters) {
  // The first literal is split after \xFF because a hex escape takes in every hex digit that
  // follows, and b is one.
  const BadBytesCase cases[] = {
      {"C.UTF-8",
       QByteArray("a\xFF"
                  "b"),
       QStringLiteral("a\uFFFDb")},
      {"C.UTF-8", QByteArray("a\xFF\xFE"), QStringLiteral("a\uFFFD\uFFFD")},
      // A two-byte GBK character cut short at the end.
      {kGbkLocale, QByteArray("\xC7\xE3\xC7"), QStringLiteral("倾\uFFFD")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale);
    const ScopedLocale locale(c.locale);
    // GTEST_SKIP returns from the whole test, so the GBK row stands last; rows after it would go
    // unchecked where the locale is missing.
    if (!locale.ok()) GTEST_SKIP() << kGbkMissing;
    EXPECT_EQ(fromLocaleCharset(c.bytes), c.text);
  }
}

TEST(LocaleCharset, LongTextsConvertWhole) {
  // Longer than any one conversion buffer.
  const ScopedLocale locale(kGbkLocale);
  if (!locale.ok()) GTEST_SKIP() << kGbkMissing;
  // 6000 characters, 12000 bytes in GBK: a character lost or cut where one buffer ends and the
  // next begins would show as a difference.
  const QString text = kStem.repeated(1000);
  const QByteArray bytes = QByteArray(kStemGbk).repeated(1000);
  EXPECT_EQ(toLocaleCharset(text), bytes);
  EXPECT_EQ(fromLocaleCharset(bytes), text);
}

}  // namespace
}  // namespace varendal

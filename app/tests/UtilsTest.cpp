/*
 * Tests the shared helper functions and the image store. They cover version text and title,
 * file-name rules, hex parsing, conversion between the S7 date bytes and QDateTime, byte swaps,
 * locale flags and checkbox drawing. Each test calls the function directly and compares against
 * literal expectations.
 */
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <cstring>

#include "GuiTest.h"
#include "app/Images.h"
#include "components/PFLocales.h"
#include "kv_version.h"

using namespace kv;

TEST(Utils, VersionAndTitle) {
  // The "+ 0" keeps each term a number even if a version macro expands to nothing.
  const QString expected = QStringLiteral("v%1.%2.%3.%4")
                               .arg(KV_VERSION_MAJOR + 0)
                               .arg(KV_VERSION_MINOR + 0)
                               .arg(KV_VERSION_PATCH + 0)
                               .arg(KV_VERSION_TWEAK + 0);
  EXPECT_EQ(GetVersionText(), expected);
  EXPECT_TRUE(GetVersionText().contains(QRegularExpression("^v\\d+\\.\\d+\\.\\d+\\.\\d+$")));
  EXPECT_EQ(ApplicationTitle(), "Kestralview " + expected);
}

TEST(Utils, FileNames) {
  // Windows device names are rejected with or without an extension (con, CON.txt, com1, lpt9.rec),
  // while COM0 and console pass.
  struct Case {
    const char* name;
    bool valid;
  } cases[] = {
      {"Recipe 1", true}, {"  padded  ", true}, {"Ölmenge", true}, {"", false}, {"   ", false},
      {".hidden", false}, {"end.", false}, {"a/b", false}, {"a\\b", false}, {"what?", false},
      {"con", false}, {"CON.txt", false}, {"com1", false}, {"COM0", true}, {"lpt9.rec", false}, {"console", true},
  };
  for (const Case& c : cases) EXPECT_EQ(IsValidFileName(QString::fromUtf8(c.name)), c.valid) << c.name;
}

TEST(Utils, HexText) {
  struct Case {
    const char* text;
    bool none;
    int value;
  } cases[] = {{"0202", false, 0x202}, {"ff.x", false, 0xFF}, {"A1b2", false, 0xA1B2}, {"", true, 0},
               {"xyz", true, 0}, {"0", false, 0}};
  for (const Case& c : cases) {
    // Starting at -1 shows that the call always writes the value, even when it returns true for
    // "no number".
    int v = -1;
    // "ff.x" reads the leading hex digits and stops at the dot, giving 0xFF.
    EXPECT_EQ(HexTextToInt(QString(c.text), v), c.none) << c.text;
    EXPECT_EQ(v, c.value) << c.text;
  }
}

TEST(Utils, S7DateTimeWithQDateTime) {
  // The hex digits read as decimal, so 0x24 0x02 0x29 is 2024-02-29 and 0x23 0x59 0x58 is
  // 23:59:58.
  const uint8_t bytes[8] = {0x24, 0x02, 0x29, 0x23, 0x59, 0x58, 0x99, 0x05};
  QDateTime dt;
  S7DateTimeToDateTime(bytes, dt);
  EXPECT_EQ(dt, QDateTime(QDate(2024, 2, 29), QTime(23, 59, 58)));
  // A two-digit year of 94 lands in the 1900s.
  const uint8_t nineties[8] = {0x94, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00};
  S7DateTimeToDateTime(nineties, dt);
  EXPECT_EQ(dt.date(), QDate(1994, 1, 1));
  // Month 0x13 is no month, so the result must be invalid rather than clamped.
  const uint8_t bad[8] = {0x24, 0x13, 0x01, 0, 0, 0, 0, 0};
  S7DateTimeToDateTime(bad, dt);
  EXPECT_FALSE(dt.isValid());

  uint8_t out[8];
  DateTimeToS7DateTime(QDateTime(QDate(2023, 12, 31), QTime(8, 7, 6, 123)), out);
  const uint8_t expected[8] = {0x23, 0x12, 0x31, 0x08, 0x07, 0x06, 0x12, 0x01};  // Sunday
  EXPECT_EQ(std::memcmp(out, expected, 8), 0);
  DateTimeToS7DateTime(out);  // now
  QDateTime now;
  S7DateTimeToDateTime(out, now);
  // The clock is read twice, so a few seconds of slack are allowed.
  EXPECT_LE(std::llabs(now.secsTo(QDateTime::currentDateTime())), 5);
}

TEST(Utils, ByteSwaps) {
  EXPECT_EQ(SwapWord(0x1234), 0x3412);
  EXPECT_EQ(SwapDWord(0x12345678u), 0x78563412u);
}

TEST(Images, EveryKnownLocaleHasAFlagOfTheListSize) {
  TImages images;
  ASSERT_FALSE(images.Flags().empty());
  for (const QPixmap& flag : images.Flags()) EXPECT_EQ(flag.size(), QSize(22, 16));
  // Every id below 0x4000 that the locale table knows must map to an index inside the flag list.
  for (int lcid = 1; lcid < 0x4000; ++lcid) {
    if (FindLocaleById(lcid) == nullptr) continue;
    const int index = FlagIndexOfLocale(lcid);
    EXPECT_GE(index, 0) << lcid;
    EXPECT_LT(index, int(images.Flags().size())) << lcid;
    EXPECT_FALSE(images.FlagOfLocale(lcid).isNull()) << lcid;
  }
  // Id 0 and unknown ids map to -1 and a null pixmap.
  EXPECT_EQ(FlagIndexOfLocale(0), -1);
  EXPECT_EQ(FlagIndexOfLocale(12345), -1);
  EXPECT_TRUE(images.FlagOfLocale(12345).isNull());
  // Different countries, different pictures.
  EXPECT_NE(images.FlagOfLocale(1031).toImage(), images.FlagOfLocale(1036).toImage());
}

TEST(Images, ProductPictureHasTheAskedSize) {
  const QPixmap p = TImages::ProductPicture(QSize(460, 334));
  EXPECT_EQ(p.size(), QSize(460, 334));
}

TEST(Utils, DrawCheckBoxCentredAndStateful) {
  auto draw = [](bool checked, int state) {
    QImage img(40, 30, QImage::Format_ARGB32);
    // Magenta marks untouched pixels, so painted areas can be told apart.
    img.fill(Qt::magenta);
    QPainter p(&img);
    DrawCheckBox(&p, QRect(0, 0, 40, 30), checked, state);
    p.end();
    return img;
  };
  const QImage off = draw(false, CHECKBOX_NORMAL);
  const QImage on = draw(true, CHECKBOX_NORMAL);
  const QImage offDisabled = draw(false, CHECKBOX_DISABLED);
  EXPECT_NE(off, on);
  EXPECT_NE(off, offDisabled);
  // Drawn in the middle: the corners stay untouched and the centre is painted.
  for (QPoint corner : {QPoint(0, 0), QPoint(39, 0), QPoint(0, 29), QPoint(39, 29)})
    EXPECT_EQ(on.pixelColor(corner), QColor(Qt::magenta));
  EXPECT_NE(on.pixelColor(20, 15), QColor(Qt::magenta));
}

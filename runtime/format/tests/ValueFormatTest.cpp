/*
 * Table-driven tests for FormatValue and FormatFixedPoint. Each Case gives a type, a raw 32-bit
 * value, a format word, a width, decimals and the exact expected text. Fmt formats into a 64-byte
 * buffer and also checks that the returned length matches strlen. The groups cover signed and
 * unsigned fixed-point integers, the integer, hex and binary representations, and REAL with NaN
 * and infinities. Further groups cover the date and time types, rejected types, truncation and the
 * keypad's fixed-point text.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "runtime/format/ValueFormat.h"

using namespace kv;

namespace {

constexpr uint16_t Z = fmtword::kLeadingZeros, P = fmtword::kPlusSign;
// These are the representation values already shifted into bits 12-13 of the format word: 1, 2 and
// 3 times 0x1000.
constexpr uint16_t kIntRep = 0x1000, kHex = 0x2000, kBin = 0x3000;

// Gives the bit pattern of a float, which is how a REAL arrives as the exchange value.
uint32_t Bits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, sizeof u);
  return u;
}
// Passes a negative number as its 32-bit two's-complement pattern; for example S(-1) is
// 0xFFFFFFFF.
uint32_t S(int32_t v) { return static_cast<uint32_t>(v); }

std::string Fmt(uint8_t type, uint32_t value, uint16_t word, int width, int decimals) {
  char buf[64];
  const size_t n = FormatValue(type, value, word, width, decimals, buf);
  // Every formatted case also checks that the returned length equals the length of the
  // zero-terminated text.
  EXPECT_EQ(n, std::strlen(buf));
  return buf;
}

struct Case {
  const char* name;
  uint8_t type;
  uint32_t value;
  uint16_t word;
  int width, decimals;
  const char* expected;
};

void RunTable(std::initializer_list<Case> cases) {
  for (const Case& c : cases) {
    EXPECT_EQ(Fmt(c.type, c.value, c.word, c.width, c.decimals), c.expected) << c.name;
  }
}

using namespace s7type;

}  // namespace

TEST(ValueFormat, SignedTypes) {
  // Negative values ignore the plus flag but still take one character of the zero-padded width.
  // INT32_MIN with 3 decimals, zeros and width 15 gets an integer-part width of 15-3-2 = 10,
  // giving -0002147483.648.
  RunTable({
      {"INT -5 d2 zeros", kInt, S(-5), Z, 6, 2, "-00.05"},
      {"INT -5 d2 plain", kInt, S(-5), 0, 6, 2, "-0.05"},
      {"INT -5 d2 plus ignored", kInt, S(-5), P, 6, 2, "-0.05"},
      {"DINT 42 plus zeros", kDInt, 42, P | Z, 5, 0, "+0042"},
      {"DINT -42 plus zeros", kDInt, S(-42), P | Z, 5, 0, "-0042"},
      {"DINT -42 zeros", kDInt, S(-42), Z, 5, 0, "-0042"},
      {"DINT 0 plus", kDInt, 0, P, 0, 0, "+0"},
      {"DINT max", kDInt, S(INT32_MAX), 0, 0, 0, "2147483647"},
      {"DINT min", kDInt, S(INT32_MIN), 0, 0, 0, "-2147483648"},
      {"DINT min d3", kDInt, S(INT32_MIN), 0, 0, 3, "-2147483.648"},
      {"DINT min d3 zeros w15", kDInt, S(INT32_MIN), Z, 15, 3, "-0002147483.648"},
      {"DINT max d3 plus zeros w15", kDInt, S(INT32_MAX), P | Z, 15, 3, "+0002147483.647"},
      {"DINT min d12", kDInt, S(INT32_MIN), 0, 0, 12, "-0.002147483648"},
      {"INT 1234 d1", kInt, 1234, 0, 0, 1, "123.4"},
      {"INT 1234 d1 zeros w7", kInt, 1234, Z, 7, 1, "00123.4"},
      {"INT 1234 d1 plus zeros w7", kInt, 1234, P | Z, 7, 1, "+0123.4"},
      {"INT 1234 d1 plus", kInt, 1234, P, 0, 1, "+123.4"},
      {"INT min (sign-extended)", kInt, S(-32768), 0, 0, 0, "-32768"},
      {"INT max", kInt, 32767, 0, 0, 0, "32767"},
      {"INT taken as 16 bits", kInt, 0x0001FFFF, 0, 0, 0, "-1"},
      {"CHAR min", kChar, S(-128), 0, 0, 0, "-128"},
      {"CHAR max", kChar, 127, 0, 0, 0, "127"},
      {"CHAR taken as 8 bits", kChar, 0x1FF, 0, 0, 0, "-1"},
      // A number wider than its field keeps all digits; no blanks appear.
      {"too narrow with zeros", kDInt, S(-5), Z, 2, 2, "-0.05"},
      {"too narrow plus zeros", kDInt, 123456, P | Z, 3, 2, "+1234.56"},
  });
}

TEST(ValueFormat, UnsignedTypes) {
  // Here the plus sign is an extra character outside printf's width, so WORD 42 with both flags
  // gives +0042 at width 5 and +42 at width 0. A negative width is clamped to 0.
  RunTable({
      {"WORD 42 plus zeros", kWord, 42, P | Z, 5, 0, "+0042"},
      {"WORD 42 zeros", kWord, 42, Z, 5, 0, "00042"},
      {"WORD 42 plus", kWord, 42, P, 5, 0, "+42"},
      {"WORD 42 plain", kWord, 42, 0, 5, 0, "42"},
      {"WORD 42 plus zeros w0", kWord, 42, P | Z, 0, 0, "+42"},
      {"WORD max", kWord, 65535, 0, 0, 0, "65535"},
      {"WORD d2", kWord, 12345, 0, 0, 2, "123.45"},
      {"WORD d2 zeros w8", kWord, 12345, Z, 8, 2, "00123.45"},
      {"WORD d2 plus zeros w8", kWord, 12345, P | Z, 8, 2, "+0123.45"},
      {"WORD d2 plus", kWord, 12345, P, 0, 2, "+123.45"},
      {"WORD 5 d12", kWord, 5, 0, 0, 12, "0.000000000005"},
      {"DWORD max", kDWord, 0xFFFFFFFFu, 0, 0, 0, "4294967295"},
      {"DWORD max d2", kDWord, 0xFFFFFFFFu, 0, 0, 2, "42949672.95"},
      {"DWORD max d10", kDWord, 0xFFFFFFFFu, 0, 0, 10, "0.4294967295"},
      {"DWORD 0 zeros w10", kDWord, 0, Z, 10, 0, "0000000000"},
      {"BYTE max", kByte, 255, 0, 0, 0, "255"},
      {"BOOL 1", kBool, 1, 0, 0, 0, "1"},
      {"BOOL 0 zeros w3", kBool, 0, Z, 3, 0, "000"},
      {"COUNTER 999", kCounter, 999, 0, 0, 0, "999"},
      {"negative width is no width", kWord, 7, Z, -4, 0, "7"},
  });
}

TEST(ValueFormat, IntegerRepresentation) {
  // TIME keeps its sign here and takes implied decimals, so -1500 with 3 decimals is -1.500. REAL,
  // DATE, TOD and S5TIME print their raw value as an unsigned number.
  RunTable({
      {"CHAR signed", kChar, S(-128), kIntRep, 0, 0, "-128"},
      {"INT signed 16 bits", kInt, 0x8000, kIntRep, 0, 0, "-32768"},
      {"DINT min", kDInt, S(INT32_MIN), kIntRep, 0, 0, "-2147483648"},
      {"TIME signed", kTime, S(-1), kIntRep, 0, 0, "-1"},
      {"TIME d3", kTime, S(-1500), kIntRep, 0, 3, "-1.500"},
      {"REAL as its bits", kReal, Bits(1.0f), kIntRep, 0, 0, "1065353216"},
      {"DATE unsigned", kDate, 59, kIntRep, 0, 0, "59"},
      {"TOD unsigned zeros", kTod, 3723004, kIntRep | Z, 10, 0, "0003723004"},
      {"S5TIME unsigned", kS5Time, 9990000, kIntRep, 0, 0, "9990000"},
      {"BYTE plus zeros", kByte, 255, kIntRep | P | Z, 5, 0, "+0255"},
      {"DWORD max d1", kDWord, 0xFFFFFFFFu, kIntRep, 0, 1, "429496729.5"},
  });
}

TEST(ValueFormat, Hexadecimal) {
  // CHAR -128 is passed sign-extended to 32 bits and hex prints all 32 of them, so it shows
  // FFFFFF80 even at width 2.
  RunTable({
      {"DWORD max", kDWord, 0xFFFFFFFFu, kHex, 0, 0, "FFFFFFFF"},
      {"WORD zeros", kWord, 0x2A, kHex | Z, 4, 0, "002A"},
      {"WORD no zeros", kWord, 0x2A, kHex, 4, 0, "2A"},
      {"plus ignored", kWord, 0x2A, kHex | P, 0, 0, "2A"},
      {"INT -1 as 32 bits", kInt, S(-1), kHex, 0, 0, "FFFFFFFF"},
      {"zero zeros w1", kByte, 0, kHex | Z, 1, 0, "0"},
      {"decimals ignored", kWord, 0xABC, kHex, 0, 2, "ABC"},
      {"REAL as its bits", kReal, Bits(1.0f), kHex, 0, 0, "3F800000"},
      {"CHAR min as 32 bits", kChar, S(-128), kHex | Z, 2, 0, "FFFFFF80"},
  });
}

TEST(ValueFormat, Binary) {
  // Binary digits follow the type's bit count of 1, 8, 16 or 32. The zeros flag pads up to the
  // width but never cuts bits, and S5TIME 0x10000 shows only its low 16 bits, all zero.
  RunTable({
      {"BYTE zeros w10", kByte, 5, kBin | Z, 10, 0, "0000000101"},
      {"BYTE no zeros w10", kByte, 5, kBin, 10, 0, "00000101"},
      {"BYTE narrow width", kByte, 5, kBin | Z, 3, 0, "00000101"},
      {"BOOL", kBool, 1, kBin, 0, 0, "1"},
      {"BOOL zeros w3", kBool, 1, kBin | Z, 3, 0, "001"},
      {"CHAR 8 bits", kChar, S(-1), kBin, 0, 0, "11111111"},
      {"WORD 16 bits", kWord, 0x8001, kBin, 0, 0, "1000000000000001"},
      {"INT 16 bits", kInt, S(-2), kBin, 0, 0, "1111111111111110"},
      {"COUNTER 16 bits", kCounter, 3, kBin, 0, 0, "0000000000000011"},
      {"DATE 16 bits", kDate, 1, kBin, 0, 0, "0000000000000001"},
      {"DWORD 32 bits", kDWord, 0x80000001u, kBin, 0, 0, "10000000000000000000000000000001"},
      {"REAL 32 bits", kReal, Bits(-0.0f), kBin, 0, 0, "10000000000000000000000000000000"},
      {"TIME 32 bits", kTime, 0xFFFFFFFFu, kBin, 0, 0, "11111111111111111111111111111111"},
      {"TOD 32 bits", kTod, 0, kBin, 0, 0, "00000000000000000000000000000000"},
      {"S5TIME 16 bits", kS5Time, 0x10000, kBin, 0, 0, "0000000000000000"},
  });
}

TEST(ValueFormat, Real) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // With the zeros flag printf pads NaN and infinity with blanks, not zeros. -0.0 keeps its minus
  // sign even with the plus flag, and 2.5 with 0 decimals rounds to 2.
  RunTable({
      {"plain d2", kReal, Bits(1.5f), 0, 0, 2, "1.50"},
      {"plus", kReal, Bits(1.5f), P, 0, 2, "+1.50"},
      {"zeros w8", kReal, Bits(1.5f), Z, 8, 2, "00001.50"},
      {"plus zeros w8", kReal, Bits(1.5f), P | Z, 8, 2, "+0001.50"},
      {"negative plus zeros w8", kReal, Bits(-1.5f), P | Z, 8, 2, "-0001.50"},
      {"d0 rounds", kReal, Bits(2.5f), 0, 0, 0, "2"},
      {"negative zero", kReal, Bits(-0.0f), 0, 0, 1, "-0.0"},
      {"negative zero plus", kReal, Bits(-0.0f), P, 0, 1, "-0.0"},
      {"NaN", kReal, Bits(nan), 0, 0, 2, "nan"},
      {"NaN plus", kReal, Bits(nan), P, 0, 2, "+nan"},
      {"inf plus", kReal, Bits(inf), P, 0, 0, "+inf"},
      {"NaN plus zeros pads with blanks", kReal, Bits(nan), P | Z, 6, 2, "  +nan"},
      {"inf zeros", kReal, Bits(inf), Z, 6, 2, "   inf"},
      {"-inf", kReal, Bits(-inf), 0, 0, 2, "-inf"},
      {"max", kReal, Bits(FLT_MAX), 0, 0, 0, "340282346638528859811704183484516925440"},
      {"smallest denormal", kReal, Bits(std::numeric_limits<float>::denorm_min()), 0, 0, 2,
       "0.00"},
  });
}

TEST(ValueFormat, DateTimeTypes) {
  // DATE 59 is 1990-03-01 because 1990 is no leap year. TOD adds milliseconds from width 9 upward
  // and becomes a plain number from 86400000 on. TIME drops only leading zero units, so -90061001
  // is -1d1h1m1s1ms.
  RunTable({
      {"DATE 0", kDate, 0, 0, 0, 0, "1990-01-01"},
      {"DATE 59", kDate, 59, 0, 0, 0, "1990-03-01"},
      {"DATE 789 leap day", kDate, 789, 0, 0, 0, "1992-02-29"},
      {"DATE 3711 (2000 is leap)", kDate, 3711, 0, 0, 0, "2000-02-29"},
      {"DATE max", kDate, 65535, 0, 0, 0, "2169-06-06"},
      {"TOD w12", kTod, 3723004, 0, 12, 0, "01:02:03.004"},
      {"TOD w9", kTod, 3723004, 0, 9, 0, "01:02:03.004"},
      {"TOD w8", kTod, 3723004, 0, 8, 0, "01:02:03"},
      {"TOD 0", kTod, 0, 0, 0, 0, "00:00:00"},
      {"TOD last ms", kTod, 86399999, 0, 12, 0, "23:59:59.999"},
      {"TOD 24h is a number", kTod, 86400000, 0, 12, 0, "86400000"},
      {"TOD max is a number", kTod, 0xFFFFFFFFu, Z, 12, 0, "004294967295"},
      {"TIME -1d1h1m1s1ms", kTime, S(-90061001), 0, 0, 0, "-1d1h1m1s1ms"},
      {"TIME 0", kTime, 0, 0, 0, 0, "0ms"},
      {"TIME -1", kTime, S(-1), 0, 0, 0, "-1ms"},
      {"TIME 1s", kTime, 1000, 0, 0, 0, "1s0ms"},
      {"TIME -1m", kTime, S(-60000), 0, 0, 0, "-1m0s0ms"},
      {"TIME 1h", kTime, 3600000, 0, 0, 0, "1h0m0s0ms"},
      {"TIME -1h", kTime, S(-3600000), 0, 0, 0, "-1h0m0s0ms"},
      {"TIME 1d", kTime, 86400000, 0, 0, 0, "1d0h0m0s0ms"},
      {"TIME max", kTime, S(INT32_MAX), 0, 0, 0, "24d20h31m23s647ms"},
      {"TIME min", kTime, S(INT32_MIN), 0, 0, 0, "-24d20h31m23s648ms"},
      {"S5TIME 0", kS5Time, 0, 0, 0, 0, "0ms"},
      {"S5TIME max", kS5Time, 9990000, 0, 0, 0, "2h46m30s0ms"},
      {"S5TIME 10ms", kS5Time, 10, 0, 0, 0, "10ms"},
      {"TIMER 61s", kTimer, 61000, 0, 0, 0, "1m1s0ms"},
      {"TIMER hours not split into days", kTimer, 0xFFFFFFFFu, 0, 0, 0, "1193h2m47s295ms"},
  });
}

TEST(ValueFormat, NonDisplayableTypesGiveNoText) {
  // Code 0, samples from the gap 13-27 and codes from 30 upward are tried with every
  // representation, hex and binary included, and each yields empty text.
  for (int type : {0, 13, 14, 15, 19, 20, 27, 30, 31, 255}) {
    for (uint16_t word : {uint16_t(0), kIntRep, kHex, kBin}) {
      EXPECT_EQ(Fmt(static_cast<uint8_t>(type), 1234, word | Z, 8, 2), "")
          << "type " << type << " word " << word;
    }
  }
  // Codes 1-12, 28 and 29 are the whole displayable set.
  for (int type = 1; type <= 12; ++type) EXPECT_TRUE(IsDisplayableType(static_cast<uint8_t>(type)));
  EXPECT_TRUE(IsDisplayableType(28));
  EXPECT_TRUE(IsDisplayableType(29));
}

TEST(ValueFormat, TextIsCutToTheDestination) {
  char small[6];
  // A 6-byte buffer holds five characters of 4294967295 plus the terminator.
  EXPECT_EQ(FormatValue(kDWord, 4294967295u, 0, 0, 0, small), 5u);
  EXPECT_STREQ(small, "42949");
  char buf[64];
  // Width 300 is clamped to 255, and the 255 zero-padded digits are cut to the 63 that fit in 64
  // bytes.
  const size_t n = FormatValue(kWord, 1, Z, 300, 0, buf);
  EXPECT_EQ(n, 63u);
  EXPECT_EQ(std::string(buf), std::string(63, '0'));
  // With a 1-byte destination the constructor writes only the terminator over 'x'; an empty span
  // gets no write at all.
  char none[1] = {'x'};
  EXPECT_EQ(FormatValue(kWord, 1, 0, 0, 0, none), 0u);
  EXPECT_EQ(none[0], '\0');
  EXPECT_EQ(FormatValue(kWord, 1, 0, 0, 0, std::span<char>()), 0u);
}

TEST(ValueFormat, FixedPointText) {
  struct {
    int32_t v;
    int d;
    const char* expected;
  } cases[] = {
      {0, 0, "0"},         {-5, 2, "-0.05"},          {12345, 2, "123.45"},
      {7, 3, "0.007"},     {INT32_MIN, 0, "-2147483648"}, {INT32_MIN, 4, "-214748.3648"},
      {INT32_MAX, 0, "2147483647"}, {-10, 1, "-1.0"},
  };
  for (const auto& c : cases) {
    char buf[64];
    FormatFixedPoint(c.v, c.d, buf);
    EXPECT_STREQ(buf, c.expected) << c.v << " d" << c.d;
  }
}

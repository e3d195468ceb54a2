/*
 * Tests the text codecs and number helpers. Lenient and strict UTF-8 decoding are checked against
 * a fixture corpus, and every Unicode scalar value round-trips through UTF-8 and UTF-16.
 * Surrogates and out-of-range values must become U+FFFD. Other tests cover the wide space table,
 * ASCII-only case mapping, and formatting and parsing numbers. checkNumbers runs once in the C
 * locale and once under a generated locale that uses a comma as decimal separator, so its results
 * must not depend on the process locale.
 */
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <unistd.h>

#include "player/platform/text.h"

namespace {

using namespace platform;

// Turns each pair of hex digits into one byte, and drops an odd trailing digit; a lone "-" stands
// for the empty string, since a corpus field cannot be empty.
std::string fromHex(const std::string& hex) {
    std::string out;
    if (hex == "-") {
        return out;
    }
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return out;
}

// Writes two lowercase hex digits per byte, high nibble first, so byte 0xC3 becomes "c3"; empty
// input gives "-" to match the corpus.
std::string toHex(const std::string& bytes) {
    static const char* kDigits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out.push_back(kDigits[c >> 4]);
        out.push_back(kDigits[c & 15]);
    }
    return out.empty() ? "-" : out;
}

// Expected outputs come from Python's decoder, which replaces each maximal
// subpart of an ill-formed sequence with one U+FFFD.
TEST(Utf8Codec, MatchesReferenceDecoderOnMalformedCorpus) {
    // PLAYER_FIXTURES is a string macro naming the fixtures folder.
    std::ifstream in(std::string(PLAYER_FIXTURES) + "/platform/utf8_corpus.txt");
    ASSERT_TRUE(in) << "missing fixture";
    std::string line;
    int cases = 0;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        std::istringstream fields(line);
        std::string input, expected;
        int valid = 0;
        // Each line holds the input bytes in hex, the expected lenient result re-encoded as UTF-8
        // hex, and 1 if the input is well-formed.
        fields >> input >> expected >> valid;
        const std::string bytes = fromHex(input);
        const std::wstring lenient = decodeUtf8Lenient(bytes);
        // Comparing the re-encoded lenient result checks both how many U+FFFD appear and where
        // they land.
        EXPECT_EQ(toHex(encodeUtf8(lenient)), expected) << "input " << input;
        const auto strict = decodeUtf8Strict(bytes);
        EXPECT_EQ(strict.has_value(), valid == 1) << "input " << input;
        if (strict) {
            // Where strict decoding accepts the input, both decoders must agree.
            EXPECT_EQ(*strict, lenient) << "input " << input;
        }
        ++cases;
    }
    // Keeps a truncated or mostly commented fixture from passing trivially.
    EXPECT_GT(cases, 100);
}

TEST(Utf8Codec, EveryScalarValueRoundTrips) {
    for (uint32_t cp = 0; cp <= 0x10FFFF; ++cp) {
        // Skips the surrogates D800 to DFFF, which are not scalar values; the loop's increment has
        // not run yet, so 0xE000 itself is still tested.
        if (cp == 0xD800) {
            cp = 0xE000;
        }
        // This needs a wchar_t wide enough for full code points, as the 32-bit wchar_t on Linux
        // is.
        const std::wstring one(1, static_cast<wchar_t>(cp));
        const std::string bytes = encodeUtf8(one);
        // UTF-8 length steps up from 1 to 4 bytes at 0x80, 0x800 and 0x10000.
        ASSERT_EQ(bytes.size(), cp < 0x80 ? 1u : cp < 0x800 ? 2u : cp < 0x10000 ? 3u : 4u);
        const auto back = decodeUtf8Strict(bytes);
        ASSERT_TRUE(back && *back == one) << std::hex << cp;
        ASSERT_EQ(decodeUtf16(encodeUtf16(one)), one) << std::hex << cp;
        // utf16Length must agree with the encoder: 2 units above 0xFFFF, 1 otherwise.
        ASSERT_EQ(utf16Length(one), encodeUtf16(one).size());
    }
}

TEST(Utf8Codec, EncodeReplacesSurrogatesAndOutOfRange) {
    const struct {
        uint32_t cp;
    } cases[] = {{0xD800}, {0xDBFF}, {0xDC00}, {0xDFFF}, {0x110000}, {0x7FFFFFFF}, {0xFFFFFFFF}};
    for (const auto& c : cases) {
        const std::wstring text = {L'a', static_cast<wchar_t>(c.cp), L'b'};
        EXPECT_EQ(encodeUtf8(text),
                  "a\xEF\xBF\xBD"
                  "b")
            << std::hex << c.cp;
        EXPECT_EQ(encodeUtf16(text), u"a\uFFFDb") << std::hex << c.cp;
        // The replacement counts as one UTF-16 unit, so the length is 3.
        EXPECT_EQ(utf16Length(text), 3u);
    }
}

TEST(Utf16Codec, PairsAndUnpairedSurrogates) {
    // U+1F600 splits into the surrogate pair D83D DE00.
    EXPECT_EQ(encodeUtf16(L"\U0001F600x"), std::u16string(u"\xD83D\xDE00x"));
    EXPECT_EQ(decodeUtf16(u"\xD83D\xDE00x"), L"\U0001F600x");
    // Lone high, lone low, reversed pair, high at the end.
    const std::u16string bad = {0xD83D, u'a', 0xDE00, 0xDE00, 0xD83D, 0xD83D};
    // Each of the five unpaired units becomes its own U+FFFD, and the plain 'a' passes through,
    // giving six characters.
    EXPECT_EQ(decodeUtf16(bad), L"\uFFFDa\uFFFD\uFFFD\uFFFD\uFFFD");
}

TEST(CharacterClasses, WideSpaceTableAndAsciiCase) {
    // isWideSpace must accept the C0 controls 9 to 13, space, NEL, no-break space and the Unicode
    // space separators listed here.
    const wchar_t spaces[] = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0x85,   0xA0,
                              0x1680, 0x2000, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
    for (wchar_t c : spaces) {
        EXPECT_TRUE(isWideSpace(c)) << std::hex << static_cast<int>(c);
    }
    // Neighbours of the accepted ranges must be refused, as must look-alikes such as the
    // zero-width space, the BOM and the Mongolian vowel separator.
    const wchar_t others[] = {0x00, 0x08,   0x0E,   0x1F,   0x21,   0x84,   0x86, 0x9F,
                              0xA1, 0xFEFF, 0x200B, 0x180E, 0x1FFF, 0x3001, L'a'};
    for (wchar_t c : others) {
        EXPECT_FALSE(isWideSpace(c)) << std::hex << static_cast<int>(c);
    }
    EXPECT_EQ(asciiToLower(L'A'), L'a');
    EXPECT_EQ(asciiToLower(L'Z'), L'z');
    // Characters just outside A-Z and a-z, and letters beyond ASCII, come back unchanged.
    EXPECT_EQ(asciiToLower(L'@'), L'@');
    EXPECT_EQ(asciiToLower(L'['), L'[');
    EXPECT_EQ(asciiToLower(0xC4), 0xC4);  // Ä stays
    EXPECT_EQ(asciiToUpper(L'a'), L'A');
    EXPECT_EQ(asciiToUpper(L'z'), L'Z');
    EXPECT_EQ(asciiToUpper(L'`'), L'`');
    EXPECT_EQ(asciiToUpper(0xE4), 0xE4);    // ä stays
    EXPECT_EQ(asciiToUpper(0x131), 0x131);  // dotless i stays
}

void checkNumbers() {
    // formatDouble rounds exact binary halves to even (2.5 gives 2), pads to the precision, prints
    // large values in full, and treats a negative precision like 0. The float 0.15f, widened,
    // still shows as 0.150000.
    const struct {
        double value;
        int precision;
        const char* text;
    } formats[] = {
        {1234.5, 2, "1234.50"}, {-0.125, 3, "-0.125"},  {0.0, 0, "0"},
        {2.5, 0, "2"},          {0.15f, 6, "0.150000"}, {1e21, 0, "1000000000000000000000"},
        {59.999, 2, "60.00"},   {-3.0, -1, "-3"},
    };
    for (const auto& f : formats) {
        EXPECT_EQ(formatDouble(f.value, f.precision), f.text) << f.value;
    }
    // The most negative double printed in full: a sign, 309 integer digits, a point and one
    // decimal digit make 312 characters.
    EXPECT_EQ(formatDouble(-1.7976931348623157e308, 1).size(), 312u);

    // parseDouble takes the whole text or nothing: spaces, commas, hex, doubled signs and exponent
    // overflow are refused, and 0.15 must parse to the same double as the literal.
    const struct {
        const char* text;
        std::optional<double> value;
    } parses[] = {
        {"3.25", 3.25}, {"-0.5", -0.5}, {"+2", 2.0},  {"1e3", 1000.0}, {".5", 0.5},
        {"1,5", {}},    {" 1", {}},     {"1 ", {}},   {"", {}},        {"-", {}},
        {"+-1", {}},    {"1e999", {}},  {"0x10", {}}, {"1.2.3", {}},   {"0.15", 0.15},
    };
    for (const auto& p : parses) {
        EXPECT_EQ(parseDouble(p.text), p.value) << '"' << p.text << '"';
    }

    // parseInteger takes one sign and digits of the given base, letters in either case. It refuses
    // prefixes, spaces, values past LLONG_MAX and base 1; in base 36, z is 35.
    const struct {
        const char* text;
        int base;
        std::optional<long long> value;
    } integers[] = {
        {"42", 10, 42},
        {"-42", 10, -42},
        {"+7", 10, 7},
        {"ff", 16, 255},
        {"FF", 16, 255},
        {"0x1", 16, {}},
        {"12a", 10, {}},
        {"", 10, {}},
        {"9223372036854775807", 10, 9223372036854775807LL},
        {"9223372036854775808", 10, {}},
        {"1", 1, {}},
        {"z", 36, 35},
        {" 5", 10, {}},
    };
    for (const auto& i : integers) {
        EXPECT_EQ(parseInteger(i.text, i.base), i.value) << '"' << i.text << '"';
    }
}

TEST(Numbers, FormatAndParseInCLocale) {
    checkNumbers();
}

// The same checks with a process locale whose decimal separator is a comma.
TEST(Numbers, IndependentOfProcessLocale) {
    // localedef is needed to build the comma-decimal locale in a private folder, since the system
    // may not have it installed.
    if (std::system("command -v localedef >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "localedef unavailable";
    }
    char pattern[] = "/tmp/platform-locale-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::filesystem::path dir = pattern;
    const std::string command =
        "localedef -i de_DE -f UTF-8 '" + (dir / "de_DE.UTF-8").string() + "' >/dev/null 2>&1";
    (void)std::system(command.c_str());  // exits non-zero on mere warnings
    // Success is judged by the generated locale folder rather than the exit code.
    if (!std::filesystem::exists(dir / "de_DE.UTF-8")) {
        std::filesystem::remove_all(dir);
        GTEST_SKIP() << "could not generate de_DE.UTF-8";
    }
    // LOCPATH makes setlocale look for the locale in the private folder.
    setenv("LOCPATH", dir.c_str(), 1);
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr);
    char probe[16];
    // Confirms the C library now formats with a comma before the same checks run again.
    std::snprintf(probe, sizeof probe, "%.1f", 1.5);
    EXPECT_STREQ(probe, "1,5") << "locale not in effect";

    checkNumbers();

    // Restores the C locale and the environment so later tests run as before.
    std::setlocale(LC_ALL, "C");
    unsetenv("LOCPATH");
    std::filesystem::remove_all(dir);
}

}  // namespace

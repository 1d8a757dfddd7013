/*
 * Tests how values and paths are quoted in messages. quoteForMessage escapes control bytes and
 * bytes that are not valid UTF-8 as \n, \r, \t or \xHH escapes, and shortens at a byte limit with
 * an ellipsis. pathForMessage only escapes. The number parsers and the DIS0 reader quote bad text
 * through these rules.
 */
#include "engine/base/errors.h"
#include "engine/base/message_text.h"
#include "engine/base/number_format.h"
#include "tests/engine/test_support.h"

#include <gtest/gtest.h>

#include <string>

using namespace kest;

namespace {

using namespace std::string_literals;

TEST(MessageText, QuotesShortValuesAsTheyAreAndEscapesWhatATerminalWouldActOn) {
    const struct {
        std::string value;
        std::size_t maxBytes;
        const char *shown;
    } cases[] = {
        {"abc", 40, "abc"},
        {"", 40, ""},
        {"  1,5 ", 40, "  1,5 "},
        {"a\\b", 40, "a\\b"},
        {"line\nnext\r\ttab", 40, "line\\nnext\\r\\ttab"},
        {"nul\0byte"s, 40, "nul\\x00byte"},
        {"\x1B[2Jclear", 40, "\\x1B[2Jclear"},
        {"del\x7F", 40, "del\\x7F"},
        {"\xC2\x9B" "31m", 40, "\\xC2\\x9B31m"},                // C1 control in UTF-8
        {"caf\xC3\xA9 \xE6\xB8\xA9\xE5\xBA\xA6", 40, "caf\xC3\xA9 \xE6\xB8\xA9\xE5\xBA\xA6"},  // valid UTF-8 kept
        {"caf\xE9", 40, "caf\\xE9"},                           // Latin-1, not UTF-8
        {"\xC0\xAF \xED\xA0\x80 \xF4\x90\x80\x80", 40, "\\xC0\\xAF \\xED\\xA0\\x80 \\xF4\\x90\\x80\\x80"},
        {"\xE6\xB8", 40, "\\xE6\\xB8"},                          // character cut short
        {std::string(40, '7'), 40, "7777777777777777777777777777777777777777"},
        {std::string(41, '7'), 40, "7777777777777777777777777777777777777777..."},
        {"ab\ncd", 3, "ab..."},                                  // never half an escape
        {"a\xE6\xB8\xA9", 3, "a..."},                            // never half a character
        {"\x01\x02", 4, "\\x01..."},
    };
    // Shortening never splits an escape or a UTF-8 character: with 3 bytes, "ab\ncd" keeps only
    // "ab", since the two-byte "\n" would make 4. With 4 bytes, "\x01\x02" keeps the four-byte
    // escape of the first byte only. A backslash is kept as it is, and the output is at most
    // maxBytes plus the three dots.
    for (const auto &c : cases) {
        EXPECT_EQ(quoteForMessage(c.value, c.maxBytes), c.shown) << c.shown;
        EXPECT_LE(quoteForMessage(c.value, c.maxBytes).size(), c.maxBytes + 3);
    }
}

TEST(MessageText, PathsAreEscapedButNeverShortened) {
    const std::string longPath = "/data/" + std::string(300, 'd') + "/run.DIS0";
    EXPECT_EQ(pathForMessage(longPath), longPath);
    EXPECT_EQ(pathForMessage("/tmp/a\nb\x1B.DIS0"), "/tmp/a\\nb\\x1B.DIS0");
}

TEST(MessageText, ConversionMessagesQuoteAShortEscapedPart) {
    // Ten million bytes are quoted as their first 40 and an ellipsis, so the message length stays
    // bounded whatever the input.
    const std::string huge(10'000'000, 'x');
    try {
        parseReal(huge);
        ADD_FAILURE() << "accepted";
    } catch (const ConvertError &e) {
        EXPECT_EQ(std::string(e.what()), "'" + std::string(40, 'x') + "...' is not a valid floating point value");
    }
    try {
        parseInteger("4\x1B]0;owned\x07");
        ADD_FAILURE() << "accepted";
    } catch (const ConvertError &e) {
        EXPECT_EQ(std::string(e.what()), "'4\\x1B]0;owned\\x07' is not a valid integer value");
    }
}

TEST(MessageText, DataFileMessagesQuoteAShortEscapedPart) {
    Analysis r;
    r.Clear();
    const std::string bad = "2.5e-09\x1B[31m" + std::string(1'000'000, 'x');
    const Status s = r.ReadDIS0Text(replaceAll(readBytes(testData("golden.DIS0")), "2.5e-09", bad));
    ASSERT_FALSE(s);
    // The quoted part fills the 40-byte limit exactly: 7 bytes of "2.5e-09", 4 for the escaped
    // control byte, 4 for "[31m" and 25 of 'x'.
    EXPECT_EQ(s.message, "line 22: '2.5e-09\\x1B[31m" + std::string(25, 'x') + "...' is not a valid floating point value");
    EXPECT_LT(s.message.size(), 100u);
}

}  // namespace

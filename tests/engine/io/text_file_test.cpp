/*
 * Checks how text files are read: TextLines splits a text into lines, readTextFile reads a whole
 * file into a string, untilEndOfFileByte cuts a text at the end-of-file byte, and TextFileReader
 * hands out a file in pieces of whole lines and can rewind. The tests cover CR LF, LF and CR line
 * ends, a size limit, files that are not regular files, and paths with control characters. A
 * failed read never changes the string it was given. Its Status carries the exact message and the
 * path, with control characters escaped.
 */
#include "engine/io/text_file.h"
#include "tests/engine/test_support.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace kest;

namespace {

// A final line end adds no empty line, a text without one still has its last line, and an empty
// text has no lines.
TEST(TextLines, SplitsAtLfAndCrLf) {
    const TextLines lines("a\r\nb\nc\r\n");
    ASSERT_EQ(lines.count(), 3u);
    EXPECT_EQ(lines.line(0), "a");
    EXPECT_EQ(lines.line(1), "b");
    EXPECT_EQ(lines.line(2), "c");
    EXPECT_EQ(TextLines("x").count(), 1u);
    EXPECT_EQ(TextLines("").count(), 0u);
}

TEST(TextFile, ReadsLongLinesAndEndOfFileByteEndsTheText) {
    TempDir dir;
    const std::string path = dir.file("f.txt");
    const std::string longLine(10'000'000, '7');
    writeBytes(path, longLine + "\r\nrest\x1A" + "after");
    std::string text;
    ASSERT_TRUE(readTextFile(path, text));
    // The 12 bytes are "\r\n", "rest", the end-of-file byte and "after": readTextFile keeps the
    // bytes after that byte, and only untilEndOfFileByte cuts them off.
    EXPECT_EQ(text.size(), longLine.size() + 12);
    EXPECT_EQ(TextLines(untilEndOfFileByte(text)).line(1), "rest");
}

// Pieces end where lines end (never between a CR and its LF), are about the size asked for
// unless a line is longer, and together are the file.
TEST(TextFileReader, GivesTheFileInPiecesOfWholeLines) {
    TempDir dir;
    const std::string path = dir.file("f.txt");
    const struct {
        const char *name;
        std::string text;
    } cases[] = {
        {"CR LF", [] {
             std::string t;
             for (int k = 0; k < 3000; ++k)
                 t += std::to_string(k) + "\t" + std::to_string(k * k) + "\r\n";
             return t;
         }()},
        {"CR only, no final line end", std::string(500, '1') + "\r" + std::string(700, '2') + "\r" + "tail"},
        {"one line longer than a piece", std::string(5000, 'x') + "\n" + "y\n"},
        {"empty", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        writeBytes(path, c.text);
        // Asks for pieces of about 256 bytes.
        TextFileReader reader(256);
        ASSERT_TRUE(reader.open(path));
        EXPECT_EQ(reader.size(), c.text.size());
        // The second pass, after rewind, must give the whole file again from its start.
        for (int pass = 0; pass < 2; ++pass) {
            std::string joined;
            std::string_view piece;
            for (;;) {
                ASSERT_TRUE(reader.next(piece));
                // An empty piece marks the end of the file.
                if (piece.empty())
                    break;
                joined += piece;
                const bool endsLine = piece.back() == '\n' || piece.back() == '\r';
                EXPECT_TRUE(endsLine || joined.size() == c.text.size());
                // A piece ending in CR must not be followed by LF, so a CR LF pair is never split
                // between two pieces.
                if (piece.back() == '\r' && joined.size() < c.text.size()) {
                    EXPECT_NE(c.text[joined.size()], '\n');
                }
                // Only the CR LF case is longer than 10,000 bytes, and its lines are short, so
                // each piece stays under twice the size asked for.
                if (c.text.size() > 10'000) {  // short lines: about the size asked for
                    EXPECT_LT(piece.size(), 2 * 256u);
                }
            }
            EXPECT_EQ(joined, c.text);
            ASSERT_TRUE(reader.rewind());
        }
    }
    TextFileReader reader;
    // A directory is refused by open as well.
    EXPECT_FALSE(reader.open(dir.path().string()));
}

// A pipe with no writer would block an ordinary open for ever; a device never ends.
TEST(TextFile, RefusesWhatIsNotARegularFileAtOnce) {
    TempDir dir;
    const std::string fifo = dir.file("pipe.DIS0");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    const std::string socketPath = dir.file("socket.DIS0");
    // Binding a Unix socket to a path creates a socket file there.
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address was zeroed, so a path shorter than sun_path stays terminated after the copy.
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    socketPath.copy(address.sun_path, socketPath.size());
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr *>(&address), sizeof address), 0);
    const std::string linkToFifo = dir.file("link.DIS0");
    // The link is followed and reported as the pipe it points to.
    std::filesystem::create_symlink(fifo, linkToFifo);

    const struct {
        std::string path;
        const char *message;
    } cases[] = {
        {dir.path().string(), "is a directory, not a file"},
        {fifo, "is a named pipe, not a file"},
        {linkToFifo, "is a named pipe, not a file"},
        {socketPath, "is a socket, not a file"},
        {"/dev/zero", "is a device, not a file"},
        {dir.file("missing.DIS0"), "cannot open the file: No such file or directory"},
    };
    for (const auto &c : cases) {
        std::string text = "unchanged";
        const Status s = readTextFile(c.path, text);
        EXPECT_FALSE(s) << c.path;
        // Exact texts: a missing file reports the system's error text after the fixed prefix.
        EXPECT_EQ(s.message, c.message) << c.path;
        EXPECT_EQ(s.path, c.path);
        EXPECT_EQ(text, "unchanged");
    }
    ::close(listener);
}

TEST(TextFile, RefusesFilesLargerThanAMeasurementCanBe) {
    TempDir dir;
    const std::string path = dir.file("f.DIS0");
    // Exactly the limit is read; one byte more is refused, and the message states the limit in
    // KiB.
    writeBytes(path, std::string(1024, '1'));
    std::string text;
    EXPECT_TRUE(readTextFile(path, text, 1024));
    EXPECT_EQ(text.size(), 1024u);

    writeBytes(path, std::string(1025, '1'));
    text = "unchanged";
    Status s = readTextFile(path, text, 1024);
    EXPECT_FALSE(s);
    EXPECT_EQ(s.message, "the file is larger than 1 KiB, more than any measurement; it was not read");
    EXPECT_EQ(text, "unchanged");

    // The real limit, on a sparse file that takes no room: refused before any of it is read.
    std::filesystem::resize_file(path, kMaxTextFileBytes + 1);
    // With no limit given, kMaxTextFileBytes applies, which the message names as 2 GiB.
    s = readTextFile(path, text);
    EXPECT_FALSE(s);
    EXPECT_EQ(s.message, "the file is larger than 2 GiB, more than any measurement; it was not read");
}

TEST(TextFile, PathsInMessagesAreEscaped) {
    TempDir dir;
    std::string text;
    const Status s = readTextFile(dir.file("a\nb\x1B[2J.DIS0"), text);
    EXPECT_FALSE(s);
    // The newline and the escape byte appear as "\n" and "\x1B" in the path, so a message cannot
    // carry control characters to a terminal, while the printable "[2J" stays as it is.
    EXPECT_EQ(s.path, dir.file("a\\nb\\x1B[2J.DIS0"));
}

}  // namespace

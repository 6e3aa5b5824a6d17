// Lines come from hostile peers, so the reader is fed every case at every
// split point: a line must come out the same however the bytes arrive.
#include "net/line_reader.h"
#include "net/net_failure.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Feeds `input` in two pieces split at `split`; returns the lines, and the
// failure text if one was thrown.
std::vector<std::string> linesOf(const std::string &input, std::size_t split, std::string *failure)
{
    // Each call gets a fresh reader, so no bytes buffered during one split can leak into the next
    // split's run.
    LineReader reader;
    std::vector<std::string> lines;
    try {
        // The split runs from 0 to the input's size inclusive, so one of the two pieces may be
        // empty: at split 0 the first piece is empty, and at the full size the second one is.
        for (std::string_view piece :
             {std::string_view(input).substr(0, split), std::string_view(input).substr(split)}) {
            // take advances `piece` past each line it returns and yields nothing once no complete
            // line is left, so each piece is drained before the next one is fed; an unfinished
            // tail such as "tw" never comes out as a line.
            while (auto line = reader.take(piece))
                lines.push_back(*line);
        }
    } catch (const NetFailure &e) {
        *failure = e.message().toStdString();
    }
    // When the reader throws, the lines taken before the throw are still returned, but the table
    // test only compares lines for rows that expect no failure.
    return lines;
}

// One row of the table: the bytes to feed, the lines they must give, and the exact failure text,
// which is empty when the input must be accepted.
struct Case
{
    const char *name;
    std::string input;
    std::vector<std::string> lines;
    std::string failure;
};

class LineReaderTable : public ::testing::TestWithParam<Case>
{
};

TEST_P(LineReaderTable, SameLinesAtEverySplit)
{
    const Case &c = GetParam();
    // "one\n" has 4 bytes, so it is fed five ways, splitting after 0, 1, 2, 3 and 4 bytes.
    for (std::size_t split = 0; split <= c.input.size(); ++split) {
        std::string failure;
        const auto lines = linesOf(c.input, split, &failure);
        EXPECT_EQ(failure, c.failure) << "split at " << split;
        if (c.failure.empty()) {
            EXPECT_EQ(lines, c.lines) << "split at " << split;
        }
    }
}

// LongestLine passes with kMax + CRLF, so the CR of a CRLF ending does not count toward the limit;
// a lone CR does stay in the line, so kMax + "\rb\n" is two characters over and fails.
const std::string kMax(LineReader::kMaxLineLength, 'a');

INSTANTIATE_TEST_SUITE_P(
    Lines, LineReaderTable,
    ::testing::Values(Case{"CrLf", "one\r\ntwo\r\n", {"one", "two"}, ""},
                      Case{"BareLf", "one\ntwo\n", {"one", "two"}, ""},
                      Case{"CrWithoutLfStays", "a\rb\r\n", {"a\rb"}, ""}, Case{"EmptyLines", "\r\n\n", {"", ""}, ""},
                      Case{"UnfinishedLineIsNotALine", "one\r\ntw", {"one"}, ""},
                      Case{"LongestLine", kMax + "\r\n", {kMax}, ""},
                      Case{"LongestLineBareLf", kMax + "\n", {kMax}, ""},
                      Case{"OneTooLong", kMax + "b\r\n", {}, "Max line length exceeded."},
                      Case{"OneTooLongWithCrInside", kMax + "\rb\n", {}, "Max line length exceeded."}),
    [](const auto &row) { return std::string(row.param.name); });

TEST(LineReader, FailsBeforeBufferingAHugeLine)
{
    LineReader reader;
    const std::string chunk(4096, 'x');
    std::size_t fed = 0;
    try {
        while (fed < (1u << 20)) {
            std::string_view piece(chunk);
            reader.take(piece);
            fed += chunk.size();
        }
        FAIL() << "a 1 MB line was accepted";
    } catch (const NetFailure &e) {
        EXPECT_EQ(e.message().toStdString(), "Max line length exceeded.");
    }
    // `fed` only grows after a chunk is accepted, so this bound holds only if the reader throws
    // within one chunk of passing kMaxLineLength, rather than buffering until a newline arrives.
    EXPECT_LE(fed, LineReader::kMaxLineLength + chunk.size());
}

TEST(LineReader, KeepsTheBytesAfterTheLine)
{
    LineReader reader;
    std::string_view input = "status\r\nbody bytes";
    EXPECT_EQ(reader.take(input), "status");
    // The view now starts right after the CRLF, so the caller can read the body from the same
    // buffer.
    EXPECT_EQ(input, "body bytes");
}

} // namespace

// What the readers share: JSON Lines read a chunk at a time, and the memory threads keep between
// files given back.
#include <gtest/gtest.h>

#include "core/conversations/AIConversationService.h"
#include "core/conversations/ReaderSupport.h"
#include "tests/support/TestSupport.h"

namespace tavrix::conversations {
namespace {

std::vector<std::string> linesOf(const Path& file, bool* read = nullptr)
{
    std::vector<std::string> out;
    const bool ok = forEachJsonLine(file, [&](simdjson::dom::object line) {
        std::string_view text;
        out.emplace_back(line["t"].get_string().get(text) ? "?" : std::string(text));
    });
    if (read) {
        *read = ok;
    }
    return out;
}

TEST(ReaderSupportTest, LinesAcrossChunksLongerThanAChunkAndWithoutAFinalLineFeed)
{
    test::TempDir dir;
    // Lines of every length around the chunk's edges, one far longer than a chunk, a byte-order
    // mark in front, a broken line, blank lines, and no line feed after the last.
    std::vector<std::string> expected;
    std::string bytes = "\xEF\xBB\xBF";
    for (std::size_t i = 0; i < 600; ++i) {
        expected.push_back(std::to_string(i) + std::string(i * 37 % 4099, 'x'));
    }
    expected.push_back(std::string(3u << 20, 'y'));
    expected.push_back("中文 last");
    for (std::size_t i = 0; i < expected.size(); ++i) {
        bytes += R"({"t":")" + expected[i] + "\"}\n";
        if (i == 100) {
            bytes += "{\"t\":\"broken\n\n   \n";
        }
    }
    bytes.pop_back();
    const Path file = dir.path() / "log.jsonl";
    test::writeFile(file, bytes);
    bool read = false;
    EXPECT_EQ(linesOf(file, &read), expected);
    EXPECT_TRUE(read);

    // A byte that is not UTF-8, however late: the file is not read.
    test::writeFile(file, bytes + "\n{\"t\":\"\xFF\"}\n");
    linesOf(file, &read);
    EXPECT_FALSE(read);
    EXPECT_FALSE(AIConversationService::parseCodexFile(file).has_value());
    linesOf(dir.path() / "missing.jsonl", &read);
    EXPECT_FALSE(read);
}

TEST(ReaderSupportTest, ThreadParsersAreGivenBackAndNeverShared)
{
    const simdjson::padded_string big(R"({"t":")" + std::string(4u << 20, 'z') + "\"}");
    {
        ParserLease lease;
        simdjson::dom::element e;
        ASSERT_FALSE(lease.parser().parse(big).get(e));
        EXPECT_GE(lease.parser().capacity(), big.size());
        // A second lease on this thread meanwhile gets a parser of its own.
        ParserLease nested;
        EXPECT_NE(&nested.parser(), &lease.parser());
        EXPECT_EQ(nested.parser().capacity(), 0u);
        // One in use is not taken away.
        releaseReadBuffers();
        EXPECT_GE(lease.parser().capacity(), big.size());
    }
    releaseReadBuffers();
    ParserLease again;
    EXPECT_EQ(again.parser().capacity(), 0u);
}

} // namespace
} // namespace tavrix::conversations

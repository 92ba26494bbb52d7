/*
 * Checks that a repeated scan with a memo rereads only the sources whose files changed, yet gives
 * the same conversations as a scan without one. Each case builds a small home with five sources
 * and fixed file times, scans it once to fill the memo, makes one change and scans again. The
 * memo's running count of sources read shows how much work the second scan did. The last test
 * looks at the state a source is compared by, at its size limit and for a path that does not
 * exist.
 */
#include <fcntl.h>
#include <sys/stat.h>

#include <functional>

#include <gtest/gtest.h>

#include "core/conversations/AIConversationService.h"
#include "core/conversations/ScanMemo.h"
#include "tests/support/TestSupport.h"

namespace tavrix {
namespace {

namespace svc = AIConversationService;
using Path = std::filesystem::path;

void setTime(const Path& p, long seconds)
{
    // Access and modification time get the same whole second, so whether a file counts as changed
    // does not hang on the clock or on how fast the test runs.
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
}

void put(const Path& p, const std::string& content, long seconds)
{
    std::filesystem::create_directories(p.parent_path());
    test::writeFile(p, content);
    // Set last, because writing the file moves its modification time to now.
    setTime(p, seconds);
}

std::string claude(const char* text)
{
    return std::string(R"({"type":"user","message":{"content":")") + text + "\"}}\n";
}

std::vector<std::string> titles(const svc::Summaries& found)
{
    std::vector<std::string> out;
    for (const auto& c : found) {
        out.push_back(c.title);
    }
    return out;
}

// A second scan with the same memo reads again only the sources where something changed, and
// gives what a scan without a memo gives.
TEST(ScanMemoTest, OnlyChangedSourcesAreReadAgain)
{
    struct Case
    {
        const char* name;
        std::function<void(const Path& home)> change;
        std::size_t sourcesRead; // of the five (three assistants, two custom folders)
    };
    // Each change stays within one source, so the count is 1 however many files that source has. A
    // rename leaves the file's own time alone; it shows in the path and in the folder.
    const Case cases[] = {
        {"nothing changed", [](const Path&) {}, 0},
        {"a log rewritten", [](const Path& h) { put(h / ".claude/projects/p/a.jsonl", claude("改过的"), 2000); }, 1},
        {"only its time changed", [](const Path& h) { setTime(h / ".claude/projects/p/a.jsonl", 3000); }, 1},
        {"a note deleted", [](const Path& h) { std::filesystem::remove(h / "notes/one.md"); }, 1},
        {"a note renamed",
         [](const Path& h) { std::filesystem::rename(h / "notes/one.md", h / "notes/renamed.md"); },
         1},
        {"a log added",
         [](const Path& h) {
             put(h / ".codex/sessions/new.jsonl", R"({"payload":{"role":"user","content":[{"text":"新的"}]}})", 4000);
         },
         1},
        {"a file beside the transcript",
         [](const Path& h) { put(h / ".gemini/antigravity/brain/g/task.md", "# 新任务", 5000); },
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh home and memo for each case, so no change or count carries over.
        test::TempDir dir;
        const Path home = dir.path();
        put(home / ".claude/projects/p/a.jsonl", claude("第一个"), 1000);
        put(home / ".codex/sessions/s.jsonl", R"({"payload":{"role":"user","content":[{"text":"codex"}]}})", 1100);
        put(home / ".gemini/antigravity/brain/g/.system_generated/logs/transcript.jsonl",
            R"({"type":"USER_INPUT","content":"gemini"})",
            1200);
        put(home / "notes/one.md", "# 笔记一\n内容", 1300);
        put(home / "exports/two.md", "# 笔记二\n内容", 1400);
        const std::vector<std::string> paths = {"~/notes", (home / "exports").string()};
        // "~" has to resolve against the home passed to the scan, or the changes under notes would
        // go unseen.
        svc::ScanMemo memo;
        ASSERT_EQ(svc::scanAllConversations(paths, home, &memo), svc::scanAllConversations(paths, home));
        ASSERT_EQ(memo.sourcesRead(), 5u);
        c.change(home);
        const svc::Summaries again = svc::scanAllConversations(paths, home, &memo);
        EXPECT_EQ(titles(again), titles(svc::scanAllConversations(paths, home)));
        EXPECT_EQ(again, svc::scanAllConversations(paths, home));
        // The count adds up over both scans: 5 from the first, then 0 or 1, so a rewritten log
        // gives 6.
        EXPECT_EQ(memo.sourcesRead(), 5u + c.sourcesRead);
    }
}

TEST(ScanMemoTest, AnOversizedOrMissingSource)
{
    test::TempDir dir;
    for (const char* name : {"a.md", "b.md", "c.md"}) {
        put(dir.path() / "notes" / name, "# x", 1000);
    }
    EXPECT_EQ(svc::sourceState(dir.path() / "notes", 2), std::nullopt); // too many: read every time
    ASSERT_TRUE(svc::sourceState(dir.path() / "notes", 10));
    EXPECT_EQ(svc::sourceState(dir.path() / "notes", 10)->size(), 4u); // the folder and its three files
    const auto missing = svc::sourceState(dir.path() / "nothing");
    ASSERT_TRUE(missing);
    // A missing path still has a state, with one entry, so two looks at it can be compared.
    ASSERT_EQ(missing->size(), 1u);

    // A source read every time is never kept.
    svc::ScanMemo memo;
    int reads = 0;
    for (int i = 0; i < 2; ++i) {
        (void)memo.reuseOrRead(dir.path() / "nothing", [&] {
            ++reads;
            return svc::Summaries{};
        });
    }
    // The second call finds the same state and reuses the first result, even though that result is
    // empty.
    EXPECT_EQ(reads, 1);
}

} // namespace
} // namespace tavrix

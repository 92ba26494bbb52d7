/*
 * Reads AI chat conversations from disk, searches their summaries and loads single ones in full. A
 * scan runs one summarizer per source folder, joins the results, sorts them newest first and drops
 * repeated ids. A search first ranks what matches by title, id or preview and passes the rest on,
 * as indices into the same Summaries, to a search through the messages; that list must not be
 * reordered in between. Loading goes from a summary back to its file and reads it afresh when its
 * size or time has changed.
 */
#include <algorithm>
#include <cstdlib>
#include <future>
#include <malloc.h>
#include <unordered_set>

#include "core/conversations/AIConversationService.h"
#include "core/conversations/ReaderSupport.h"
#include "core/conversations/ScanMemo.h"
#include "core/files/UserFolders.h"
#include "core/parallel/ParallelFor.h"
#include "core/text/Text.h"

namespace tavrix {

// Walks from the last message to the first, so that the budget goes to the most recent ones, then
// joins the kept blocks in their original order. maxChars counts graphemes and is no hard limit:
// the newest block is kept whatever its length, and the blank lines between blocks are not
// counted.
std::string LocalAIConversation::formattedTranscriptForExtraction(std::size_t maxChars) const
{
    std::vector<std::string> blocks; // newest first
    std::size_t total = 0;
    for (std::size_t i = messages.size(); i-- > 0;) {
        const AIChatMessage& message = messages[i];
        std::string t = text::trim(message.text);
        if (t.empty()) {
            continue;
        }
        // A text of 2000 graphemes becomes its first 1500 plus three dots, so one message takes at
        // most 1503 of the budget besides its speaker label.
        if (text::graphemeCount(t) > 1500) {
            t = text::graphemePrefix(t, 1500) + "...";
        }
        std::string block = std::string(message.role == "user" ? "我" : "AI") + ": " + t;
        const std::size_t length = text::graphemeCount(block);
        // With maxChars 100 and blocks of 60, 30 and 20 from the newest back, the first two make
        // 90 and the third would make 110, so it is left out. Stopping here, rather than trying
        // shorter and older messages, leaves no gap in the transcript.
        if (!blocks.empty() && total + length > maxChars) {
            break;
        }
        total += length;
        blocks.push_back(std::move(block));
    }
    std::string out;
    for (std::size_t i = blocks.size(); i-- > 0;) {
        if (!out.empty()) {
            out += "\n\n";
        }
        out += blocks[i];
    }
    return out;
}

namespace AIConversationService {

// ruledOut, when given, is indexed like the summaries and must be as long as they are.
SearchStart startSearch(std::string_view query,
                        const Summaries& in,
                        std::optional<AIChatSourceApp> filterApp,
                        const std::vector<bool>* ruledOut)
{
    SearchStart out;
    out.query = text::toLower(text::trim(query));
    std::vector<std::size_t> candidates;
    for (std::size_t i = 0; i < in.size(); ++i) {
        if ((!filterApp || in[i].sourceApp == *filterApp) && !(ruledOut && (*ruledOut)[i])) {
            candidates.push_back(i);
        }
    }
    const std::string& q = out.query;
    // A blank query matches everything that passed the filters, in input order, and leaves nothing
    // for the message search.
    if (q.empty()) {
        out.ranked = std::move(candidates);
        return out;
    }
    std::vector<std::string> tokens;
    // "foo  bar" with two spaces gives foo and bar: the empty piece between them fails end >
    // start. After the last word start is q.size() + 1, which ends the loop.
    for (std::size_t start = 0; start <= q.size();) {
        const auto space = q.find(' ', start);
        const std::size_t end = space == std::string::npos ? q.size() : space;
        if (end > start) {
            tokens.push_back(q.substr(start, end - start));
        }
        start = end + 1;
    }
    const auto has = [](const std::string& hay, const std::string& needle) {
        return hay.find(needle) != std::string::npos;
    };
    std::vector<std::pair<int, std::size_t>> scored;
    for (const std::size_t i : candidates) {
        const auto& c = in[i];
        const std::string title = text::toLower(c.title);
        // The first test that holds sets the score, so they run from strongest to weakest. For the
        // query "red fox", the title "Red Fox" gets 100, "Red fox den" 75, "A red fox" 55 and "Fox
        // in red" 45.
        int score = 0;
        if (title == q) {
            score = 100;
        } else if (title.starts_with(q)) {
            score = 75;
        } else if (has(title, q)) {
            score = 55;
        } else if (!tokens.empty() &&
                   std::all_of(tokens.begin(), tokens.end(), [&](const std::string& t) { return has(title, t); })) {
            score = 45;
        } else if (has(text::toLower(c.id), q)) {
            score = 30;
        } else if (has(text::toLower(c.previewSnippet), q)) {
            score = 20;
        }
        if (score > 0) {
            scored.emplace_back(score, i);
        } else {
            // Nothing in the summary matches, but the messages still may.
            out.messageSearch.push_back(i);
        }
    }
    // Equal scores go newest first; when the times are equal too, the stable sort keeps the input
    // order.
    std::stable_sort(scored.begin(), scored.end(), [&](const auto& a, const auto& b) {
        if (a.first != b.first) {
            return a.first > b.first;
        }
        return in[a.second].updatedAt > in[b.second].updatedAt;
    });
    out.ranked.reserve(scored.size());
    for (const auto& [score, i] : scored) {
        out.ranked.push_back(i);
    }
    // Matches in messages all score the same, the lowest: the newest first.
    std::stable_sort(out.messageSearch.begin(), out.messageSearch.end(), [&](std::size_t a, std::size_t b) {
        return in[a].updatedAt > in[b].updatedAt;
    });
    return out;
}

// Compares the two as given, without trimming or lower-casing: "foo b" refines "foo", "Foo b" does
// not.
bool refines(std::string_view query, std::string_view previous)
{
    // Every test is a substring test on the query or on its space-separated words, so what does
    // not hold the shorter query cannot hold one that starts with it.
    return !previous.empty() && query.starts_with(previous);
}

Summaries search(std::string_view query, const Summaries& in, std::optional<AIChatSourceApp> filterApp)
{
    const SearchStart start = startSearch(query, in, filterApp);
    std::vector<std::size_t> order = start.ranked;
    // The callback only appends, so matches in messages come after those ranked by title, id or
    // preview.
    searchMessages(start.query, in, start.messageSearch, [&](std::vector<std::size_t> matches, std::size_t) {
        order.insert(order.end(), matches.begin(), matches.end());
    });
    Summaries out;
    out.reserve(order.size());
    for (const std::size_t i : order) {
        out.push_back(in[i]);
    }
    return out;
}

Path homeDirectory()
{
    return files::homeDirectory();
}

Summaries scanAllConversations(const std::vector<std::string>& customPaths, const Path& home)
{
    return scanAllConversations(customPaths, home, nullptr);
}

Summaries scanAllConversations(const std::vector<std::string>& customPaths, const Path& home, ScanMemo* memo)
{
    // The sources are independent: read them side by side, gather them in their order. On a
    // single core they are read one after the other (taking turns would only thrash the caches).
    const auto policy = parallelHelperCount() > 0 ? std::launch::async : std::launch::deferred;
    std::vector<std::future<Summaries>> parts;
    const auto source = [&](Path root, Summaries (*summarize)(const Path&)) {
        // The task owns its copy of root, since it may run after source() has returned. Under the
        // async policy several tasks can use memo at the same time.
        parts.push_back(std::async(policy, [memo, root = std::move(root), summarize] {
            return memo ? memo->reuseOrRead(root, [&] { return summarize(root); }) : summarize(root);
        }));
    };
    source(home / ".gemini/antigravity/brain", &summarizeAntigravityDirectory);
    source(home / ".claude/projects", &summarizeClaudeCodeDirectory);
    source(home / ".codex/sessions", &summarizeCodexDirectory);
    for (const auto& custom : customPaths) {
        Path p;
        if (custom == "~") {
            p = home;
        } else if (custom.starts_with("~/")) {
            // The slash is dropped along with the tilde: joined to an absolute path, home would be
            // replaced instead of extended.
            p = home / custom.substr(2);
        } else {
            p = custom;
        }
        source(p, &summarizeCustomPath);
    }
    Summaries all;
    // Taken in the order the sources were started, so the outcome does not depend on which ends
    // first. Under the deferred policy get() is what runs the read.
    for (auto& part : parts) {
        for (auto& c : part.get()) {
            all.push_back(std::move(c));
        }
    }
    // Must come before the duplicates are dropped: the first summary with an id is kept, which is
    // thus the newest, or on equal times the one from the earlier source.
    std::stable_sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.updatedAt > b.updatedAt; });
    std::unordered_set<std::string> seen;
    Summaries out;
    out.reserve(all.size());
    for (auto& c : all) {
        if (seen.insert(c.id).second) {
            out.push_back(std::move(c));
        }
    }
    // Frees the list and the dropped duplicates first, so that their memory can be handed back
    // too.
    all = Summaries();
    releaseReaderMemory();
    return out;
}

void releaseReaderMemory()
{
    conversations::releaseReadBuffers();
#ifdef __GLIBC__
    // The readers' scratch memory (chunks, parse trees, message texts) was spread over every
    // thread's allocator arena; hand what is free back now rather than keep it for the next read.
    ::malloc_trim(0);
#endif
}

Summaries scanAllConversations(const std::vector<std::string>& customPaths)
{
    return scanAllConversations(customPaths, homeDirectory());
}

std::optional<LocalAIConversation> loadConversation(const AIConversationSummary& summary)
{
    const Path path(summary.filePath);
    const auto now = conversations::wholeFileSpan(path);
    if (!now) {
        return std::nullopt;
    }
    if (now->fileSize == summary.span.fileSize && now->modifiedNs == summary.span.modifiedNs) {
        std::optional<LocalAIConversation> c;
        switch (summary.sourceApp) {
        case AIChatSourceApp::antigravity:
            // Three levels up: for a/b/c/d.txt the parser gets a.
            c = parseAntigravityConversation(path.parent_path().parent_path().parent_path(), path);
            break;
        case AIChatSourceApp::claudeCode:
            c = parseClaudeCodeFile(path);
            break;
        case AIChatSourceApp::codex:
            c = parseCodexFile(path);
            break;
        case AIChatSourceApp::chatGPTExport:
            // One export can hold several conversations, so the path alone would not tell which is
            // meant.
            c = readExportConversation(summary);
            break;
        case AIChatSourceApp::localDocument:
            c = parseMarkdownOrTextChat(path);
            break;
        }
        // A failed parse or another id falls through to the reload below.
        if (c && c->id == summary.id) {
            return c;
        }
    }
    // Changed since the scan (or not where the scan saw it): read it afresh.
    return reloadConversation(summary.filePath, summary.id, std::string(displayName(summary.sourceApp)));
}

// appName must equal a displayName() to reach its parser; any other name goes through
// scanCustomPath. Only there is id looked at.
std::optional<LocalAIConversation>
reloadConversation(const std::string& filePath, const std::string& id, const std::string& appName)
{
    std::error_code ec;
    const Path path(filePath);
    if (!std::filesystem::exists(path, ec)) {
        return std::nullopt;
    }
    if (appName == displayName(AIChatSourceApp::antigravity)) {
        return parseAntigravityConversation(path.parent_path().parent_path().parent_path(), path);
    }
    if (appName == displayName(AIChatSourceApp::claudeCode)) {
        return parseClaudeCodeFile(path);
    }
    if (appName == displayName(AIChatSourceApp::codex)) {
        return parseCodexFile(path);
    }
    Conversations found = scanCustomPath(path);
    for (auto& c : found) {
        if (c.id == id) {
            return std::move(c);
        }
    }
    // With the id gone, the first conversation found is returned, so the result's id can differ
    // from the one asked for.
    if (!found.empty()) {
        return std::move(found.front());
    }
    return std::nullopt;
}

} // namespace AIConversationService
} // namespace tavrix

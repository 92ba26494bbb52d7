// Searching the messages of listed conversations in their files: the bytes as they lie on disk
// are searched for the query (RawTextMatcher), and only what may hold it is decoded.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>

#include "core/UniqueFd.h"
#include "core/conversations/AIConversationService.h"
#include "core/conversations/RawTextMatcher.h"
#include "core/conversations/ReaderSupport.h"
#include "core/files/RegularFile.h"
#include "core/parallel/ParallelFor.h"
#include "core/text/Text.h"

namespace tavrix::AIConversationService {

using namespace conversations;

namespace {

using Found = std::function<void(std::vector<std::size_t> matches, std::size_t done)>;

bool messagesHold(const std::optional<LocalAIConversation>& c, const std::string& query)
{
    return c && std::any_of(c->messages.begin(), c->messages.end(), [&](const AIChatMessage& m) {
               return text::containsLowered(m.text, query);
           });
}

// Every conversation read whole, a batch of a few files per core at a time: for a query that has
// nothing to look for in raw bytes.
void searchByReading(const std::string& query,
                     const Summaries& in,
                     const std::vector<std::size_t>& candidates,
                     const Found& found,
                     const std::function<bool()>& stop)
{
    const std::size_t batch = 4 * (parallelHelperCount() + 1);
    for (std::size_t first = 0; first < candidates.size() && !stop(); first += batch) {
        const std::size_t last = std::min(candidates.size(), first + batch);
        std::vector<char> hit(last - first, 0);
        parallelFor(last - first, [&](std::size_t k) {
            if (!stop() && messagesHold(loadConversation(in[candidates[first + k]]), query)) {
                hit[k] = 1;
            }
        });
        if (stop()) {
            return;
        }
        std::vector<std::size_t> matches;
        for (std::size_t k = 0; k < hit.size(); ++k) {
            if (hit[k]) {
                matches.push_back(candidates[first + k]);
            }
        }
        found(std::move(matches), last);
    }
}

// How a candidate's raw hits are confirmed.
enum class Confirm : std::uint8_t
{
    byLine,  // a log: the line holding the hit is decoded by the reader's rules
    byWhole, // the conversation is read whole (small files, one export element)
    byRead,  // no raw search: changed since the scan, read afresh
};

struct Candidate
{
    const AIConversationSummary* summary = nullptr;
    Confirm confirm = Confirm::byRead;
    std::atomic<bool> found{false};
    std::atomic<bool> claimed{false}; // the one piece that reads a byWhole conversation
};

// A part of a candidate's bytes searched by one job: hits that begin in [begin, end).
struct Piece
{
    std::size_t candidate = 0;
    std::uint64_t begin = 0;
    std::uint64_t end = 0;
};

// Pieces small enough to spread a few large logs over every core, large enough for few reads.
constexpr std::uint64_t kPieceBytes = std::uint64_t{4} << 20;
// A piece is read a block at a time: a block stays in the core's cache from the copy to the search.
constexpr std::uint64_t kBlockBytes = std::uint64_t{256} << 10;

// Up to `length` bytes from `offset`; fewer when the file is shorter now.
std::size_t readAt(int fd, std::uint64_t offset, std::size_t length, char* into)
{
    std::size_t got = 0;
    while (got < length) {
        const ssize_t n = ::pread(fd, into + got, length - got, static_cast<off_t>(offset + got));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    return got;
}

// The bounds [start, end) in the file of the line around `at`, within [spanBegin, spanEnd):
// looked for in `window` (the bytes from `windowOffset`) first, read from the file beyond it.
std::pair<std::uint64_t, std::uint64_t> lineAround(int fd,
                                                   std::uint64_t spanBegin,
                                                   std::uint64_t spanEnd,
                                                   std::string_view window,
                                                   std::uint64_t windowOffset,
                                                   std::size_t at)
{
    constexpr std::size_t kStep = std::size_t{64} << 10;
    std::uint64_t start = spanBegin;
    if (const void* nl = ::memrchr(window.data(), '\n', at)) {
        start = windowOffset + static_cast<std::size_t>(static_cast<const char*>(nl) - window.data()) + 1;
    } else if (windowOffset > spanBegin) {
        std::vector<char> block(kStep);
        for (std::uint64_t to = windowOffset; to > spanBegin;) {
            const std::uint64_t from = to - std::min<std::uint64_t>(kStep, to - spanBegin);
            const std::size_t got = readAt(fd, from, static_cast<std::size_t>(to - from), block.data());
            if (const void* back = got ? ::memrchr(block.data(), '\n', got) : nullptr) {
                start = from + static_cast<std::size_t>(static_cast<const char*>(back) - block.data()) + 1;
                break;
            }
            if (got < to - from) {
                break;
            }
            to = from;
        }
    }
    std::uint64_t end = spanEnd;
    if (const void* nl = std::memchr(window.data() + at, '\n', window.size() - at)) {
        end = windowOffset + static_cast<std::size_t>(static_cast<const char*>(nl) - window.data());
    } else {
        std::vector<char> block(kStep);
        for (std::uint64_t from = windowOffset + window.size(); from < spanEnd;) {
            const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kStep, spanEnd - from));
            const std::size_t got = readAt(fd, from, want, block.data());
            if (const void* ahead = std::memchr(block.data(), '\n', got)) {
                end = from + static_cast<std::size_t>(static_cast<const char*>(ahead) - block.data());
                break;
            }
            if (got < want) {
                end = from + got;
                break;
            }
            from += got;
        }
    }
    return {start, std::max(start, end)};
}

// Whether the line [start, end) of a log gives a message that holds the query.
bool lineHolds(const AIConversationSummary& summary,
               int fd,
               std::uint64_t start,
               std::uint64_t end,
               std::string_view window,
               std::uint64_t windowOffset,
               const std::string& query)
{
    std::string copy;
    std::string_view line;
    if (start >= windowOffset && end <= windowOffset + window.size()) {
        line = window.substr(static_cast<std::size_t>(start - windowOffset), static_cast<std::size_t>(end - start));
    } else {
        copy.resize(static_cast<std::size_t>(end - start));
        copy.resize(readAt(fd, start, copy.size(), copy.data()));
        line = copy;
    }
    if (start == 0 && line.starts_with("\xEF\xBB\xBF")) {
        line.remove_prefix(3); // the reader drops the file's byte-order mark
    }
    const std::vector<std::string> texts =
        summary.sourceApp == AIChatSourceApp::claudeCode ? claudeCodeLineMessages(line) : codexLineMessages(line);
    return std::any_of(
        texts.begin(), texts.end(), [&](const std::string& t) { return text::containsLowered(t, query); });
}

void searchPiece(const RawTextMatcher& matcher,
                 const std::string& query,
                 Candidate& c,
                 const Piece& piece,
                 const std::function<bool()>& stop)
{
    if (c.found || c.claimed || stop()) {
        return;
    }
    const AIConversationSummary& summary = *c.summary;
    if (c.confirm == Confirm::byRead) {
        c.found = messagesHold(loadConversation(summary), query);
        return;
    }
    auto opened = files::openRegularFile(summary.filePath, kMaxFileBytes);
    if (!opened) {
        return; // gone since the scan: nothing to find
    }
    const UniqueFd fd = std::move(opened->fd);
    const std::uint64_t spanEnd = summary.span.offset + summary.span.length;
    // Each block with what an occurrence that begins in it can reach beyond it.
    thread_local std::vector<char> buffer;
    for (std::uint64_t from = piece.begin; from < piece.end && !c.found && !c.claimed && !stop();) {
        const std::uint64_t blockEnd = std::min(piece.end, from + kBlockBytes);
        const auto want = static_cast<std::size_t>(std::min(spanEnd, blockEnd + matcher.reach()) - from);
        if (buffer.size() < want) {
            buffer.resize(want);
        }
        const std::string_view window(buffer.data(), readAt(fd.get(), from, want, buffer.data()));
        const auto limit = static_cast<std::size_t>(std::min<std::uint64_t>(window.size(), blockEnd - from));
        std::uint64_t next = blockEnd;
        for (std::size_t at = 0; at < limit && !c.found && !c.claimed;) {
            const std::size_t hit = matcher.find(window, at, limit);
            if (hit == std::string_view::npos) {
                break;
            }
            if (c.confirm == Confirm::byWhole) {
                if (!c.claimed.exchange(true)) {
                    c.found = messagesHold(loadConversation(summary), query);
                }
                return;
            }
            const auto [start, end] = lineAround(fd.get(), summary.span.offset, spanEnd, window, from, hit);
            if (lineHolds(summary, fd.get(), start, end, window, from, query)) {
                c.found = true;
                return;
            }
            next = std::max(blockEnd, end + 1); // on from the next line
            if (end + 1 >= blockEnd) {
                break;
            }
            at = static_cast<std::size_t>(end + 1 - from);
        }
        if (window.size() < want) {
            return; // shorter than at the scan: nothing more
        }
        from = next;
    }
}

} // namespace

void searchMessages(const std::string& query,
                    const Summaries& in,
                    const std::vector<std::size_t>& candidates,
                    const Found& found,
                    const std::atomic<bool>* cancelled)
{
    const std::function<bool()> stop = [cancelled] { return cancelled && cancelled->load(std::memory_order_relaxed); };
    const auto matcher = RawTextMatcher::forQuery(query);
    if (!matcher) {
        searchByReading(query, in, candidates, found, stop);
        return;
    }
    const std::size_t cores = parallelHelperCount() + 1;
    // Batches by bytes, newest first: a small first one for the first matches, larger ones after
    // (each batch waits for its slowest piece).
    std::uint64_t budget = (std::uint64_t{8} << 20) * cores;
    const std::uint64_t maxBudget = (std::uint64_t{64} << 20) * cores;
    for (std::size_t first = 0; first < candidates.size() && !stop();) {
        std::size_t last = first;
        std::uint64_t bytes = 0;
        while (last < candidates.size() && (last == first || bytes < budget)) {
            bytes += in[candidates[last]].span.length;
            ++last;
        }
        budget = std::min(maxBudget, budget * 2);
        std::vector<Candidate> batch(last - first);
        std::vector<Piece> pieces;
        for (std::size_t k = 0; k < batch.size(); ++k) {
            const AIConversationSummary& summary = in[candidates[first + k]];
            Candidate& c = batch[k];
            c.summary = &summary;
            const auto now = wholeFileSpan(summary.filePath);
            const bool unchanged = now && now->fileSize == summary.span.fileSize &&
                                   now->modifiedNs == summary.span.modifiedNs && summary.span.length > 0 &&
                                   summary.span.offset + summary.span.length <= now->fileSize;
            if (!unchanged) {
                c.confirm = Confirm::byRead;
                pieces.push_back(Piece{k, 0, 0});
                continue;
            }
            const bool log =
                summary.sourceApp == AIChatSourceApp::claudeCode || summary.sourceApp == AIChatSourceApp::codex;
            c.confirm = log ? Confirm::byLine : Confirm::byWhole;
            const std::uint64_t end = summary.span.offset + summary.span.length;
            for (std::uint64_t from = summary.span.offset; from < end; from += kPieceBytes) {
                pieces.push_back(Piece{k, from, std::min(end, from + kPieceBytes)});
            }
        }
        parallelFor(pieces.size(),
                    [&](std::size_t i) { searchPiece(*matcher, query, batch[pieces[i].candidate], pieces[i], stop); });
        if (stop()) {
            return;
        }
        std::vector<std::size_t> matches;
        for (std::size_t k = 0; k < batch.size(); ++k) {
            if (batch[k].found) {
                matches.push_back(candidates[first + k]);
            }
        }
        found(std::move(matches), last);
        first = last;
    }
}

} // namespace tavrix::AIConversationService

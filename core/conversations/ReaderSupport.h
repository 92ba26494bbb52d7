#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <simdjson.h>

#include "core/conversations/LocalAIConversation.h"
#include "core/parallel/ParallelFor.h"

// The rules every conversation reader shares.
namespace tavrix::conversations {

using Path = std::filesystem::path;

// Larger files are not read at all: bounded memory whatever the disk holds.
inline constexpr std::size_t kMaxFileBytes = std::size_t{768} << 20;

// A file's bytes with simdjson's padding behind them: mapped from the page cache when the last
// page has room for the padding, copied otherwise.
class FileBytes
{
  public:
    explicit FileBytes(simdjson::padded_string copy)
        : m_copy(std::move(copy))
        , m_size(m_copy.size())
    {}
    FileBytes(const char* mapped, std::size_t size)
        : m_mapBase(mapped)
        , m_mappedLength(size)
        , m_size(size)
    {}
    // Bytes in a buffer lent by this thread; `lent` is cleared when they are given back.
    FileBytes(const char* borrowed, std::size_t size, std::atomic<bool>* lent)
        : m_borrowed(borrowed)
        , m_lent(lent)
        , m_size(size)
    {}
    FileBytes(FileBytes&& other) noexcept
        : m_copy(std::move(other.m_copy))
        , m_mapBase(std::exchange(other.m_mapBase, nullptr))
        , m_mappedLength(std::exchange(other.m_mappedLength, 0))
        , m_borrowed(std::exchange(other.m_borrowed, nullptr))
        , m_lent(std::exchange(other.m_lent, nullptr))
        , m_offset(other.m_offset)
        , m_size(std::exchange(other.m_size, 0))
    {}
    FileBytes& operator=(FileBytes&&) = delete;
    FileBytes(const FileBytes&) = delete;
    FileBytes& operator=(const FileBytes&) = delete;
    ~FileBytes();

    const char* data() const
    {
        return (m_mapBase ? m_mapBase : m_borrowed ? m_borrowed : m_copy.data()) + m_offset;
    }
    std::size_t size() const
    {
        return m_size;
    }
    std::string_view text() const
    {
        return {data(), m_size};
    }
    // The bytes dropped from the front of the file (a byte-order mark).
    std::size_t prefix() const
    {
        return m_offset;
    }
    void dropPrefix(std::size_t n)
    {
        m_offset += n;
        m_size -= n;
    }

  private:
    simdjson::padded_string m_copy;
    const char* m_mapBase = nullptr; // an mmap of m_mappedLength bytes, or null
    std::size_t m_mappedLength = 0;
    const char* m_borrowed = nullptr; // the thread's read buffer, or null
    std::atomic<bool>* m_lent = nullptr;
    std::size_t m_offset = 0;
    std::size_t m_size = 0;
};

// A regular file read whole, valid UTF-8, without a leading byte-order mark; nothing otherwise.
// FIFOs, devices and symbolic links to them are never opened for reading.
std::optional<FileBytes> readUtf8File(const Path& path);
// The same for a file that goes to the JSON parser whole, every byte of it: the parser's own
// UTF-8 check stands in for the separate pass.
std::optional<FileBytes> readJsonFile(const Path& path);

// A large file mapped for reading, without a leading byte-order mark, that never holds more of
// the file in this process's memory than the caller is reading: the pages of a range it is done
// with are handed back (they stay in the page cache). The bytes are not checked and carry no
// padding: the parser copies what it parses.
class MappedFile
{
  public:
    static std::optional<MappedFile> open(const Path& path);
    MappedFile(MappedFile&& other) noexcept
        : m_base(std::exchange(other.m_base, nullptr))
        , m_length(std::exchange(other.m_length, 0))
        , m_offset(other.m_offset)
    {}
    MappedFile& operator=(MappedFile&&) = delete;
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    ~MappedFile();

    std::string_view text() const
    {
        return {m_base + m_offset, m_length - m_offset};
    }
    // The bytes dropped from the front of the file (a byte-order mark).
    std::size_t prefix() const
    {
        return m_offset;
    }
    // Hands back the whole pages within [begin, end) of text(); read again, they come back.
    void release(std::size_t begin, std::size_t end) const;
    // Maps the pages within [begin, end) of text() in now, so that reading them takes no faults
    // (only a hint: where the system cannot, they fault in as they are read).
    void populate(std::size_t begin, std::size_t end) const;

  private:
    MappedFile(const char* base, std::size_t length)
        : m_base(base)
        , m_length(length)
    {}
    const char* m_base = nullptr;
    std::size_t m_length = 0;
    std::size_t m_offset = 0;
};

// Tests: exports of at least `fromBytes` are read in windows of `windowBytes` (at least one
// conversation each).
void setExportWindowsForTesting(std::uint64_t fromBytes, std::size_t windowBytes);

// Gives back the read buffers and parsers that threads keep from file to file (those not in use
// now): a scan calls it when it ends, so that the pool's threads hold no file's worth of memory
// each. The parsers are the larger part: one sized for the largest text it parsed holds about ten
// times that.
void releaseReadBuffers();

// `length` bytes from `offset` of a regular file, with the parser's padding; nothing when the
// file is shorter or cannot be read. The bytes are not checked: the parser checks what it reads.
std::optional<FileBytes> readByteRange(const Path& path, std::uint64_t offset, std::uint64_t length);

// The content-modification time, or now when it cannot be read.
Instant fileTime(const Path& path);

// The span of a whole file as it is now (the file's size and modification time); nothing when it
// cannot be read.
std::optional<MessageSpan> wholeFileSpan(const Path& path);

// The last message's text, line feeds as spaces, its first 90 characters.
std::string previewOf(std::string_view lastText);
// Line feeds as spaces, trimmed; more than 42 characters are cut to 42 and "…".
std::string shortTitle(std::string_view s);

// Whether a JSON Lines line can matter to a reader, judged by skimming it (JsonSkim) instead of
// parsing it whole. Only a definite "no" counts: a line the skim cannot read goes to the parser
// like any other. An invalid line matters to no reader, so a "no" is only ever needed for valid
// lines, and on those the skim reads what the parser reads.
using LineFilter = bool (*)(std::string_view line);

// Each non-empty line of a regular file that parses as a JSON object, in file order; with a
// filter, only the lines it does not rule out. The file is read a chunk at a time (without a
// leading byte-order mark) and never held whole. False when it cannot be read or is not valid
// UTF-8: the lines visited before that are to be dropped.
bool forEachJsonLine(const Path& path,
                     const std::function<void(simdjson::dom::object)>& visit,
                     LineFilter mightMatter = nullptr);

// The same over lines already in memory (a line the search found in a file).
void forEachJsonLineOf(std::string_view lines,
                       const std::function<void(simdjson::dom::object)>& visit,
                       LineFilter mightMatter = nullptr);

// The same, each non-empty line as it stands (without its line feed; the bytes behind it are
// readable padding, so that it can be parsed in place).
bool forEachLine(const Path& path, const std::function<void(std::string_view line)>& visit);
// The same, whole lines a chunk at a time.
bool forEachLines(const Path& path, const std::function<void(const char* data, std::size_t size)>& lines);

// Tests: every line goes to the parser, filters or not (the results must not differ).
void setLineFiltersForTesting(bool enabled);
bool lineFiltersEnabled();

// The parser of this thread (simdjson parsers are reused, one per thread), held for as long as
// the lease lives (what it parsed lives as long); a second lease on the same thread meanwhile
// gets a parser of its own.
class ParserLease
{
  public:
    ParserLease();
    ~ParserLease();
    ParserLease(const ParserLease&) = delete;
    ParserLease& operator=(const ParserLease&) = delete;
    simdjson::dom::parser& parser()
    {
        return *m_parser;
    }

  private:
    std::atomic<bool>* m_held = nullptr;
    std::optional<simdjson::dom::parser> m_own;
    simdjson::dom::parser* m_parser = nullptr;
};

// Walks `root` depth first in file-system order; hidden entries are skipped, symbolic links are
// not followed, unreadable folders are passed over. `visit` sees regular files and returns false
// to stop the walk.
void walkFiles(const Path& root, const std::function<bool(const Path&)>& visit);

// Calls `read` for `files` in order, many at a time on all cores, and gathers what they return
// in order until there are `limit` (checked after each file, as a one-by-one walk would). At
// most as many files are read at once as conversations can still be used (and at least one per
// core); `onePerFile`: no file gives more than one, so never more than that.
template <class T>
std::vector<T> readInOrder(const std::vector<Path>& files,
                           const std::function<std::vector<T>(const Path&)>& read,
                           std::size_t limit = SIZE_MAX,
                           bool onePerFile = false)
{
    std::vector<T> out;
    const std::size_t cores = parallelHelperCount() + 1;
    std::size_t first = 0;
    while (first < files.size() && out.size() < limit) {
        // As many files at once as can still be used (most give one), so that the cores take them
        // as they come free instead of waiting for the slowest of a small batch.
        const std::size_t remaining = limit - out.size();
        const std::size_t batch = onePerFile ? remaining : std::max(cores, remaining);
        const std::size_t last = first + std::min(batch, files.size() - first);
        std::vector<std::vector<T>> results(last - first);
        parallelFor(last - first, [&](std::size_t i) { results[i] = read(files[first + i]); });
        for (auto& r : results) {
            for (auto& c : r) {
                out.push_back(std::move(c));
            }
            if (out.size() >= limit) {
                return out;
            }
        }
        first = last;
    }
    return out;
}

std::string lowerExtension(const Path& p);

AIChatMessage message(std::string role, std::string text, std::optional<Instant> timestamp = std::nullopt);

// What the readers read, for the scan benchmark: bytes always, file paths when asked for.
struct ReadStats
{
    std::atomic<unsigned long long> bytes{0};
    std::atomic<bool> recordFiles{false};
    std::mutex mutex;
    std::vector<Path> files;
};
ReadStats& readStats();

// ---- Reading parsed JSON ----------------------------------------------------------------------

std::optional<std::string_view> stringAt(simdjson::dom::object o, std::string_view key);
// A finite number (integer or floating point) at `key`.
std::optional<double> numberAt(simdjson::dom::object o, std::string_view key);
// Seconds since 1970; nothing far outside any real date.
std::optional<Instant> fromEpochSeconds(double seconds);
// The "text" strings of an array whose elements are all objects, joined with line feeds.
// `onlyTextType`: only elements whose "type" is "text" count.
std::optional<std::string> joinedTexts(simdjson::dom::element value, bool onlyTextType);

// ---- Building conversations -------------------------------------------------------------------

// What a listing needs of a conversation's messages: their number, the first user messages (the
// titles) and the last one (the preview).
struct MessageDigest
{
    int count = 0;
    std::optional<std::string> firstUser;
    std::optional<std::string> firstLongUser; // the first user message of more than five characters
    std::string last;

    void add(std::string_view role, std::string text);
};
MessageDigest digestOf(const std::vector<AIChatMessage>& messages);

// The messages a reader finds: all of them, or for a listing only their digest. Both give the
// same count, titles and preview, as the digest of kept messages is taken from them.
class MessageCollector
{
  public:
    explicit MessageCollector(bool keepMessages)
        : m_keep(keepMessages)
    {}
    void add(std::string role, std::string text, std::optional<Instant> timestamp = std::nullopt);
    bool empty() const
    {
        return m_keep ? m_messages.empty() : m_digest.count == 0;
    }
    bool keepsMessages() const
    {
        return m_keep;
    }
    // The messages kept so far, to reorder them (a kept collector only).
    std::vector<AIChatMessage>& messages()
    {
        return m_messages;
    }
    const MessageDigest& digest();
    // The digest of a listing gathered elsewhere (a collector that keeps no messages).
    void setDigest(MessageDigest digest)
    {
        m_digest = std::move(digest);
    }
    std::vector<AIChatMessage> takeMessages()
    {
        return std::move(m_messages);
    }

  private:
    bool m_keep;
    bool m_digested = false;
    std::vector<AIChatMessage> m_messages;
    MessageDigest m_digest;
};

std::string fileStem(const Path& p);
// The conversation, with its messages when the collector kept them.
LocalAIConversation finish(std::string id,
                           std::string title,
                           AIChatSourceApp app,
                           Instant updatedAt,
                           const Path& file,
                           MessageCollector& messages,
                           const MessageSpan& span);
// The first user message as a short title; empty when there is none.
std::string firstUserTitle(const MessageDigest& digest);
// The regular files under `root` whose lower-cased extension is one of `extensions`, walk order.
std::vector<Path> filesWithExtension(const Path& root, std::initializer_list<std::string_view> extensions);
template <class T> std::vector<T> one(std::optional<T> c)
{
    std::vector<T> out;
    if (c) {
        out.push_back(std::move(*c));
    }
    return out;
}
// Only what a listing keeps of a conversation read without its messages.
std::optional<AIConversationSummary> summaryOf(std::optional<LocalAIConversation> c);
// The JSON Lines logs under `folder` read by `read`, at most `limit` conversations.
template <class T>
std::vector<T> scanLogs(const Path& folder, const std::function<std::optional<T>(const Path&)>& read, std::size_t limit)
{
    std::error_code ec;
    if (!std::filesystem::exists(folder, ec)) {
        return {};
    }
    return readInOrder<T>(
        filesWithExtension(folder, {"jsonl"}), [&read](const Path& p) { return one(read(p)); }, limit, true);
}

// ---- Skimming log lines -----------------------------------------------------------------------

class JsonSkim;
namespace skim {

// Quick answers to "can this line give the reader anything?" for the two logs, by the readers'
// own rules (the first of equal keys counts; a message needs a chat role and content that can
// hold text). Whatever the skim cannot read answers yes.

// Content parts ([...]) that can hold text: some part is not an object (the parser judges
// that), or its first `key` is the string `wanted` (any string when `wanted` is empty). With
// `stopAtYes` the skim stops at the first such part, leaving the rest unread (the caller has its
// answer then).
std::optional<bool> partsMightHaveText(JsonSkim& j, std::string_view key, std::string_view wanted, bool stopAtYes);
// A string value among `wanted`; nothing when it cannot be read, false for other values.
std::optional<bool> stringAmong(JsonSkim& j, std::initializer_list<std::string_view> wanted);

} // namespace skim

} // namespace tavrix::conversations

#include "core/conversations/ReaderSupport.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <future>
#include <memory>
#include <sys/mman.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "core/UniqueFd.h"
#include "core/conversations/JsonSkim.h"
#include "core/files/RegularFile.h"
#include "core/text/Text.h"

namespace tavrix::conversations {

namespace {

std::string linesAsSpaces(std::string_view s)
{
    std::string out(s);
    std::replace(out.begin(), out.end(), '\n', ' ');
    return out;
}

} // namespace

FileBytes::~FileBytes()
{
    if (m_lent) {
        *m_lent = false;
    }
    if (m_mappedLength && m_mapBase) {
        ::munmap(const_cast<char*>(m_mapBase), m_mappedLength);
    }
}

namespace {

// Logs are read into one buffer per thread, reused from file to file (a fresh buffer per file
// would cost its page faults every time); a second file read while the first is still held gets
// a buffer of its own. Mapped anonymously, not taken from the heap: freed memory goes back to the
// system at once instead of staying in the allocator's per-thread arenas. Whoever sets `lent`
// holds the buffer: its thread reading a file, or releaseReadBuffers() giving it back.
struct ReadBuffer
{
    char* data = nullptr;
    std::size_t capacity = 0;
    std::atomic<bool> lent{false};

    ReadBuffer();
    ~ReadBuffer();
    ReadBuffer(const ReadBuffer&) = delete;
    ReadBuffer& operator=(const ReadBuffer&) = delete;
    void unmap()
    {
        if (data) {
            ::munmap(data, capacity);
            data = nullptr;
            capacity = 0;
        }
    }
    // Room for `needed` bytes, keeping the first `keep` of those held now.
    bool grow(std::size_t needed, std::size_t keep)
    {
        if (capacity >= needed) {
            return true;
        }
        const std::size_t want = std::max({needed, capacity * 2, std::size_t{1} << 20});
        void* p = ::mmap(nullptr, want, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) {
            return false;
        }
        if (keep > 0) {
            std::memcpy(p, data, keep);
        }
        unmap();
        data = static_cast<char*>(p);
        capacity = want;
        return true;
    }
    bool reserve(std::size_t needed)
    {
        if (capacity >= needed) {
            return true;
        }
        unmap();
        const std::size_t want = std::max<std::size_t>(needed, std::size_t{1} << 20);
        void* p = ::mmap(nullptr, want, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) {
            return false;
        }
        data = static_cast<char*>(p);
        capacity = want;
        return true;
    }
};

// Every thread's buffer. Never destroyed: threads may end after static destruction.
struct ReadBuffers
{
    std::mutex mutex;
    std::vector<ReadBuffer*> all;
};
ReadBuffers& readBuffers()
{
    static auto* buffers = new ReadBuffers;
    return *buffers;
}

ReadBuffer::ReadBuffer()
{
    ReadBuffers& buffers = readBuffers();
    const std::lock_guard lock(buffers.mutex);
    buffers.all.push_back(this);
}

ReadBuffer::~ReadBuffer()
{
    {
        ReadBuffers& buffers = readBuffers();
        const std::lock_guard lock(buffers.mutex);
        std::erase(buffers.all, this);
    }
    unmap();
}

std::optional<FileBytes> readFile(const Path& path, bool checkUtf8)
{
    auto opened = files::openRegularFile(path, kMaxFileBytes);
    if (!opened) {
        return std::nullopt;
    }
    const UniqueFd fd = std::move(opened->fd);
    const std::size_t size = opened->size;
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    std::optional<FileBytes> file;
    // Very large files (chat exports, written once) are mapped, not copied, when the zero-filled
    // rest of the last page can serve as the parser's padding (a page wholly past the end of the
    // file must never be touched). Logs that assistants may still be rewriting are copied: a
    // mapping of a file truncated meanwhile would fault.
    if (size >= (std::size_t{64} << 20) && size % page != 0 && size % page + simdjson::SIMDJSON_PADDING <= page) {
        void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd.get(), 0);
        if (map != MAP_FAILED) {
            file.emplace(static_cast<const char*>(map), size);
        }
    }
    if (!file) {
        thread_local ReadBuffer buffer;
        char* target = nullptr;
        bool borrowed = false;
        simdjson::padded_string copy;
        const std::size_t needed = size + simdjson::SIMDJSON_PADDING;
        // A buffer kept for the next file is no larger than a log: an export of hundreds of
        // megabytes gets memory of its own, given back as soon as it has been read.
        constexpr std::size_t kKeptBufferBytes = std::size_t{32} << 20;
        if (needed <= kKeptBufferBytes && !buffer.lent.exchange(true)) {
            if (buffer.reserve(needed)) {
                target = buffer.data;
                borrowed = true;
            } else {
                buffer.lent = false;
            }
        }
        if (!target) {
            copy = simdjson::padded_string(size);
            target = copy.data();
        }
        std::size_t got = 0;
        while (got < size) {
            const ssize_t n = ::read(fd.get(), target + got, size - got);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                break; // shorter than it said (truncated meanwhile): read what is there
            }
            got += static_cast<std::size_t>(n);
        }
        std::memset(target + got, 0, simdjson::SIMDJSON_PADDING);
        if (borrowed) {
            file.emplace(target, got, &buffer.lent);
        } else {
            if (got < size) {
                simdjson::padded_string shorter(copy.data(), got);
                copy = std::move(shorter);
            }
            file.emplace(std::move(copy));
        }
    }
    if (file->size() >= 3 && std::string_view(file->data(), 3) == "\xEF\xBB\xBF") {
        file->dropPrefix(3);
    }
    ReadStats& stats = readStats();
    stats.bytes.fetch_add(file->size(), std::memory_order_relaxed);
    if (stats.recordFiles.load(std::memory_order_relaxed)) {
        const std::lock_guard lock(stats.mutex);
        stats.files.push_back(path);
    }
    if (checkUtf8 && !simdjson::validate_utf8(file->data(), file->size())) {
        return std::nullopt;
    }
    return file;
}

} // namespace

namespace {

// Every thread's parser, as the read buffers: whoever sets `held` uses it, its thread parsing or
// releaseReadBuffers() replacing it by an empty one.
struct ThreadParser
{
    simdjson::dom::parser parser;
    std::atomic<bool> held{false};

    ThreadParser();
    ~ThreadParser();
    ThreadParser(const ThreadParser&) = delete;
    ThreadParser& operator=(const ThreadParser&) = delete;
};

struct ThreadParsers
{
    std::mutex mutex;
    std::vector<ThreadParser*> all;
};
ThreadParsers& threadParsers()
{
    static auto* parsers = new ThreadParsers; // never destroyed: threads may end after static destruction
    return *parsers;
}

ThreadParser::ThreadParser()
{
    ThreadParsers& parsers = threadParsers();
    const std::lock_guard lock(parsers.mutex);
    parsers.all.push_back(this);
}

ThreadParser::~ThreadParser()
{
    ThreadParsers& parsers = threadParsers();
    const std::lock_guard lock(parsers.mutex);
    std::erase(parsers.all, this);
}

} // namespace

ParserLease::ParserLease()
{
    thread_local ThreadParser mine;
    if (!mine.held.exchange(true)) {
        m_held = &mine.held;
        m_parser = &mine.parser;
    } else {
        m_parser = &m_own.emplace();
    }
}

ParserLease::~ParserLease()
{
    if (m_held) {
        *m_held = false;
    }
}

void releaseReadBuffers()
{
    {
        ReadBuffers& buffers = readBuffers();
        const std::lock_guard lock(buffers.mutex);
        for (ReadBuffer* b : buffers.all) {
            if (!b->lent.exchange(true)) {
                b->unmap();
                b->lent = false;
            }
        }
    }
    ThreadParsers& parsers = threadParsers();
    const std::lock_guard lock(parsers.mutex);
    for (ThreadParser* p : parsers.all) {
        if (!p->held.exchange(true)) {
            p->parser = simdjson::dom::parser();
            p->held = false;
        }
    }
}

std::optional<FileBytes> readUtf8File(const Path& path)
{
    return readFile(path, true);
}

std::optional<FileBytes> readJsonFile(const Path& path)
{
    return readFile(path, false);
}

std::optional<MappedFile> MappedFile::open(const Path& path)
{
    auto opened = files::openRegularFile(path, kMaxFileBytes);
    if (!opened || opened->size == 0) {
        return std::nullopt;
    }
    const UniqueFd fd = std::move(opened->fd);
    void* map = ::mmap(nullptr, opened->size, PROT_READ, MAP_PRIVATE, fd.get(), 0);
    if (map == MAP_FAILED) {
        return std::nullopt;
    }
    // Read front to back, once: the kernel may read ahead and drop behind.
    ::madvise(map, opened->size, MADV_SEQUENTIAL);
    MappedFile file(static_cast<const char*>(map), opened->size);
    if (file.m_length >= 3 && std::string_view(file.m_base, 3) == "\xEF\xBB\xBF") {
        file.m_offset = 3;
    }
    readStats().bytes.fetch_add(file.m_length - file.m_offset, std::memory_order_relaxed);
    return file;
}

MappedFile::~MappedFile()
{
    if (m_base) {
        ::munmap(const_cast<char*>(m_base), m_length);
    }
}

void MappedFile::release(std::size_t begin, std::size_t end) const
{
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    const std::size_t from = (m_offset + begin + page - 1) / page * page;
    const std::size_t to = std::min(m_offset + end, m_length) / page * page;
    if (to > from) {
        ::madvise(const_cast<char*>(m_base) + from, to - from, MADV_DONTNEED);
    }
}

void MappedFile::populate(std::size_t begin, std::size_t end) const
{
#ifdef MADV_POPULATE_READ
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    const std::size_t from = (m_offset + begin) / page * page;
    const std::size_t to = std::min(m_offset + end, m_length);
    if (to > from) {
        ::madvise(const_cast<char*>(m_base) + from, to - from, MADV_POPULATE_READ);
    }
#else
    (void)begin;
    (void)end;
#endif
}

std::optional<FileBytes> readByteRange(const Path& path, std::uint64_t offset, std::uint64_t length)
{
    auto opened = files::openRegularFile(path, kMaxFileBytes);
    if (!opened || offset > opened->size || length > opened->size - offset) {
        return std::nullopt;
    }
    const UniqueFd fd = std::move(opened->fd);
    simdjson::padded_string bytes(static_cast<std::size_t>(length));
    std::size_t got = 0;
    while (got < length) {
        const ssize_t n = ::pread(fd.get(), bytes.data() + got, length - got, static_cast<off_t>(offset + got));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return std::nullopt;
        }
        got += static_cast<std::size_t>(n);
    }
    readStats().bytes.fetch_add(got, std::memory_order_relaxed);
    return FileBytes(std::move(bytes));
}

Instant fileTime(const Path& path)
{
    struct stat st
    {};
    if (::stat(path.c_str(), &st) != 0) {
        return currentInstant();
    }
    return Instant(std::chrono::seconds(st.st_mtim.tv_sec)) +
           std::chrono::duration_cast<Instant::duration>(std::chrono::nanoseconds(st.st_mtim.tv_nsec));
}

std::optional<MessageSpan> wholeFileSpan(const Path& path)
{
    struct stat st
    {};
    if (::stat(path.c_str(), &st) != 0) {
        return std::nullopt;
    }
    MessageSpan span;
    span.length = span.fileSize = static_cast<std::uint64_t>(st.st_size);
    span.modifiedNs = std::int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec;
    return span;
}

std::string previewOf(std::string_view lastText)
{
    // Only the head of the last message matters. Turning a line feed into a space can split a
    // CR LF character in two, so 180 characters before always hold the 90 after.
    return text::graphemePrefix(linesAsSpaces(text::graphemePrefix(lastText, 180)), 90);
}

std::string shortTitle(std::string_view s)
{
    std::string t = text::trim(linesAsSpaces(s));
    if (text::graphemeCount(text::graphemePrefix(t, 43)) <= 42) {
        return t;
    }
    return text::graphemePrefix(t, 42) + "…";
}

namespace {
std::atomic<bool> g_lineFilters{true};
} // namespace

void setLineFiltersForTesting(bool enabled)
{
    g_lineFilters = enabled;
}

namespace {

// The lines in `data` (a whole number of them; the bytes behind `size` are readable padding).
void visitJsonLines(const char* data,
                    std::size_t size,
                    const std::function<void(simdjson::dom::object)>& visit,
                    LineFilter mightMatter)
{
    ParserLease lease;
    simdjson::dom::parser& parser = lease.parser();
    std::size_t start = 0;
    while (start < size) {
        const void* nl = std::memchr(data + start, '\n', size - start);
        const std::size_t end = nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - data) : size;
        if (end > start && (!mightMatter || mightMatter(std::string_view(data + start, end - start)))) {
            // The buffer carries the padding, so any line may be parsed in place.
            simdjson::dom::element doc;
            if (!parser.parse(data + start, end - start, false).get(doc)) {
                simdjson::dom::object object;
                if (!doc.get_object().get(object)) {
                    visit(object);
                }
            }
        }
        start = end + 1;
    }
}

} // namespace

bool lineFiltersEnabled()
{
    return g_lineFilters.load(std::memory_order_relaxed);
}

bool forEachJsonLine(const Path& path, const std::function<void(simdjson::dom::object)>& visit, LineFilter mightMatter)
{
    if (!lineFiltersEnabled()) {
        mightMatter = nullptr;
    }
    return forEachLines(path,
                        [&](const char* data, std::size_t size) { visitJsonLines(data, size, visit, mightMatter); });
}

void forEachJsonLineOf(std::string_view lines,
                       const std::function<void(simdjson::dom::object)>& visit,
                       LineFilter mightMatter)
{
    if (!lineFiltersEnabled()) {
        mightMatter = nullptr;
    }
    const simdjson::padded_string padded(lines);
    visitJsonLines(padded.data(), padded.size(), visit, mightMatter);
}

bool forEachLine(const Path& path, const std::function<void(std::string_view line)>& visit)
{
    return forEachLines(path, [&](const char* data, std::size_t size) {
        std::size_t start = 0;
        while (start < size) {
            const void* nl = std::memchr(data + start, '\n', size - start);
            const std::size_t end = nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - data) : size;
            if (end > start) {
                visit(std::string_view(data + start, end - start));
            }
            start = end + 1;
        }
    });
}

bool forEachLines(const Path& path, const std::function<void(const char* data, std::size_t size)>& lines)
{
    auto opened = files::openRegularFile(path, kMaxFileBytes);
    if (!opened) {
        return false;
    }
    const UniqueFd fd = std::move(opened->fd);
    const std::size_t size = opened->size;
    // Read a chunk at a time into a buffer that stays in the core's cache, each chunk's lines
    // checked and visited while they are there; a line longer than a chunk grows the buffer.
    // The thread's buffer is reused from file to file; a file read while it is held (by a reader
    // that reads a second file meanwhile) gets one of its own.
    constexpr std::size_t kChunkBytes = std::size_t{256} << 10;
    constexpr std::size_t kPadding = simdjson::SIMDJSON_PADDING;
    thread_local ReadBuffer threadBuffer;
    std::optional<ReadBuffer> own;
    ReadBuffer* buffer = &threadBuffer;
    struct GiveBack
    {
        ReadBuffer* buffer = nullptr;
        GiveBack() = default;
        GiveBack(const GiveBack&) = delete;
        GiveBack& operator=(const GiveBack&) = delete;
        ~GiveBack()
        {
            if (buffer) {
                buffer->lent = false;
            }
        }
    } giveBack;
    if (threadBuffer.lent.exchange(true)) {
        buffer = &own.emplace();
        buffer->lent = true; // never lent out: releaseReadBuffers() leaves it alone
    } else {
        giveBack.buffer = buffer;
    }
    std::size_t held = 0;  // bytes in the buffer
    std::size_t begin = 0; // of the first line not visited yet
    std::size_t got = 0;   // bytes read from the file
    bool first = true;
    while (true) {
        const std::size_t want = std::min(kChunkBytes, size - got);
        if (!buffer->grow(held + want + kPadding, held)) {
            return false;
        }
        std::size_t n = 0;
        while (n < want) {
            const ssize_t r = ::read(fd.get(), buffer->data + held + n, want - n);
            if (r < 0 && errno == EINTR) {
                continue;
            }
            if (r <= 0) {
                break; // shorter than it said (truncated meanwhile): read what is there
            }
            n += static_cast<std::size_t>(r);
        }
        const bool last = n < want || got + n >= size;
        got += n;
        held += n;
        std::memset(buffer->data + held, 0, kPadding);
        if (first && held >= 3 && std::string_view(buffer->data, 3) == "\xEF\xBB\xBF") {
            begin = 3;
        }
        first = false;
        // The whole lines read so far: up to the last line feed among the new bytes.
        std::size_t end = held;
        if (!last) {
            const void* nl = ::memrchr(buffer->data + held - n, '\n', n);
            end = nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - buffer->data) + 1 : begin;
        }
        if (end > begin) {
            // A line feed never ends a character midway, so each part checks on its own.
            if (!simdjson::validate_utf8(buffer->data + begin, end - begin)) {
                return false;
            }
            lines(buffer->data + begin, end - begin);
            begin = end;
        }
        if (last) {
            break;
        }
        if (begin > 0) {
            std::memmove(buffer->data, buffer->data + begin, held - begin);
            held -= begin;
            begin = 0;
        }
    }
    ReadStats& stats = readStats();
    stats.bytes.fetch_add(got, std::memory_order_relaxed);
    if (stats.recordFiles.load(std::memory_order_relaxed)) {
        const std::lock_guard lock(stats.mutex);
        stats.files.push_back(path);
    }
    return true;
}

void walkFiles(const Path& root, const std::function<bool(const Path&)>& visit)
{
    struct Level
    {
        Path dir;
        std::vector<std::pair<std::string, unsigned char>> entries;
        std::size_t next = 0;
    };
    const auto list = [](const Path& dir) {
        Level level{dir, {}, 0};
        DIR* d = ::opendir(dir.c_str());
        if (!d) {
            return level;
        }
        while (const dirent* e = ::readdir(d)) {
            if (e->d_name[0] == '.') {
                continue; // hidden, and "." and ".."
            }
            level.entries.emplace_back(e->d_name, e->d_type);
        }
        ::closedir(d);
        return level;
    };
    std::vector<Level> stack;
    stack.push_back(list(root));
    while (!stack.empty()) {
        Level& top = stack.back();
        if (top.next >= top.entries.size()) {
            stack.pop_back();
            continue;
        }
        const auto& [name, type] = top.entries[top.next++];
        const Path path = top.dir / name;
        unsigned char kind = type;
        if (kind == DT_UNKNOWN) {
            struct stat st
            {};
            if (::lstat(path.c_str(), &st) != 0) {
                continue;
            }
            kind = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_LNK;
        }
        if (kind == DT_DIR) {
            stack.push_back(list(path));
        } else if (kind == DT_REG) {
            if (!visit(path)) {
                return;
            }
        }
    }
}

std::string lowerExtension(const Path& p)
{
    std::string ext = p.extension().string();
    if (!ext.empty() && ext[0] == '.') {
        ext.erase(0, 1);
    }
    return text::toLower(ext);
}

ReadStats& readStats()
{
    static ReadStats stats;
    return stats;
}

AIChatMessage message(std::string role, std::string text, std::optional<Instant> timestamp)
{
    return AIChatMessage{Uuid::random(), std::move(role), std::move(text), timestamp};
}

using simdjson::dom::array;
using simdjson::dom::element;
using simdjson::dom::object;

std::optional<std::string_view> stringAt(object o, std::string_view key)
{
    std::string_view s;
    if (o[key].get_string().get(s)) {
        return std::nullopt;
    }
    return s;
}

std::optional<double> numberAt(object o, std::string_view key)
{
    element e;
    if (o[key].get(e)) {
        return std::nullopt;
    }
    double d = 0;
    if (e.is_double() || e.is_int64() || e.is_uint64()) {
        if (!e.get_double().get(d) && std::isfinite(d)) {
            return d;
        }
    }
    return std::nullopt;
}

std::optional<Instant> fromEpochSeconds(double seconds)
{
    // Far outside any real date: not a time.
    if (!std::isfinite(seconds) || std::abs(seconds) > 1e12) {
        return std::nullopt;
    }
    return Instant(std::chrono::duration_cast<Instant::duration>(std::chrono::duration<double>(seconds)));
}

// The "text" strings of an array whose elements are all objects, joined with line feeds.
// `onlyTextType`: only elements whose "type" is "text" count.
std::optional<std::string> joinedTexts(element value, bool onlyTextType)
{
    array items;
    if (value.get_array().get(items)) {
        return std::nullopt;
    }
    std::string out;
    bool first = true;
    for (element item : items) {
        object o;
        if (item.get_object().get(o)) {
            return std::nullopt; // an element that is not an object spoils the whole array
        }
        if (onlyTextType && stringAt(o, "type") != std::optional<std::string_view>("text")) {
            continue;
        }
        if (const auto t = stringAt(o, "text")) {
            if (!first) {
                out.push_back('\n');
            }
            out.append(*t);
            first = false;
        }
    }
    return out;
}

std::string fileStem(const Path& p)
{
    return p.stem().string();
}

void MessageDigest::add(std::string_view role, std::string text)
{
    ++count;
    if (role == "user") {
        if (!firstUser) {
            firstUser = text;
        }
        if (!firstLongUser && text::graphemeCount(text) > 5) {
            firstLongUser = text;
        }
    }
    last = std::move(text);
}

MessageDigest digestOf(const std::vector<AIChatMessage>& messages)
{
    MessageDigest d;
    for (const auto& m : messages) {
        if (m.role == "user" && (!d.firstUser || !d.firstLongUser)) {
            d.add(m.role, m.text);
        } else {
            ++d.count;
        }
    }
    if (!messages.empty()) {
        d.last = messages.back().text;
    }
    return d;
}

void MessageCollector::add(std::string role, std::string text, std::optional<Instant> timestamp)
{
    m_digested = false;
    if (m_keep) {
        m_messages.push_back(message(std::move(role), std::move(text), timestamp));
    } else {
        m_digest.add(role, std::move(text));
    }
}

const MessageDigest& MessageCollector::digest()
{
    if (m_keep && !m_digested) {
        m_digest = digestOf(m_messages);
        m_digested = true;
    }
    return m_digest;
}

LocalAIConversation finish(std::string id,
                           std::string title,
                           AIChatSourceApp app,
                           Instant updatedAt,
                           const Path& file,
                           MessageCollector& messages,
                           const MessageSpan& span)
{
    LocalAIConversation c;
    c.id = std::move(id);
    c.title = std::move(title);
    c.sourceApp = app;
    c.updatedAt = updatedAt;
    c.filePath = file.string();
    c.messageCount = messages.digest().count;
    c.previewSnippet = previewOf(messages.digest().last);
    c.span = span;
    c.messages = messages.takeMessages();
    return c;
}

std::string firstUserTitle(const MessageDigest& digest)
{
    return digest.firstUser ? shortTitle(*digest.firstUser) : std::string();
}

std::optional<AIConversationSummary> summaryOf(std::optional<LocalAIConversation> c)
{
    if (!c) {
        return std::nullopt;
    }
    return std::move(static_cast<AIConversationSummary&>(*c));
}

std::vector<Path> filesWithExtension(const Path& root, std::initializer_list<std::string_view> extensions)
{
    std::vector<Path> out;
    walkFiles(root, [&](const Path& p) {
        const std::string ext = lowerExtension(p);
        if (std::find(extensions.begin(), extensions.end(), ext) != extensions.end()) {
            out.push_back(p);
        }
        return true;
    });
    return out;
}

namespace skim {

std::optional<bool> partsMightHaveText(JsonSkim& j, std::string_view key, std::string_view wanted, bool stopAtYes)
{
    if (!j.enter()) {
        return std::nullopt;
    }
    bool might = false;
    while (j.element()) {
        if (might && stopAtYes) {
            return true;
        }
        if (might || j.peek() != '{') {
            might = true;
            if (stopAtYes) {
                return true;
            }
            if (!j.skip()) {
                return std::nullopt;
            }
            continue;
        }
        j.enter();
        bool seen = false;
        std::string_view k;
        while (j.key(k)) {
            if (k == key && !seen) {
                seen = true;
                if (j.peek() == '"' && wanted.empty()) {
                    might = true;
                    if (stopAtYes) {
                        return true;
                    }
                } else if (j.peek() == '"') {
                    std::string_view v;
                    if (!j.string(v)) {
                        return std::nullopt;
                    }
                    might = v == wanted;
                    if (might && stopAtYes) {
                        return true;
                    }
                    continue;
                }
            }
            if (!j.skip()) {
                return std::nullopt;
            }
        }
    }
    if (j.failed()) {
        return std::nullopt;
    }
    return might;
}

std::optional<bool> stringAmong(JsonSkim& j, std::initializer_list<std::string_view> wanted)
{
    if (j.peek() != '"') {
        return j.skip() ? std::optional<bool>(false) : std::nullopt;
    }
    std::string_view v;
    if (!j.string(v)) {
        return std::nullopt;
    }
    return std::find(wanted.begin(), wanted.end(), v) != wanted.end();
}

} // namespace skim

} // namespace tavrix::conversations

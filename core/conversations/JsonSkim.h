#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

// A forward-only reader of JSON text that steps over values without building them, for quick
// answers about lines a full parser would otherwise build whole (a log line with a tool's
// 20 kB output, when only its "type" matters). It does not validate: on valid JSON it reads
// what the full parser reads; on anything it does not expect it fails, and callers then take
// the full parser's word.
namespace tavrix::conversations {

class JsonSkim
{
  public:
    explicit JsonSkim(std::string_view text)
        : m_text(text)
    {}

    bool failed() const
    {
        return m_failed;
    }

    // The next value's first character ('{', '[', '"', or that of a number or literal); 0 at
    // the end of the text.
    char peek();

    // Objects: enter() at a '{', then key() for each field until it returns false at the closing
    // '}' (or on failure). After a key the value must be taken: skip(), string(), or enter()
    // and read to its end. leave() steps over the rest of the object or array entered last.
    bool enter();
    bool key(std::string_view& name);
    // Arrays: enter() at a '[', then element() before each element until it returns false.
    bool element();
    bool leave();

    bool skip();
    // A string without escapes (a key or value with any backslash fails: the caller cannot
    // compare it byte for byte).
    bool string(std::string_view& value);

  private:
    bool fail()
    {
        m_failed = true;
        return false;
    }
    void spaces();
    // Past the comma before the next member, or the closing bracket (false).
    bool nextMember(char close);
    bool stepOverString(); // at the opening quote
    bool stepOverContainer(int depth);

    std::string_view m_text;
    std::size_t m_at = 0;
    bool m_failed = false;
    bool m_first = false; // right after enter(): no comma before the first member
};

// JsonSkim's strict sibling: every value it reads or steps over is checked to be JSON that the full
// parser accepts and reads the same way, so that what it finds can stand for the parser's word. It
// fails on invalid JSON and on whatever it is not sure of (an escaped key, a number with many
// digits or an exponent, a \u escape of a surrogate, deep nesting): the parser then judges.
// The text must be valid UTF-8 (checked before).
class JsonCheck
{
  public:
    explicit JsonCheck(std::string_view text)
        : m_text(text)
    {}

    bool failed() const
    {
        return m_failed;
    }
    char peek();
    // As JsonSkim's; key names must be free of escapes.
    bool enter();
    bool key(std::string_view& name);
    bool element();
    bool skip();
    // A string value as it stands between its quotes, checked; `escaped`: it holds a backslash.
    bool string(std::string_view& raw, bool& escaped);
    // A string value that holds a character other than white space (Unicode's), checked.
    bool stringHasText(bool& hasText);
    // Only white space follows the value read.
    bool atEnd();

  private:
    bool fail()
    {
        m_failed = true;
        return false;
    }
    void spaces();
    bool nextMember(char close);
    bool stepOverString(bool* hasText); // at the opening quote
    bool stepOverNumber();
    bool stepOverLiteral();

    std::string_view m_text;
    std::size_t m_at = 0;
    bool m_failed = false;
    bool m_first = false;
    std::vector<char> m_closers; // of the objects and arrays entered, innermost last
};

// The byte ranges (offset, length) of the elements of a top-level JSON array, whitespace around
// them left out, found by tracking strings and bracket depth 64 bytes at a time. Nothing when
// the text is not an array of that shape (an empty element, an unclosed string or bracket,
// anything after the closing bracket): the caller then lets the full parser judge the text.
// Each element still has to be parsed, and so checked, on its own. `passed`, when given, is told
// every megabyte or so how far the split has read (the bytes before that are only looked at again
// to trim the current element) and the elements found so far, so that they can be parsed while
// the split goes on.
using ByteRanges = std::vector<std::pair<std::size_t, std::size_t>>;
std::optional<ByteRanges>
splitTopLevelArray(std::string_view s,
                   const std::function<void(std::size_t passed, const ByteRanges& found)>& passed = nullptr);

} // namespace tavrix::conversations

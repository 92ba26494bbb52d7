/*
 * Creates random UUIDs, converts them to and from the 36-character text form, and hashes them for
 * unordered containers. All of it works on the same 16 bytes, kept in the order in which the text
 * shows them, so parsing a written UUID gives back an equal value. Malformed text yields nothing
 * instead of a partly filled UUID.
 */
#include "core/text/Uuid.h"

#include <cstring>
#include <random>

namespace tavrix {

Uuid Uuid::random()
{
    // A generator per thread, seeded once from the system's entropy source.
    thread_local std::mt19937_64 engine = [] {
        std::random_device rd;
        std::seed_seq seq{rd(), rd(), rd(), rd(), rd(), rd(), rd(), rd()};
        return std::mt19937_64(seq);
    }();
    std::array<uint8_t, 16> b{};
    const uint64_t hi = engine();
    const uint64_t lo = engine();
    std::memcpy(b.data(), &hi, 8);
    std::memcpy(b.data() + 8, &lo, 8);
    b[6] = static_cast<uint8_t>((b[6] & 0x0F) | 0x40); // version 4
    // Only the top two bits are replaced: 0xFF becomes 0xBF.
    b[8] = static_cast<uint8_t>((b[8] & 0x3F) | 0x80); // RFC 4122 variant
    return Uuid(b);
}

namespace {

int hexValue(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

bool isHyphenPosition(std::size_t i)
{
    return i == 8 || i == 13 || i == 18 || i == 23;
}

} // namespace

std::optional<Uuid> Uuid::parse(std::string_view text)
{
    if (text.size() != 36) {
        return std::nullopt;
    }
    std::array<uint8_t, 16> b{};
    std::size_t out = 0;
    for (std::size_t i = 0; i < 36;) {
        if (isHyphenPosition(i)) {
            if (text[i] != '-') {
                return std::nullopt;
            }
            ++i;
            continue;
        }
        const int h = hexValue(text[i]);
        // In range, because the last pair starts at 34. The groups between hyphens have even
        // lengths (8, 4, 4, 4, 12), so a pair never straddles a hyphen and the 32 digits fill b
        // exactly.
        const int l = hexValue(text[i + 1]);
        if (h < 0 || l < 0) {
            return std::nullopt;
        }
        b[out++] = static_cast<uint8_t>(h * 16 + l);
        i += 2;
    }
    return Uuid(b);
}

std::string Uuid::toString() const
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string s;
    s.reserve(36);
    for (std::size_t i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) {
            s.push_back('-');
        }
        s.push_back(kDigits[m_bytes[i] >> 4]);
        s.push_back(kDigits[m_bytes[i] & 0x0F]);
    }
    return s;
}

bool Uuid::isNil() const
{
    for (const uint8_t v : m_bytes) {
        if (v != 0) {
            return false;
        }
    }
    return true;
}

} // namespace tavrix

std::size_t std::hash<tavrix::Uuid>::operator()(const tavrix::Uuid& u) const noexcept
{
    uint64_t a = 0;
    uint64_t b = 0;
    std::memcpy(&a, u.bytes().data(), 8);
    std::memcpy(&b, u.bytes().data() + 8, 8);
    // The multiplication keeps the halves from cancelling out: a plain XOR would give 0 for every
    // UUID whose two halves are equal.
    return static_cast<std::size_t>(a ^ (b * 0x9E3779B97F4A7C15ULL));
}

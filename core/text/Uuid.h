#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tavrix {

// A 128-bit UUID. Written in the canonical 36-character form with upper-case hex digits; read in
// either case.
class Uuid
{
  public:
    Uuid() = default; // the nil UUID
    explicit Uuid(const std::array<uint8_t, 16>& bytes)
        : m_bytes(bytes)
    {}

    static Uuid random(); // version 4
    static std::optional<Uuid> parse(std::string_view text);

    std::string toString() const;
    const std::array<uint8_t, 16>& bytes() const
    {
        return m_bytes;
    }
    bool isNil() const;

    friend bool operator==(const Uuid&, const Uuid&) = default;
    // clang-tidy 14 reads the defaulted comparison as a comparison with a literal 0.
    friend auto operator<=>(const Uuid&, const Uuid&) = default; // NOLINT(modernize-use-nullptr)

  private:
    std::array<uint8_t, 16> m_bytes{};
};

} // namespace tavrix

template <> struct std::hash<tavrix::Uuid>
{
    std::size_t operator()(const tavrix::Uuid& u) const noexcept;
};

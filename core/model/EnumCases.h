#pragma once

#include <array>
#include <cstddef>
#include <optional>

namespace tavrix {

// Raw values of the stored enumerations. Each enumeration specialises EnumCases with `all` (the
// cases in declaration order) and `raw` (their raw values, same order).
template <class E> struct EnumCases;

template <class E> constexpr auto rawValue(E e)
{
    return EnumCases<E>::raw[static_cast<std::size_t>(e)];
}

// Unknown raw values yield nothing.
template <class E, class Raw> constexpr std::optional<E> fromRaw(const Raw& raw)
{
    for (std::size_t i = 0; i < EnumCases<E>::all.size(); ++i) {
        if (EnumCases<E>::raw[i] == raw) {
            return EnumCases<E>::all[i];
        }
    }
    return std::nullopt;
}

template <class E> constexpr const auto& allCases()
{
    return EnumCases<E>::all;
}

} // namespace tavrix

/*
 * Defines the reminder priorities with their stored integers, display names and symbol names; the
 * tables are indexed by the enumerator's position, so they must follow the order of the cases.
 */
#pragma once

#include <string_view>

#include "core/model/EnumCases.h"

namespace tavrix {

enum class ReminderPriority
{
    none,
    low,
    medium,
    high,
};

template <> struct EnumCases<ReminderPriority>
{
    static constexpr std::array all{
        ReminderPriority::none, ReminderPriority::low, ReminderPriority::medium, ReminderPriority::high};
    // These numbers are written to the reminders file; renumbering changes what existing files
    // mean.
    static constexpr std::array raw{0, 1, 2, 3};
};

constexpr std::string_view displayName(ReminderPriority p)
{
    constexpr std::array<std::string_view, 4> names{"无", "低", "中", "高"};
    return names[static_cast<std::size_t>(p)];
}

constexpr std::string_view symbolName(ReminderPriority p)
{
    constexpr std::array<std::string_view, 4> names{
        "flag", "flag.fill", "exclamationmark.circle.fill", "exclamationmark.2"};
    return names[static_cast<std::size_t>(p)];
}

} // namespace tavrix

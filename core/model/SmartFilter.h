/*
 * Names the smart lists and gives each a title and an icon through tables indexed by the
 * enumerator's position, so the cases and the tables must keep the same order.
 */
#pragma once

#include <string_view>

#include "core/model/EnumCases.h"

namespace tavrix {

// The smart lists of the sidebar. Not stored in any file.
enum class SmartFilter
{
    today,
    upcoming,
    all,
    fromAI,
    completed,
};

// Lets allCases() list the filters in this order and fromRaw() find one by its text.
template <> struct EnumCases<SmartFilter>
{
    static constexpr std::array all{
        SmartFilter::today, SmartFilter::upcoming, SmartFilter::all, SmartFilter::fromAI, SmartFilter::completed};
    static constexpr std::array<std::string_view, 5> raw{"today", "upcoming", "all", "fromAI", "completed"};
};

constexpr std::string_view title(SmartFilter f)
{
    constexpr std::array<std::string_view, 5> titles{"今天", "计划中", "全部待办", "AI 与截图提取", "已完成"};
    return titles[static_cast<std::size_t>(f)];
}

constexpr std::string_view iconName(SmartFilter f)
{
    constexpr std::array<std::string_view, 5> icons{
        "sun.max.fill", "calendar", "tray.full.fill", "sparkles", "checkmark.circle.fill"};
    return icons[static_cast<std::size_t>(f)];
}

} // namespace tavrix

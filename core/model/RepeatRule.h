#pragma once

#include <optional>
#include <string_view>

#include "core/model/EnumCases.h"
#include "core/time/Instant.h"

namespace tavrix {

class Calendar;

enum class RepeatRule
{
    none,
    daily,
    weekly,
    monthly,
};

template <> struct EnumCases<RepeatRule>
{
    static constexpr std::array all{RepeatRule::none, RepeatRule::daily, RepeatRule::weekly, RepeatRule::monthly};
    static constexpr std::array<std::string_view, 4> raw{"none", "daily", "weekly", "monthly"};
};

constexpr std::string_view displayName(RepeatRule r)
{
    constexpr std::array<std::string_view, 4> names{"不重复", "每天", "每周", "每月"};
    return names[static_cast<std::size_t>(r)];
}

// One step of the rule in `calendar`, keeping the time of day; a day past the end of a shorter
// month is clamped to its last day. Nothing for `none`.
std::optional<Instant> nextDate(RepeatRule rule, Instant after, const Calendar& calendar);

} // namespace tavrix

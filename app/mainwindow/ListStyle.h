#pragma once

#include "app/widgets/Icons.h"
#include "core/model/SmartFilter.h"

namespace tavrix {

// The tint of each smart list, in the sidebar and the list header.
constexpr Tint smartListTint(SmartFilter filter)
{
    switch (filter) {
    case SmartFilter::today:
        return Tint::orange;
    case SmartFilter::upcoming:
        return Tint::red;
    case SmartFilter::all:
        return Tint::blue;
    case SmartFilter::fromAI:
        return Tint::purple;
    case SmartFilter::completed:
        return Tint::green;
    }
    return Tint::blue;
}

} // namespace tavrix

#pragma once

#include <array>
#include <string_view>

namespace tavrix {

// An empty category becomes this one when a draft turns into a reminder.
inline constexpr std::string_view kDefaultCategory = "默认";

// The category texts the system itself uses; categories are otherwise free text.
inline constexpr std::array<std::string_view, 4> kBasicCategories{"默认", "工作", "生活", "学习"};
inline constexpr std::array<std::string_view, 7> kAllCategories{
    "默认", "工作", "生活", "学习", "截图提取", "AI 对话", "AI 提取"};

} // namespace tavrix

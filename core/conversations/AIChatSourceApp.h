/*
 * Names the sources a conversation can come from and gives each a raw string, a display name and
 * an icon name. The tables are matched to the enumerators by position alone, so adding or
 * reordering one means changing all of them.
 */
#pragma once

#include <string_view>

#include "core/model/EnumCases.h"

namespace tavrix {

// Where a conversation read from disk comes from.
enum class AIChatSourceApp
{
    antigravity,
    claudeCode,
    codex,
    chatGPTExport,
    localDocument,
};

template <> struct EnumCases<AIChatSourceApp>
{
    static constexpr std::array all{AIChatSourceApp::antigravity,
                                    AIChatSourceApp::claudeCode,
                                    AIChatSourceApp::codex,
                                    AIChatSourceApp::chatGPTExport,
                                    AIChatSourceApp::localDocument};
    // raw[i] belongs to all[i]: index 3 pairs chatGPTExport with "chatgpt_export".
    static constexpr std::array<std::string_view, 5> raw{
        "antigravity", "claude_code", "codex", "chatgpt_export", "local_document"};
};

constexpr std::string_view displayName(AIChatSourceApp a)
{
    // Enumerators count from 0, so claudeCode is 1 and gives "Claude Code". The index is not
    // checked; a value outside the five would read past the array.
    constexpr std::array<std::string_view, 5> names{
        "Antigravity", "Claude Code", "Codex", "ChatGPT 导出", "本地聊天文档"};
    return names[static_cast<std::size_t>(a)];
}

constexpr std::string_view iconName(AIChatSourceApp a)
{
    constexpr std::array<std::string_view, 5> icons{"sparkles",
                                                    "terminal.fill",
                                                    "chevron.left.forwardslash.chevron.right",
                                                    "bubble.left.and.bubble.right.fill",
                                                    "doc.text.fill"};
    return icons[static_cast<std::size_t>(a)];
}

} // namespace tavrix

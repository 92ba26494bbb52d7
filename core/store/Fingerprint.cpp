/*
 * Reduces a draft to a comparable key, equal for titles in one scope that differ only in spaces.
 */
#include "core/store/Fingerprint.h"

#include <algorithm>

#include "core/text/Text.h"

namespace tavrix {

std::string draftFingerprint(const DraftReminder& draft)
{
    std::string title = text::toLower(text::trim(draft.title));
    title.erase(std::remove(title.begin(), title.end(), ' '), title.end());
    const std::string scope = draft.source.chatId ? *draft.source.chatId : std::string("global");
    // Spaces are already gone here, so "milk! !" arrives as "milk!!" and loses both marks.
    return scope + "::" + text::trimPunctuation(title);
}

} // namespace tavrix

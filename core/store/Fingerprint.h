#pragma once

#include <string>

#include "core/model/DraftReminder.h"

namespace tavrix {

// The key under which an imported draft is recognised when it comes again: the conversation's
// id (or "global"), "::", and the title trimmed, lower-cased, without U+0020 spaces and without
// punctuation at either end. 「 Buy Milk! 」 from conversation c1 is c1::buymilk.
std::string draftFingerprint(const DraftReminder& draft);

} // namespace tavrix

#include <random>

#include <gtest/gtest.h>

#include "app/reminders/ReminderSearchIndex.h"
#include "core/store/ReminderStore.h"

namespace tavrix {
namespace {

// Edits, reminders put at the front and removals, in a fixed random order: after each step the
// index answers every search as the store's matchesSearch does for each reminder, also once the
// replaced texts have made it copy itself together.
TEST(ReminderSearchIndex, AnswersAsTheStoreDoesThroughEditsAdditionsRemovals)
{
    const char* titles[] = {
        "提交周报", "回复 Alex 的邮件", "ÄRZTE anrufen", "ΣΟΦΙΑ 的生日", "会议室 A302 开会", "", "交"};
    const char* notes[] = {"", "带上 ALEX 的合同", "提交前检查", "İstanbul"};
    const char* categories[] = {"默认", "工作", "Arbeit"};
    const std::optional<std::string> labels[] = {std::nullopt, "微信截图.png", "Alex 聊天", ""};
    const char* queries[] = {"提", "提交", "alex", "ärzte", "σοφια", "a", "会议室 a", "交", "i̇stanbul", "z", "的"};
    std::mt19937 random(7);
    const auto pick = [&](const auto& from) { return from[random() % std::size(from)]; };
    const auto make = [&] {
        ReminderItem r;
        r.id = Uuid::random();
        r.title = pick(titles);
        r.notes = pick(notes);
        r.category = pick(categories);
        r.source.label = pick(labels);
        return r;
    };

    std::vector<ReminderItem> all(20);
    std::generate(all.begin(), all.end(), make);
    ReminderSearchIndex index;
    index.rebuild(all);
    for (int step = 0; step < 400; ++step) {
        const std::size_t size = all.size();
        switch (random() % 4) {
        case 0: // put at the front
            all.insert(all.begin(), make());
            index.put(size, all.front());
            break;
        case 1: { // two or three taken out
            std::vector<std::size_t> gone;
            for (std::size_t fromBack = 0; fromBack < size; ++fromBack) {
                if (random() % 10 == 0 && gone.size() < 3) {
                    gone.push_back(fromBack);
                }
            }
            for (const std::size_t fromBack : gone) { // the last place first
                all.erase(all.begin() + std::ptrdiff_t(size - 1 - fromBack));
            }
            index.remove(gone);
            break;
        }
        default: // edited in place
            if (size > 0) {
                const std::size_t at = random() % size;
                all[at] = make();
                index.put(size - 1 - at, all[at]);
            }
        }
        ASSERT_TRUE(index.built());
        ASSERT_EQ(index.size(), all.size());
        for (const char* query : queries) {
            SCOPED_TRACE(std::to_string(step) + " " + query);
            const std::vector<char> found = index.matchAll(query);
            ASSERT_EQ(found.size(), all.size());
            for (std::size_t fromBack = 0; fromBack < all.size(); ++fromBack) {
                const bool expected = ReminderStore::matchesSearch(all[all.size() - 1 - fromBack], query);
                ASSERT_EQ(found[fromBack] != 0, expected) << all[all.size() - 1 - fromBack].title;
                ASSERT_EQ(index.matches(fromBack, query), expected);
            }
        }
    }
}

} // namespace
} // namespace tavrix

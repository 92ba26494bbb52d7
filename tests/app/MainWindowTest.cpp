/*
 * Drives the main window as a user would and checks that widgets, toasts, store and saved file
 * agree. A test fills the store, acts by mouse, key, menu action or a direct call, lets the event
 * loop settle and then compares. The clock and the timers are moved by hand, while work on the
 * pool is waited for with recorded() or a bounded poll. Services and notifications are replaced or
 * switched on before app() is first called. The clock stands at 21:00 on 21 December 2026, which
 * is 13:00Z in the UTC strings used here.
 */
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QFileDialog>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/import/SmartImportView.h"
#include "app/mainwindow/ContentView.h"
#include "app/mainwindow/ReminderListPane.h"
#include "app/reminders/ReminderListModel.h"
#include "app/shell/TrayIcon.h"
#include "app/state/AfterFirstPaint.h"
#include "app/state/AppNavigationState.h"
#include "app/state/StoreSignals.h"
#include "app/widgets/Icons.h"
#include "app/widgets/SegmentedControl.h"
#include "app/widgets/ToastWidget.h"
#include "core/model/StoredForm.h"
#include "platform/Clipboard.h"
#include "tests/app/AppTestSupport.h"

namespace tavrix {
namespace {

using namespace std::chrono_literals;
using test::at;

// Types `text` into the focused-or-given widget as key events (any script, unlike keyClicks).
void type(QWidget* widget, const QString& text)
{
    // Goes by UTF-16 unit, so a character outside the basic plane would arrive as two separate
    // events.
    for (const QChar c : text) {
        // The key code is 0 and the character travels as the event's text, which is what Qt's text
        // fields insert. sendEvent delivers at once, so callers can look at the field without
        // settling first.
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &release);
    }
}

// The helpers look their widgets up again on each call. Sheets come and go during a test, so a
// pointer kept from before a sheet was closed must not be used for the next one.
class MainWindowTest : public ::testing::Test, public test::AppFixture
{
  protected:
    QString toast()
    {
        // No toast and an empty toast both read as an empty string.
        return QString::fromStdString(store().statusToast().value_or(""));
    }
    // Null when no sheet is up or when it is another kind of sheet, so it also serves to check
    // that the import window has closed.
    SmartImportView* importSheet()
    {
        return qobject_cast<SmartImportView*>(app().content()->presentedSheet());
    }
    // Changes the filter in the store, not by a click in the sidebar; settling lets the list and
    // its header follow before the test looks at them.
    void selectList(SmartFilter filter)
    {
        store().setSelectedFilter(filter);
        settle();
    }
    QListView* list()
    {
        return find<QListView>("reminderList");
    }
    // Clicks 60 pixels to the right of the row's centre, on the viewport, because that is the
    // widget that gets a list's mouse events. The row must exist: an index out of range gives an
    // empty rectangle, and the click would land near the top left corner without any failure.
    void clickRow(int row)
    {
        QListView* view = list();
        const QRect r = view->visualRect(view->model()->index(row, 0));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, r.center() + QPoint(60, 0));
        settle();
    }
};

TEST_F(MainWindowTest, SidebarCountsAndTheSelectionThatCannotBeCleared)
{
    // In local time these are 22:00, 23:00 and 23:30 on the 21st, so all three still fall on
    // today. The one from the 19th counts under today as well, because it is overdue: 3 + 1 = 4.
    add("今天一", at("2026-12-21T14:00:00Z"));
    add("今天二", at("2026-12-21T15:00:00Z"));
    add("今天三", at("2026-12-21T15:30:00Z"));
    add("逾期", at("2026-12-19T01:00:00Z"));
    app();
    auto* lists = find<QListWidget>("smartLists");
    ASSERT_NE(lists, nullptr);
    // The filter's enum value is used as the row number, so the sidebar's rows must stand in the
    // order of the enum. The badge's number is kept in the item's data under UserRole + 2.
    const auto count = [&](SmartFilter f) { return lists->item(int(f))->data(Qt::UserRole + 2).toInt(); };
    EXPECT_EQ(count(SmartFilter::today), 4);
    EXPECT_EQ(count(SmartFilter::all), 4);
    EXPECT_EQ(count(SmartFilter::completed), 0); // no badge

    // Clicking the selected list again, or Ctrl-clicking it, keeps it selected.
    const QRect today = lists->visualItemRect(lists->item(int(SmartFilter::today)));
    QTest::mouseClick(lists->viewport(), Qt::LeftButton, {}, today.center());
    settle();
    EXPECT_EQ(store().selectedFilter(), SmartFilter::today);
    // In Qt's single selection a Ctrl-click on the selected item would normally deselect it.
    QTest::mouseClick(lists->viewport(), Qt::LeftButton, Qt::ControlModifier, today.center());
    settle();
    EXPECT_EQ(store().selectedFilter(), SmartFilter::today);
    EXPECT_TRUE(lists->item(int(SmartFilter::today))->isSelected());
    EXPECT_EQ(find<QLabel>("listTitle")->text(), QStringLiteral("今天"));

    // The tray: three today and one overdue make 4.
    TrayIcon tray(store(), app().storeSignals());
    EXPECT_EQ(tray.shownCount(), 4);
    EXPECT_EQ(tray.tray().toolTip(), QStringLiteral("塔维备忘：今天有 4 条提醒事项"));
    // A copy, because each deletion changes the store's own list while the loop runs.
    const auto all = store().reminders();
    for (const auto& r : all) {
        store().deleteReminder(r.id);
    }
    settle();
    EXPECT_EQ(tray.shownCount(), 0);
}

// The menu bar stands in the first frame; the file menu's entries (and the tray, a question to the
// session bus) come once that frame is painted.
TEST_F(MainWindowTest, TheFileMenusEntriesComeAfterTheFirstFrame)
{
    // Declared before the app that is given its address, so that it is destroyed after it.
    AfterFirstPaint afterFirstPaint;
    TavrixApp::Options options;
    options.tray = false;
    options.afterFirstPaint = &afterFirstPaint;
    // An app of its own on the fixture's store, since the gate has to be in the options when the
    // window is built.
    TavrixApp shell(store(), std::move(options));
    auto* file = shell.mainWindow()->findChild<QMenu*>(QStringLiteral("fileMenu"));
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(shell.mainWindow()->menuBar()->actions().contains(file->menuAction()));
    EXPECT_TRUE(file->actions().isEmpty());
    // Runs the work that was waiting for the first frame before it returns; the entries are
    // checked without settling in between.
    afterFirstPaint.open();
    EXPECT_NE(shell.mainWindow()->findChild<QAction*>(QStringLiteral("actionNewReminder")), nullptr);
    EXPECT_EQ(file->actions().size(), 11); // eight entries, three separators
}

// Walks through the combinations of list, content and search text, then uses the last one to try
// the two clearing buttons.
TEST_F(MainWindowTest, EmptyStatesAndClearCompleted)
{
    struct Case
    {
        SmartFilter filter;
        bool withOpen;
        bool withCompleted;
        const char* search;
        const char* headline; // nullptr: the list shows rows
        bool clearVisible;
    };
    // The headline depends on whether a search is active: an empty list without one has no
    // reminders, with one it has no match. The clear button goes by the list and by whether
    // completed reminders exist, not by the search, so it stays visible in the last case although
    // no row is shown.
    const Case cases[] = {
        {SmartFilter::all, false, false, "", "当前清单还没有提醒事项", false},
        {SmartFilter::completed, true, false, "", "当前清单还没有提醒事项", false},
        {SmartFilter::completed, true, true, "", nullptr, true},
        {SmartFilter::all, true, true, "", nullptr, false},
        {SmartFilter::all, true, true, "不存在的词", "没有找到匹配的提醒事项", false},
        {SmartFilter::completed, true, true, "不存在的词", "没有找到匹配的提醒事项", true},
    };
    app();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(rawValue(c.filter)) + " " + c.search);
        // Each case starts from an empty store, so nothing is left over from the one before.
        store().setReminders({});
        if (c.withOpen) {
            add("打开的事项");
        }
        if (c.withCompleted) {
            add("做完的事项", std::nullopt, ReminderPriority::none, true);
        }
        store().setSearchText(c.search);
        selectList(c.filter);
        auto* empty = find<QWidget>("emptyListState");
        EXPECT_EQ(empty->isVisible(), c.headline != nullptr);
        if (c.headline) {
            EXPECT_EQ(find<QLabel>("emptyHeadline")->text(), QString::fromUtf8(c.headline));
        }
        EXPECT_EQ(find<QWidget>("clearCompletedButton")->isVisible(), c.clearVisible);
        EXPECT_EQ(find<QLineEdit>("searchField")->text(), QString::fromUtf8(c.search));
        // The first byte is zero only for an empty search text.
        EXPECT_EQ(find<QWidget>("searchClear")->isVisible(), *c.search != 0);
    }
    // The last case is still in place: the completed list with a search that matches nothing. The
    // button removes the completed reminder although the search hides it, and it leaves the search
    // text for the next click to clear.
    click("clearCompletedButton");
    EXPECT_EQ(store().count(SmartFilter::completed), 0);
    click("searchClear");
    EXPECT_EQ(store().searchText(), "");
}

TEST_F(MainWindowTest, TheEmptyListSpeaksInTheSecondaryAndTertiaryTextColours)
{
    app();
    ASSERT_TRUE(find<QWidget>("emptyListState")->isVisible());
    const std::pair<const char*, Tint> labels[] = {{"emptyHeadline", Tint::secondary},
                                                   {"emptyCaption", Tint::tertiary}};
    for (const auto& [name, tint] : labels) {
        SCOPED_TRACE(name);
        auto* label = find<QLabel>(name);
        ASSERT_NE(label, nullptr);
        // The darkest pixel of the text is its tint over the pane's background, not black.
        const QImage shot = label->grab().toImage();
        // Starts at white and keeps the lowest grey value. The edges of letters are blended with
        // the background, so only the darkest pixel comes close to the text's real colour.
        int darkest = 255;
        for (int y = 0; y < shot.height(); ++y) {
            for (int x = 0; x < shot.width(); ++x) {
                darkest = std::min(darkest, qGray(shot.pixel(x, y)));
            }
        }
        const QColor background = label->palette().color(label->backgroundRole());
        const QColor ink = tintColor(tint, label->palette());
        // Ordinary alpha blending of one channel. An ink of 0 at alpha 0.5 over a background of
        // 255 gives 127.
        const auto over = [&](int i, int b) { return int(ink.alphaF() * i + (1 - ink.alphaF()) * b); };
        const int expected = qGray(over(ink.red(), background.red()),
                                   over(ink.green(), background.green()),
                                   over(ink.blue(), background.blue()));
        EXPECT_LT(darkest, qGray(background.rgb())); // there is text
        EXPECT_GE(darkest, expected - 24);           // text blending's gamma darkens a little; black is far off
    }
}

// Where `widget` lies in the main window's coordinates.
QRect inWindow(const QWidget* widget)
{
    // Puts widgets with different parents into one coordinate system, so that their rectangles can
    // be compared directly.
    return {widget->mapTo(widget->window(), QPoint(0, 0)), widget->size()};
}

// Resizes one window through three sizes and checks at each that nothing is cut off, squeezed or
// scrolled sideways. At the smallest size the title may be shortened and the editor may scroll
// down, so those two checks are made only where there is room.
TEST_F(MainWindowTest, EveryPaneFitsTheWindowFromItsSmallestSizeUp)
{
    struct Case
    {
        int width;
        int height;
        bool roomy; // the list title whole, the editor without scrolling
    };
    const Case cases[] = {{880, 580, false}, {1120, 720, true}, {1920, 1080, true}};
    const ReminderItem shown = add("整理发票并报销", at("2026-12-22T09:00:00Z"), ReminderPriority::high);
    // The source and the notes are set on a copy and the whole list is put back. The source is
    // what brings the reminder into the list of AI results chosen below.
    auto items = store().reminders();
    items.front().source = ReminderSource::chatText("聊天记录");
    items.front().notes = "会议室 A302，带上笔记本";
    store().setReminders(items);
    store().setSelectedFilter(SmartFilter::fromAI); // the longest list title
    store().setSelectedReminderId(shown.id);
    QWidget* window = app().mainWindow();
    settle();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        window->resize(c.width, c.height);
        settle();
        // A window cannot be made smaller than its layout's minimum, so a pane that needs more
        // room would show here as a size other than the one asked for.
        EXPECT_EQ(window->size(), QSize(c.width, c.height)); // no pane asks for more than the window
        // Only sideways scrolling is ruled out; lists and the editor may still scroll up and down.
        for (const auto* area : window->findChildren<QAbstractScrollArea*>()) {
            if (area->isVisible()) {
                EXPECT_FALSE(area->horizontalScrollBar()->isVisible()) << area->objectName().toStdString();
            }
        }
        for (const char* pane : {"sidebarSections", "reminderListPane", "detailContent"}) {
            auto* w = find<QWidget>(pane);
            ASSERT_TRUE(w && w->layout()) << pane;
            EXPECT_LE(w->layout()->minimumSize().width(), w->width()) << pane; // nothing squeezed and cut
        }

        // The editor's controls lie inside the part of the pane it shows.
        auto* editor = find<QScrollArea>("detailView");
        ASSERT_TRUE(editor->isVisible());
        // Measured on the viewport, not on the scroll area, so that a scroll bar's width is not
        // taken for usable space.
        const QRect view = inWindow(editor->viewport());
        for (const char* name : {"detailCompleteButton",
                                 "detailSnoozeButton",
                                 "detailDeleteButton",
                                 "detailHasTime",
                                 "detailDueDate",
                                 "quickInOneHour",
                                 "quickTonight",
                                 "quickTomorrowMorning",
                                 "quickTomorrowAfternoon",
                                 "detailPriority",
                                 "detailRepeat",
                                 "detailCategory",
                                 "detailCreatedText"}) {
            const QRect at = inWindow(find<QWidget>(name));
            EXPECT_GE(at.left(), view.left()) << name;
            EXPECT_LE(at.right(), view.right()) << name;
            // At 880 by 580 the editor may be taller than its viewport, so there only the left and
            // right edges are held to it.
            if (c.roomy) {
                EXPECT_LE(at.bottom(), view.bottom()) << name; // 来源信息 without scrolling
            }
        }

        // The header's buttons stay in the list pane; its title is whole when there is room, and
        // says itself in a tooltip when it has to shorten.
        const QRect pane = inWindow(find<QWidget>("reminderListPane"));
        for (const char* name : {"captureButton", "aiImportButton", "newButton"}) {
            const QRect at = inWindow(find<QWidget>(name));
            EXPECT_TRUE(pane.contains(at)) << name;
            EXPECT_FALSE(find<QWidget>(name)->toolTip().isEmpty()) << name;
        }
        auto* title = find<QLabel>("listTitle");
        // The label's text stays the full title even at the size where it is drawn shortened.
        // Whether it fits is therefore worked out below from the width of the font's characters.
        EXPECT_EQ(title->text(), QStringLiteral("AI 与截图提取"));
        if (c.roomy) {
            EXPECT_LE(title->fontMetrics().horizontalAdvance(title->text()), title->contentsRect().width());
        }

        // All five smart lists show whole.
        auto* lists = find<QListWidget>("smartLists");
        // A row that is partly scrolled out fails too, since its whole rectangle has to lie in the
        // viewport.
        for (int i = 0; i < lists->count(); ++i) {
            EXPECT_TRUE(lists->viewport()->rect().contains(lists->visualItemRect(lists->item(i)))) << i;
        }
    }
}

// The desktop switching to a dark palette while the window is open.
TEST_F(MainWindowTest, ColoursFollowASwitchToADarkPalette)
{
    const ReminderItem shown = add("整理发票并报销", at("2026-12-22T09:00:00Z"));
    store().setSelectedReminderId(shown.id);
    app();
    settle();
    // Switched only after the window has settled in the first palette, so a colour or icon kept
    // from before the switch would be caught.
    const test::DarkDesktop desktop;
    const QPalette& dark = desktop.palette;

    // The chosen priority is filled unlike the others.
    auto* priority = find<SegmentedControl>("detailPriority");
    ASSERT_EQ(priority->currentIndex(), 0);
    const QImage segments = priority->grab().toImage();
    // Samples one pixel 6 in from the segment's left edge at half height, which is meant to meet
    // the fill and not the label in the middle.
    const auto fill = [&](int index) {
        const QRect r = priority->button(index)->geometry();
        return QColor(segments.pixel(r.left() + 6, r.center().y()));
    };
    const QColor chosen = fill(0);
    for (const int other : {1, 2, 3}) {
        const QColor c = fill(other);
        // Sum of the differences in red, green and blue, from 0 for equal colours to 765 for black
        // against white.
        const int distance = std::abs(chosen.red() - c.red()) + std::abs(chosen.green() - c.green()) +
                             std::abs(chosen.blue() - c.blue());
        EXPECT_GT(distance, 120) << other;
    }

    // The completion button's ring is drawn again in the dark palette's accent colour.
    const QImage icon = find<QPushButton>("detailCompleteButton")->icon().pixmap(16).toImage();
    // Averages the nearly opaque pixels only, because the soft edges of the ring would pull the
    // mean away from its colour.
    int ink = 0;
    int red = 0;
    int green = 0;
    int blue = 0;
    for (int y = 0; y < icon.height(); ++y) {
        for (int x = 0; x < icon.width(); ++x) {
            const QColor c = icon.pixelColor(x, y);
            if (c.alpha() > 200) {
                ++ink;
                red += c.red();
                green += c.green();
                blue += c.blue();
            }
        }
    }
    // Also keeps the averages below from dividing by zero when the icon is blank.
    ASSERT_GT(ink, 0);
    const QColor accent = dark.color(QPalette::Highlight);
    EXPECT_LT(std::abs(red / ink - accent.red()) + std::abs(green / ink - accent.green()) +
                  std::abs(blue / ink - accent.blue()),
              30);

    // A secondary text is now lighter than its dark background.
    auto* created = find<QLabel>("detailCreatedText");
    const QImage text = created->grab().toImage();
    // The dark counterpart of looking for the darkest pixel: light text on a dark ground is judged
    // by its brightest pixel.
    int lightest = 0;
    for (int y = 0; y < text.height(); ++y) {
        for (int x = 0; x < text.width(); ++x) {
            lightest = std::max(lightest, qGray(text.pixel(x, y)));
        }
    }
    EXPECT_GT(lightest, qGray(dark.color(QPalette::Window).rgb()) + 60);
}

// A placeholder reads as a hint, not as text and not as nothing, in both palettes.
TEST_F(MainWindowTest, PlaceholdersStayReadableInADarkPalette)
{
    app();
    // Takes the text colour as an argument because it runs once for each palette. The
    // placeholder's grey has to stay more than 70 levels from the background and more than 40 from
    // normal text.
    const auto check = [this](const QColor& text) {
        for (const char* name : {"quickAdd", "searchField"}) {
            auto* field = find<QLineEdit>(name);
            ASSERT_NE(field, nullptr) << name;
            const auto [background, placeholder] = test::shownPlaceholder(*field);
            EXPECT_GT(std::abs(placeholder - background), 70) << name;
            EXPECT_GT(std::abs(placeholder - qGray(text.rgb())), 40) << name; // fainter than text
        }
    };
    check(QApplication::palette().color(QPalette::Text));
    // Made between the two checks on purpose: the first one needs the window as it was before the
    // switch.
    const test::DarkDesktop dark;
    check(dark.palette.color(QPalette::Text));
}

// Return and the button treat a field of spaces differently, and both are pinned down before a
// real entry is typed.
TEST_F(MainWindowTest, QuickAddReturnAndTheAddButton)
{
    app();
    auto* field = find<QLineEdit>("quickAdd");
    auto* button = find<QPushButton>("quickAddButton");
    EXPECT_FALSE(button->isVisible());
    type(field, QStringLiteral("   "));
    EXPECT_TRUE(button->isVisible()); // spaces count as text
    QTest::keyClick(field, Qt::Key_Return);
    settle();
    EXPECT_EQ(field->text(), QStringLiteral("   ")); // Return does nothing and keeps them
    click("quickAddButton");
    EXPECT_EQ(field->text(), QString()); // the button clears, adds nothing
    EXPECT_TRUE(store().reminders().empty());
    EXPECT_FALSE(button->isVisible());

    // The due date and the priority mark are taken out of the title. 15:00 tomorrow is 07:00Z on
    // the 22nd, and only 开评审会 is left as the title.
    type(field, QStringLiteral("明天下午3点开评审会 !高"));
    QTest::keyClick(field, Qt::Key_Return);
    settle();
    ASSERT_EQ(store().reminders().size(), 1u);
    EXPECT_EQ(store().reminders()[0].title, "开评审会");
    EXPECT_EQ(store().reminders()[0].dueDate, at("2026-12-22T07:00:00Z"));
    EXPECT_EQ(field->text(), QString());
    EXPECT_FALSE(toast().isEmpty());
    EXPECT_EQ(app().content()->findChild<ToastWidget*>()->text(), toast());
}

// A message at start arrives before the window has its size: it still ends up centred above the
// bottom edge, on one line.
TEST_F(MainWindowTest, AToastFromBeforeTheWindowShowsLandsAboveItsBottomEdge)
{
    TavrixApp::Options options;
    options.tray = false;
    TavrixApp shell(store(), std::move(options)); // as at start: made, not shown yet
    store().showToast("已开启登录时自动启动，塔维备忘会在后台按时提醒；可在设置 → 系统通知中关闭。");
    // Lets the toast be laid out while the window has not been shown yet, which is the case under
    // test.
    settle();
    shell.launch();
    // The slide-in runs in real time and moves the toast, so its place is measured only after it
    // has come to rest.
    QTest::qWait(400); // the slide-in
    auto* toastWidget = shell.content()->findChild<ToastWidget*>();
    ASSERT_NE(toastWidget, nullptr);
    ASSERT_TRUE(toastWidget->isVisible());
    const QWidget* content = shell.content();
    // Within 2 pixels of the middle, which leaves room for rounding with odd widths. The height
    // limit of 60 below is what shows that the text stayed on one line.
    EXPECT_NEAR(toastWidget->geometry().center().x(), content->width() / 2, 2);
    EXPECT_GT(toastWidget->y(), content->height() - 80);
    EXPECT_LT(toastWidget->height(), 60);
}

// The colour most of an icon's ink has.
QColor inkOf(const QImage& icon)
{
    double r = 0;
    double g = 0;
    double b = 0;
    int n = 0;
    const QImage argb = icon.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y) {
        for (int x = 0; x < argb.width(); ++x) {
            const QColor c = argb.pixelColor(x, y);
            if (c.alpha() > 200 && c.lightness() < 235) { // the sign, not the white inside it
                r += c.red();
                g += c.green();
                b += c.blue();
                ++n;
            }
        }
    }
    // Without any such pixel the colour is invalid and its channels read as 0, which the division
    // by n could not give.
    return n ? QColor(int(r / n), int(g / n), int(b / n)) : QColor();
}

// Sum of the channel differences, good enough to tell which of two clearly different colours is
// nearer.
int distance(const QColor& a, const QColor& b)
{
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
}

// A failure is told with the warning sign in the error colour, a success with the green check; a
// text too long for one line wraps, inside a file name where it must, and is shown whole.
TEST_F(MainWindowTest, FailureToastsWarnInTheErrorColourAndLongOnesWrapWhole)
{
    using Kind = ReminderStore::ToastKind;
    // Has no space in it, so it can be wrapped only by breaking inside the name.
    const std::string longName = "weekly_planning_notes_for_the_release_of_version_two_point_zero_final_draft_"
                                 "copy_with_more_words_and_even_more_words_here.jsonl";
    struct Case
    {
        std::string text;
        Kind kind;
        Tint ink;
        bool wraps;
    };
    // The third text is a failure that fits on one line: the warning sign must depend on the kind
    // of toast and not on its length.
    const Case cases[] = {
        {"已添加提醒：开评审会", Kind::success, Tint::green, false},
        {"未找到对话文件：" + longName, Kind::failure, Tint::red, true},
        {"保存失败：无法写入 reminders.json（设备上没有空间）", Kind::failure, Tint::red, false},
    };
    app().mainWindow()->resize(900, 600); // about its smallest: the long name does not fit on a line
    settle();
    auto* toastWidget = app().content()->findChild<ToastWidget*>();
    ASSERT_NE(toastWidget, nullptr);
    const QWidget* text = toastWidget->findChild<QWidget*>(QStringLiteral("toastText"));
    const QLabel* icon = toastWidget->findChild<QLabel*>(QStringLiteral("toastIcon"));
    ASSERT_NE(text, nullptr);
    ASSERT_NE(icon, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        store().showToast(c.text, c.kind);
        settle();
        // Waited for in real time, as the toast's position is compared with the window further
        // down.
        QTest::qWait(300); // the slide-in
        ASSERT_TRUE(toastWidget->isVisible());
        const QColor ink = inkOf(icon->pixmap().toImage());
        // The sign is compared with both tints and has to be nearer to its own. That needs no
        // fixed threshold and holds for any shade the palette gives.
        const Tint other = c.ink == Tint::red ? Tint::green : Tint::red;
        EXPECT_LT(distance(ink, tintColor(c.ink, toastWidget->palette())),
                  distance(ink, tintColor(other, toastWidget->palette())))
            << ink.name().toStdString();

        // Joined without a separator, the lines must give back the text exactly, so a break may
        // neither drop a character nor add one.
        const QStringList lines = toastWidget->lines();
        EXPECT_EQ(lines.join(QString()), QString::fromStdString(c.text)); // nothing cut or elided
        EXPECT_EQ(lines.size() > 1, c.wraps) << lines.join(QLatin1Char('|')).toStdString();
        const QFontMetrics metrics(text->font());
        for (const QString& line : lines) {
            // Trimmed, because a space left at the end of a wrapped line may stick out without
            // being seen.
            EXPECT_LE(metrics.horizontalAdvance(line.trimmed()), text->width()) << line.toStdString();
        }
        EXPECT_GE(text->height(), int(lines.size()) * metrics.ascent());
        EXPECT_TRUE(app().content()->rect().contains(toastWidget->geometry()));
        if (qEnvironmentVariableIsSet("TAVRIX_TOAST_PICTURES")) { // to look at
            // The difference of the two addresses is the case's index, so the pictures are
            // numbered from 0. The loop must go on taking its cases by reference for this to work.
            app().mainWindow()->grab().save(qEnvironmentVariable("TAVRIX_TOAST_PICTURES") +
                                            QStringLiteral("/toast-%1.png").arg(&c - cases));
        }
    }
}

// "Open With 塔维备忘" on a phone's screenshot: Qt has no HEIC reader here, the recognition's
// decoder reads it.
TEST_F(MainWindowTest, AnHeicScreenshotOpensInTheImportSheet)
{
    const QString path = QStringLiteral(TAVRIX_SOURCE_DIR "/tests/app/fixtures/screenshot.heic");
    app().open({QUrl::fromLocalFile(path).toString()});
    // Waits for the picture as well as for the sheet, because the sheet can be up while the
    // decoding is still going on.
    ASSERT_TRUE(QTest::qWaitFor([&] { return importSheet() && importSheet()->selectedImage(); }, 10000));
    EXPECT_EQ(importSheet()->selectedImageName(), QStringLiteral("screenshot.heic"));
    const QImage image = *importSheet()->selectedImage();
    EXPECT_EQ(image.size(), QSize(64, 48));
    EXPECT_LT(qGray(image.pixel(20, 20)), 80);  // the dark block
    EXPECT_GT(qGray(image.pixel(55, 40)), 200); // the white around it
    importSheet()->reject();
    // Lets the outstanding recognition work finish before the test ends.
    recorded();
}

// The file menu's iCalendar export and import: the file is written and read on the pool, and the
// toast says what was done; a second import of the same file adds nothing.
TEST_F(MainWindowTest, ICalendarExportAndImportFromTheFileMenu)
{
    // Queues the answer for the next turn of the event loop, so it has to be called before the
    // action that opens the dialog. The path is captured by value, as the queued call runs after
    // this one has returned.
    const auto answerFileDialog = [](const std::filesystem::path& file) {
        QTimer::singleShot(0, [file] {
            for (QWidget* top : QApplication::topLevelWidgets()) {
                if (auto* dialog = qobject_cast<QFileDialog*>(top); dialog && dialog->isVisible()) {
                    dialog->selectFile(QString::fromStdString(file.string()));
                    // QFileDialog hides accept() as protected, so it is called through QDialog,
                    // where it is public; being virtual, it still runs the file dialog's version.
                    static_cast<QDialog*>(dialog)->accept(); // the file dialog's own check runs
                    return;
                }
            }
            ADD_FAILURE() << "no file dialog";
        });
    };
    // The named action has to exist: its pointer is used without a check.
    const auto trigger = [&](const char* action) {
        app().mainWindow()->findChild<QAction*>(QString::fromLatin1(action))->trigger();
        settle();
    };
    app();
    add("交房租", clock.now() + 24h, ReminderPriority::high);
    add("写周报", clock.now() + 48h);
    const auto ics = temp.path() / "导出.ics";
    answerFileDialog(ics);
    trigger("exportICalendar");
    ASSERT_TRUE(QTest::qWaitFor([&] { return toast() == QStringLiteral("已导出 2 条提醒事项"); }, 10000))
        << toast().toStdString();
    ASSERT_TRUE(std::filesystem::exists(ics));

    answerFileDialog(ics);
    trigger("importICalendar");
    // The toast differs from the export's, so the wait cannot end on the old message. Nought
    // imported and two still stored show that the reminders were recognised as already there.
    ASSERT_TRUE(QTest::qWaitFor([&] { return toast().startsWith(QStringLiteral("已导入 0 条")); }, 10000))
        << toast().toStdString();
    EXPECT_EQ(store().reminders().size(), 2u);

    // With the store emptied the same file has something to add, which shows that the earlier
    // nought came from the comparison and not from an unreadable file.
    store().setReminders({});
    answerFileDialog(ics);
    trigger("importICalendar");
    ASSERT_TRUE(QTest::qWaitFor([&] { return toast().startsWith(QStringLiteral("已导入 2 条")); }, 10000))
        << toast().toStdString();
    ASSERT_EQ(store().reminders().size(), 2u);

    // A file that is no calendar is said in the error toast and changes nothing.
    const auto notIcs = temp.path() / "笔记.ics";
    test::writeFile(notIcs, "这不是日历");
    answerFileDialog(notIcs);
    trigger("importICalendar");
    // The toast of the last import is still the starting point, so the wait is for it to be
    // replaced. A toast that merely went away would end the wait too; the next check rules that
    // out.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !toast().startsWith(QStringLiteral("已导入")); }, 10000));
    EXPECT_FALSE(toast().isEmpty());
    EXPECT_EQ(store().reminders().size(), 2u);
}

TEST_F(MainWindowTest, ContextMenuCompletesSnoozesAndDeletes)
{
    const auto r = add("交房租", at("2026-12-21T14:00:00Z"));
    app();
    auto* pane = app().content()->findChild<ReminderListPane*>();
    // Picks an entry from the real context menu of the first row. The choice is queued when the
    // menu is about to show, because showing it may not return until it is closed.
    const auto choose = [&](const char* action) {
        QMetaObject::Connection c =
            QObject::connect(pane, &ReminderListPane::contextMenuAboutToShow, [action](QMenu* menu) {
                // The menu is the timer's context object, so the call is dropped if the menu is
                // destroyed first.
                QTimer::singleShot(0, menu, [menu, action] {
                    if (auto* a = menu->findChild<QAction*>(QString::fromLatin1(action))) {
                        a->trigger();
                    } else {
                        ADD_FAILURE() << "no menu item " << action;
                    }
                    // Closed even when the entry was not found, so that a failure does not leave
                    // the test waiting in the menu.
                    menu->close();
                });
            });
        const QRect row = list()->visualRect(list()->model()->index(0, 0));
        emit list()->customContextMenuRequested(row.center());
        // Without this the next call would run this action again as well as its own.
        QObject::disconnect(c);
        settle();
    };
    // The number in the name is the snooze in seconds: 3600 moves 14:00Z to 15:00Z, and 86400 then
    // moves that to the same time on the next day.
    choose("contextSnooze3600");
    EXPECT_EQ(stored(r.id)->dueDate, at("2026-12-21T15:00:00Z"));
    choose("contextSnooze86400");
    EXPECT_EQ(stored(r.id)->dueDate, at("2026-12-22T15:00:00Z"));
    choose("contextToggleComplete");
    EXPECT_TRUE(stored(r.id)->isCompleted);
    // The reminder is completed now, so its row is looked for in the completed list.
    selectList(SmartFilter::completed);
    choose("contextDelete");
    EXPECT_EQ(stored(r.id), nullptr);
}

// Each removal in the window says what went in the toast, with 撤销; 撤销 or Ctrl+Z while the
// toast is up puts everything back where it was, saved and scheduled again. Once the toast has
// gone, Ctrl+Z does nothing.
TEST_F(MainWindowTest, RemovalsCanBeTakenBackWhileTheirToastIsUp)
{
    enum class Undo
    {
        button,
        ctrlZ,
        tooLate,
    };
    struct Path
    {
        const char* name;
        SmartFilter list;
        const char* toast;
        // Called only after the round has filled the store and chosen the list, so it may rely on
        // the rows being there.
        std::function<void()> remove;
    };
    const Path paths[] = {
        {"Delete",
         SmartFilter::all,
         "已删除「乙」",
         [&] {
             // Row 1 is 乙, the second of the open reminders, due between 甲 and 丙.
             clickRow(1);
             // The Delete key acts for the list, so the list has to have the focus.
             list()->setFocus();
             QTest::keyClick(list(), Qt::Key_Delete);
             settle();
         }},
        {"删除此提醒",
         SmartFilter::all,
         "已删除「乙」",
         [&] {
             clickRow(1);
             click("detailDeleteButton");
         }},
        {"清空已完成", SmartFilter::completed, "已清理 2 条已完成事项", [&] { click("clearCompletedButton"); }},
    };
    useNotifications();
    app();
    auto* toastWidget = app().content()->findChild<ToastWidget*>();
    ASSERT_NE(toastWidget, nullptr);
    // Reads the ids from the model behind the view, so that the order on screen is compared and
    // not only what the store holds.
    const auto rows = [&] {
        std::vector<Uuid> ids;
        auto* model = static_cast<ReminderListModel*>(list()->model());
        for (int row = 0; row < model->rowCount(); ++row) {
            ids.push_back(model->item(row).id);
        }
        return ids;
    };
    for (const Path& path : paths) {
        for (const Undo undo : {Undo::button, Undo::ctrlZ, Undo::tooLate}) {
            SCOPED_TRACE(std::string(path.name) + " " + std::to_string(int(undo)));
            // Also throws away what the round before left behind, which after a late undo is a
            // list with rows missing.
            store().setReminders({});
            add("甲", clock.now() + 1h);
            ReminderItem b = add("乙", clock.now() + 2h, ReminderPriority::high);
            b.notes = "带上合同";
            // The notes were changed on a copy, so they have to be written back before the state
            // is recorded as the one to return to.
            store().update(b); // and schedules its notification
            add("丙", clock.now() + 3h);
            add("丁", std::nullopt, ReminderPriority::none, true);
            add("戊", clock.now() - 24h, ReminderPriority::low, true);
            selectList(path.list);
            // A copy of the full state, taken after the last change and before the removal.
            const std::vector<ReminderItem> before = store().reminders();
            const std::vector<Uuid> shown = rows();
            // Two of the ways delete the one reminder 乙, the third clears the two completed ones,
            // 丁 and 戊. The expected counts and the fate of the notification of 乙 follow from this.
            const bool deleting = path.list != SmartFilter::completed;
            ASSERT_TRUE(notificationCenter.pending.contains(b.id.toString()));

            path.remove();
            EXPECT_EQ(store().reminders().size(), before.size() - (deleting ? 1 : 2));
            // Deleting 乙 withdraws its pending notification; clearing completed reminders must
            // leave it alone, since 乙 is still open.
            EXPECT_EQ(deleting, !notificationCenter.pending.contains(b.id.toString()));
            EXPECT_EQ(toast(), QString::fromUtf8(path.toast));
            EXPECT_EQ(toastWidget->text(), toast());
            EXPECT_EQ(toastWidget->action(), QStringLiteral("撤销"));
            auto* button = find<QPushButton>("toastUndoButton");
            ASSERT_NE(button, nullptr);
            EXPECT_TRUE(button->isVisible());
            EXPECT_NE(button->focusPolicy() & Qt::TabFocus, 0);

            if (undo == Undo::tooLate) {
                // Moves the timers by exactly the undo time, at which point the toast and its
                // button have to be gone.
                timers.advance(ReminderStore::kUndoDuration);
                settle();
                EXPECT_EQ(toast(), QString());
                EXPECT_EQ(toastWidget->action(), QString());
            } else {
                // One second before the end the offer must still stand, so both sides of the limit
                // are checked.
                timers.advance(ReminderStore::kUndoDuration - 1s); // longer than a plain toast
                settle();
                EXPECT_EQ(toast(), QString::fromUtf8(path.toast));
            }
            if (undo == Undo::button) {
                // Through the window, as a pointer would: the toast lets clicks through elsewhere.
                QWidget* window = app().mainWindow();
                QTest::mouseClick(
                    window->windowHandle(), Qt::LeftButton, {}, button->mapTo(window, button->rect().center()));
            } else {
                // Wherever the focus went; an empty text field has no typing of its own to undo.
                if (&path == &paths[1]) {
                    // Done in only one of the ways, so the shortcut is tried both from an empty
                    // text field and from wherever the removal left the focus.
                    find<QLineEdit>("quickAdd")->setFocus();
                }
                // The focused widget can be null, for instance after the one that had the focus
                // was hidden; the key then goes to the main window.
                QWidget* focused = QApplication::focusWidget();
                QTest::keyClick(focused ? focused : app().mainWindow(), Qt::Key_Z, Qt::ControlModifier);
            }
            settle();

            // Too late means that Ctrl+Z brings nothing back, so the checks for a restored state
            // are skipped.
            if (undo == Undo::tooLate) {
                EXPECT_EQ(store().reminders().size(), before.size() - (deleting ? 1 : 2));
                continue;
            }
            // Back as they were: the same ids, dates and fields, in the same places, on disk too.
            EXPECT_EQ(store().reminders(), before);
            EXPECT_EQ(rows(), shown);
            // Read back from the file, because a store restored only in memory would lose the
            // reminders at the next start.
            EXPECT_EQ(decodeReminders(test::readFile(store().remindersPath())).value(), before);
            EXPECT_TRUE(notificationCenter.pending.contains(b.id.toString()));
            EXPECT_EQ(toast(), QString());
            if (deleting) {
                // Only a single deletion had a selected reminder to return to; undoing it selects
                // it again and fills the editor with its notes.
                EXPECT_EQ(store().selectedReminderId(), b.id);
                EXPECT_EQ(find<QPlainTextEdit>("detailNotes")->toPlainText(), QStringLiteral("带上合同"));
            }
        }
    }
}

// Rows leave the list as rows, not by reading it afresh: the selected row, a row above the
// selected one, and several at once (completed ones between the shown ones, then a whole list).
// The view paints and keeps its selection on the reminder it was on throughout.
TEST_F(MainWindowTest, RemovedRowsLeaveTheListOneByOneOrSeveralAtOnce)
{
    std::vector<ReminderItem> items;
    for (int i = 0; i < 12; ++i) {
        ReminderItem r;
        r.id = Uuid::random();
        r.title = "事项" + std::to_string(i);
        r.dueDate = clock.now() + std::chrono::hours(i + 1);
        r.hasTime = true;
        r.createdAt = clock.now();
        // Every third reminder is completed, numbers 2, 5, 8 and 11, so 8 of the 12 are shown and
        // the hidden ones lie between them.
        r.isCompleted = i % 3 == 2;
        if (r.isCompleted) {
            r.completedAt = clock.now();
        }
        items.push_back(r);
    }
    store().setReminders(items);
    app();
    settle();
    auto* model = static_cast<ReminderListModel*>(list()->model());
    const auto shownIds = [&] {
        std::vector<Uuid> ids;
        for (int row = 0; row < model->rowCount(); ++row) {
            ids.push_back(model->item(row).id);
        }
        return ids;
    };
    // What the store says should be shown, in its order; the model has to match it after each
    // removal.
    const auto expectedIds = [&] {
        std::vector<Uuid> ids;
        for (const ReminderItem* r : store().filteredReminderPointers()) {
            ids.push_back(r->id);
        }
        return ids;
    };
    // Gives -1 when nothing is selected and also when several rows are, so a selection that has
    // spread fails as well.
    const auto selectedRow = [&] {
        const QModelIndexList rows = list()->selectionModel()->selectedIndexes();
        return rows.size() == 1 ? rows.front().row() : -1;
    };
    // Attached after the first fill, so that only the changes made by this test are counted.
    QSignalSpy resets(model, &QAbstractItemModel::modelReset);
    QSignalSpy removed(model, &QAbstractItemModel::rowsRemoved);
    ASSERT_EQ(model->rowCount(), 8);

    // A row above the selected one.
    clickRow(4);
    const Uuid selected = model->item(4).id;
    ASSERT_EQ(store().selectedReminderId(), selected);
    // Row 1 lies above the selected row 4, so the selection has to move to row 3 while staying on
    // the same reminder.
    store().deleteReminder(model->item(1).id);
    settle();
    // Paints at once, so that a view still holding on to removed rows would come to grief here and
    // not later.
    list()->viewport()->repaint();
    EXPECT_EQ(shownIds(), expectedIds());
    ASSERT_EQ(removed.count(), 1);
    // The signal's arguments are the parent, the first and the last row; this is the first.
    EXPECT_EQ(removed.front()[1].toInt(), 1);
    EXPECT_EQ(store().selectedReminderId(), selected);
    EXPECT_EQ(selectedRow(), 3);
    EXPECT_EQ(list()->currentIndex().row(), 3);

    // The selected row, by its key: nothing is selected afterwards, not a neighbour.
    list()->setFocus();
    QTest::keyClick(list(), Qt::Key_Delete);
    settle();
    list()->viewport()->repaint();
    EXPECT_EQ(shownIds(), expectedIds());
    EXPECT_EQ(removed.count(), 2);
    EXPECT_EQ(store().selectedReminderId(), std::nullopt);
    EXPECT_EQ(selectedRow(), -1);
    // Eight shown at first, less the one above the selection and the selected one itself.
    EXPECT_EQ(model->rowCount(), 6);

    // Reminders that are not shown, between those that are: the rows stay, each on its reminder.
    clickRow(2);
    const Uuid kept = model->item(2).id;
    const std::vector<Uuid> before = shownIds();
    // All four completed reminders are hidden in this list, so no row may be removed: the count of
    // signals stays at 2.
    store().clearCompleted();
    settle();
    list()->viewport()->repaint();
    EXPECT_EQ(shownIds(), before);
    EXPECT_EQ(shownIds(), expectedIds());
    EXPECT_EQ(removed.count(), 2);
    EXPECT_EQ(store().selectedReminderId(), kept);
    EXPECT_EQ(selectedRow(), 2);

    EXPECT_EQ(resets.count(), 0);

    // A whole list at once, the selected row among them.
    for (ReminderItem r : store().reminders()) {
        // Six reminders are left by now. All but 事项0 are completed, which gives the completed list
        // its five rows.
        if (r.title != "事项0") {
            store().toggleComplete(r.id);
        }
    }
    selectList(SmartFilter::completed);
    // Moving to another list may reload the model, so the resets are counted afresh from here.
    resets.clear();
    ASSERT_EQ(model->rowCount(), 5);
    clickRow(3);
    removed.clear();
    store().clearCompleted();
    settle();
    list()->viewport()->repaint();
    EXPECT_EQ(model->rowCount(), 0);
    // The five rows must go in a single signal, covering rows 0 to 4, and not in five.
    ASSERT_EQ(removed.count(), 1);
    EXPECT_EQ(removed.front()[1].toInt(), 0);
    EXPECT_EQ(removed.front()[2].toInt(), 4);
    EXPECT_EQ(selectedRow(), -1);
    EXPECT_TRUE(find<QWidget>("emptyListState")->isVisible());
    EXPECT_EQ(resets.count(), 0);
}

// Checks the store straight after each edit without settling, so the editor has to write its
// changes at once.
TEST_F(MainWindowTest, SelectionOpensTheEditorWhichCommitsEveryChange)
{
    auto travel = add("订机票", at("2026-12-23T02:00:00Z"));
    // A category the editor's box does not offer, to see what opening and editing do to it.
    travel.category = "旅行";
    store().update(travel);
    add("另一件事");
    app();
    EXPECT_TRUE(find<QWidget>("emptyDetailView")->isVisible());
    // The row is worked out from the store's order, so the test does not depend on how dated and
    // undated reminders are sorted.
    clickRow(store().filteredReminders()[0].id == travel.id ? 0 : 1);
    ASSERT_EQ(store().selectedReminderId(), travel.id);
    EXPECT_TRUE(find<QWidget>("detailView")->isVisible());
    auto* title = find<QPlainTextEdit>("detailTitle");
    EXPECT_EQ(title->toPlainText(), QStringLiteral("订机票"));
    // Another category shows as 默认 and stays until something is edited.
    EXPECT_EQ(find<QComboBox>("detailCategory")->currentText(), QStringLiteral("默认"));
    EXPECT_EQ(stored(travel.id)->category, "旅行");

    // Typing goes in at the cursor, so it is put at the end first to append to the title.
    title->moveCursor(QTextCursor::End);
    type(title, QStringLiteral("和酒店 "));
    EXPECT_EQ(stored(travel.id)->title, "订机票和酒店 "); // not trimmed
    // An edit writes the form's other fields along with the title, so the category shown in the
    // box replaces the one that was stored.
    EXPECT_EQ(stored(travel.id)->category, "默认");
    find<SegmentedControl>("detailPriority")->button(3)->click();
    EXPECT_EQ(stored(travel.id)->priority, ReminderPriority::high);
    find<QComboBox>("detailRepeat")->setCurrentIndex(2);
    EXPECT_EQ(stored(travel.id)->repeatRule, RepeatRule::weekly);
    type(find<QPlainTextEdit>("detailNotes"), QStringLiteral("带护照"));
    EXPECT_EQ(stored(travel.id)->notes, "带护照");

    // Deleting from the editor shows the empty detail again.
    click("detailDeleteButton");
    settle();
    // A deleted reminder is found as a null pointer, and with the selection gone the pane returns
    // to its empty state.
    EXPECT_EQ(stored(travel.id), nullptr);
    EXPECT_TRUE(find<QWidget>("emptyDetailView")->isVisible());
}

TEST_F(MainWindowTest, EditorTimesQuickButtonsAndOutsideChanges)
{
    // The settings are copied, changed in one field and set as a whole. This happens before the
    // window is built, and the check box below must show the hour 8.
    store().setSettings([&] {
        AppSettings s = store().settings();
        s.defaultReminderHour = 8;
        return s;
    }());
    const auto dated = add("开会", at("2026-12-24T06:00:00Z"));
    const auto undated = add("想想年终总结");
    app();
    EXPECT_EQ(find<QCheckBox>("detailHasTime")->text(), QStringLiteral("精确到具体时间（关闭则默认每天 8:00 提醒）"));

    store().setSelectedReminderId(dated.id);
    settle();
    // At 21:00: 今晚8点 is today 20:00 though it has passed; 明早9点 tomorrow 09:00.
    const std::pair<const char*, const char*> quick[] = {
        {"quickTonight", "2026-12-21T12:00:00Z"},
        {"quickTomorrowMorning", "2026-12-22T01:00:00Z"},
        {"quickTomorrowAfternoon", "2026-12-22T07:00:00Z"},
        {"quickInOneHour", "2026-12-21T14:00:00Z"},
    };
    // The order matters: 一小时后 comes last and leaves 14:00Z, which the steps after the loop start
    // from.
    for (const auto& [button, expected] : quick) {
        SCOPED_TRACE(button);
        click(button);
        EXPECT_EQ(stored(dated.id)->dueDate, at(expected));
        EXPECT_TRUE(stored(dated.id)->hasTime);
    }
    // Off and on again keeps the date chosen.
    auto* hasDue = find<QCheckBox>("detailHasDueDate");
    // The stored date goes away, but the editor keeps the one in its picker, and the second click
    // writes it back.
    hasDue->click();
    EXPECT_EQ(stored(dated.id)->dueDate, std::nullopt);
    hasDue->click();
    EXPECT_EQ(stored(dated.id)->dueDate, at("2026-12-21T14:00:00Z"));

    // A snooze from elsewhere (a notification, the list) shows in the open editor.
    store().snooze(dated.id, 900);
    settle();
    // 900 seconds after 14:00Z is 14:15Z. Both sides are compared in milliseconds since the epoch,
    // so the picker's time zone has no part in it.
    EXPECT_EQ(
        find<QDateTimeEdit>("detailDueDate")->dateTime().toMSecsSinceEpoch(),
        std::chrono::duration_cast<std::chrono::milliseconds>(at("2026-12-21T14:15:00Z").time_since_epoch()).count());

    // A reminder without a date starts an hour from now when one is switched on.
    store().setSelectedReminderId(undated.id);
    settle();
    EXPECT_FALSE(find<QCheckBox>("detailHasDueDate")->isChecked());
    find<QCheckBox>("detailHasDueDate")->click();
    // An hour after the clock's 13:00Z.
    EXPECT_EQ(stored(undated.id)->dueDate, at("2026-12-21T14:00:00Z"));
}

// Goes through the sheet twice: first spaces only and Escape, which must add nothing, then a real
// title and Return.
TEST_F(MainWindowTest, NewReminderSheetReturnEscapeAndTheDisabledButton)
{
    app();
    auto* action = app().mainWindow()->findChild<QAction*>(QStringLiteral("actionNewReminder"));
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_N));
    action->trigger();
    settle();
    ASSERT_TRUE(app().navigation().showNewReminderSheet());
    auto* sheet = app().content()->presentedSheet();
    ASSERT_NE(sheet, nullptr);
    auto* title = sheet->findChild<QLineEdit*>(QStringLiteral("newTitle"));
    auto* addButton = sheet->findChild<QPushButton*>(QStringLiteral("newAddButton"));
    EXPECT_FALSE(addButton->isEnabled());
    type(title, QStringLiteral("  "));
    EXPECT_FALSE(addButton->isEnabled());
    // Return must refuse what the disabled button refuses, as it is a way round the button.
    QTest::keyClick(title, Qt::Key_Return);
    settle();
    EXPECT_TRUE(store().reminders().empty());
    QTest::keyClick(sheet, Qt::Key_Escape);
    settle();
    EXPECT_FALSE(app().navigation().showNewReminderSheet());
    EXPECT_EQ(app().content()->presentedSheet(), nullptr);
    EXPECT_EQ(toast(), QString());

    app().navigation().setShowNewReminderSheet(true);
    settle();
    // The second opening has its own sheet, so both pointers are fetched again.
    sheet = app().content()->presentedSheet();
    title = sheet->findChild<QLineEdit*>(QStringLiteral("newTitle"));
    type(title, QStringLiteral(" 提交项目周报"));
    sheet->findChild<SegmentedControl*>(QStringLiteral("newPriority"))->button(2)->click();
    QTest::keyClick(title, Qt::Key_Return);
    settle();
    ASSERT_EQ(store().reminders().size(), 1u);
    const ReminderItem& r = store().reminders()[0];
    // The space typed in front is trimmed from the stored title, while the toast keeps it.
    EXPECT_EQ(r.title, "提交项目周报");
    EXPECT_EQ(r.priority, ReminderPriority::medium);
    EXPECT_EQ(r.category, "默认");
    EXPECT_TRUE(r.hasTime);
    ASSERT_TRUE(r.dueDate);
    // The sheet proposes an hour from now; a difference of up to a minute is accepted.
    EXPECT_LE(std::chrono::abs(*r.dueDate - at("2026-12-21T14:00:00Z")), 1min);
    EXPECT_EQ(toast(), QStringLiteral("已添加提醒： 提交项目周报")); // the title as typed
    EXPECT_FALSE(app().navigation().showNewReminderSheet());
    EXPECT_EQ(store().selectedReminderId(), r.id);
}

// Turning the time off must keep the time of day in the stored date and mark only that it does not
// count.
TEST_F(MainWindowTest, ADateOnlyReminderFromTheSheetKeepsItsTimeOfDayAndIsNotOverdue)
{
    app();
    app().navigation().setShowNewReminderSheet(true);
    settle();
    auto* sheet = app().content()->presentedSheet();
    ASSERT_NE(sheet, nullptr);
    type(sheet->findChild<QLineEdit*>(QStringLiteral("newTitle")), QStringLiteral("交水费"));
    sheet->findChild<QCheckBox*>(QStringLiteral("newHasTime"))->click(); // the date alone
    auto* picker = sheet->findChild<QDateTimeEdit*>(QStringLiteral("newDueDate"));
    picker->setDate(picker->date().addDays(1)); // as the calendar picks a day
    sheet->findChild<QPushButton*>(QStringLiteral("newAddButton"))->click();
    settle();
    ASSERT_EQ(store().reminders().size(), 1u);
    const ReminderItem& r = store().reminders()[0];
    EXPECT_FALSE(r.hasTime);
    // The sheet starts an hour from now (22:00); tomorrow keeps that time, as the editor does.
    EXPECT_EQ(r.dueDate, at("2026-12-22T14:00:00Z"));
    // The reminder is due tomorrow, so it must not be overdue at the clock's present time.
    EXPECT_FALSE(r.isOverdue(clock.now()));
}

// Sends pictures, files and text in by drop, clipboard and shortcut, and checks for each which tab
// opens and which services are called. The record of calls is emptied after a round, as the
// comparisons are of the whole record.
TEST_F(MainWindowTest, DropsAndTheClipboardReachTheImportSheet)
{
    app();
    test::TempDir files;
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::white);
    picture.save(QString::fromStdString((files.path() / "first.png").string()));
    picture.save(QString::fromStdString((files.path() / "second.png").string()));
    test::writeFile(files.path() / "notes.txt", "不是图片");
    const auto url = [&](const char* name) {
        return QUrl::fromLocalFile(QString::fromStdString((files.path() / name).string()));
    };
    // Polls for at most 200 times 10 ms, two seconds, and gives null if the sheet has not come by
    // then.
    const auto waitForSheet = [&] {
        for (int i = 0; i < 200 && !importSheet(); ++i) {
            QTest::qWait(10);
        }
        return importSheet();
    };

    // Two image files: only the first.
    QMimeData two;
    two.setUrls({url("first.png"), url("second.png")});
    EXPECT_TRUE(app().content()->handleDroppedProviders(&two));
    ASSERT_NE(waitForSheet(), nullptr);
    EXPECT_EQ(importSheet()->selectedImageName(), QStringLiteral("first.png"));
    EXPECT_EQ(app().navigation().smartImportTab(), SmartImportTab::screenshot);
    // The name of the second file must not turn up. The calls run on the pool, so their order is
    // left open.
    EXPECT_THAT(recorded(), ::testing::UnorderedElementsAre("image first.png", "scan"));
    importSheet()->reject();
    settle();
    EXPECT_FALSE(app().navigation().showSmartImportSheet());
    EXPECT_FALSE(app().navigation().pendingImportImage()); // the sheet took it
    calls.clear();

    // A text file: accepted, then nothing.
    QMimeData text;
    text.setUrls({url("notes.txt")});
    EXPECT_TRUE(app().content()->handleDroppedProviders(&text));
    // That nothing opens can be seen only by giving it time to; there is no event to wait for.
    QTest::qWait(200);
    EXPECT_EQ(importSheet(), nullptr);
    QMimeData nothing;
    nothing.setText(QStringLiteral("只是文字"));
    // Refused at the drop itself, unlike the text file, which is accepted because it arrives as a
    // file URL.
    EXPECT_FALSE(app().content()->handleDroppedProviders(&nothing));

    // Image data.
    QMimeData image;
    image.setImageData(picture);
    EXPECT_TRUE(app().content()->handleDroppedProviders(&image));
    ASSERT_NE(waitForSheet(), nullptr);
    recorded(); // decoded off the GUI thread
    EXPECT_EQ(importSheet()->selectedImageName(), QStringLiteral("拖入截图"));
    importSheet()->reject();
    settle();
    calls.clear();

    // Ctrl+Shift+V with an image, with text, with nothing.
    auto* paste = app().mainWindow()->findChild<QAction*>(QStringLiteral("actionClipboardImport"));
    struct Case
    {
        const char* name;
        std::function<void(QMimeData*)> fill;
        SmartImportTab tab;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {"image",
         [&](QMimeData* m) { m->setImageData(picture); },
         SmartImportTab::screenshot,
         {"image 剪贴板截图", "scan"}},
        {"text",
         [](QMimeData* m) { m->setText(QStringLiteral("  明天交报告 ")); },
         SmartImportTab::chatText,
         {"text 剪贴板文字: 明天交报告", "scan"}},
        {"empty", [](QMimeData*) {}, SmartImportTab::screenshot, {"scan"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Made with new because the clipboard takes ownership of the data.
        auto* data = new QMimeData;
        c.fill(data);
        QGuiApplication::clipboard()->setMimeData(data);
        paste->trigger();
        settle();
        ASSERT_NE(importSheet(), nullptr);
        EXPECT_EQ(app().navigation().smartImportTab(), c.tab);
        EXPECT_THAT(recorded(), ::testing::UnorderedElementsAreArray(c.calls)); // on the pool, in any order
        importSheet()->reject();
        settle();
        calls.clear();
    }

    // Ctrl+Shift+4 asks for a capture at once; Ctrl+Shift+K opens the AI chat tab.
    app().mainWindow()->findChild<QAction*>(QStringLiteral("actionCaptureImport"))->trigger();
    settle();
    ASSERT_NE(importSheet(), nullptr);
    EXPECT_THAT(recorded(), ::testing::UnorderedElementsAre("capture", "scan"));
    // The request for a capture has to be used up, or opening the window again would start another
    // one.
    EXPECT_FALSE(app().navigation().pendingAutoScreenCapture());
    EXPECT_EQ(app().navigation().smartImportTab(), SmartImportTab::screenshot);
    importSheet()->reject();
    settle();
    app().mainWindow()->findChild<QAction*>(QStringLiteral("actionAIChatImport"))->trigger();
    settle();
    ASSERT_NE(importSheet(), nullptr);
    EXPECT_EQ(app().navigation().smartImportTab(), SmartImportTab::aiChatName);
}

// Holds a capture open in the middle to look at the windows during the pick, once for a cancelled
// pick and once for a picture taken.
TEST_F(MainWindowTest, TheWindowsLeaveTheScreenWhileARegionIsPickedAndComeBackAfterwards)
{
    // A capture that waits for the test, as a user picks the region, and then answers.
    std::mutex mutex;
    // The capture sets picking and waits for picked, which the test sets; the mutex guards both
    // flags. The service refers to these locals, so each round has to see its capture finished
    // before the test goes on.
    std::condition_variable changed;
    bool picking = false;
    bool picked = false;
    std::optional<std::string> answer;
    // The old factory is copied into the capture first. Calling importServices by name inside
    // would call this very function again.
    importServices = [this, &mutex, &changed, &picking, &picked, &answer, defaults = importServices] {
        ImportServices s = defaults();
        s.capture = [&](const QString&) {
            std::unique_lock lock(mutex);
            picking = true;
            changed.notify_all();
            // Gives up the mutex while it waits. The condition covers a wake-up without cause and
            // a picked that was set before the wait began.
            changed.wait(lock, [&] { return picked; });
            // Both flags go back, so that the second round does not find the first one's answer.
            picking = picked = false;
            return answer ? ScreenCaptureService::CaptureResult{CaptureOutcome::taken, *answer}
                          : ScreenCaptureService::CaptureResult{CaptureOutcome::cancelled, {}};
        };
        return s;
    };
    app();
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::white);
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"cancelled", std::nullopt},
        {"taken", Clipboard::pngBytes(picture)},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        // Set before the capture is started, as the capture reads it when it answers.
        answer = bytes;
        app().navigation().openSmartImport(SmartImportTab::screenshot);
        settle();
        ASSERT_NE(importSheet(), nullptr);
        ASSERT_TRUE(importSheet()->isVisible());
        find<QPushButton>("captureAreaButton")->click();
        for (int i = 0; i < 500; ++i) {
            std::lock_guard lock(mutex);
            if (picking) {
                break;
            }
            QTest::qWait(10);
        }
        EXPECT_FALSE(app().mainWindow()->isVisible());
        EXPECT_FALSE(importSheet()->isVisible());
        {
            std::lock_guard lock(mutex);
            // The lock ends with the block: the capture needs the mutex to wake up, and recorded()
            // below waits for the capture.
            picked = true;
        }
        changed.notify_all();
        recorded();
        EXPECT_TRUE(app().mainWindow()->isVisible());
        ASSERT_NE(importSheet(), nullptr);
        EXPECT_TRUE(importSheet()->isVisible());
        // A cancelled pick leaves the sheet without a picture, a taken one gives it a name.
        EXPECT_EQ(importSheet()->selectedImageName().has_value(), bytes.has_value());
        importSheet()->reject();
        settle();
    }
}

// A desktop without a region picker of its own gives the whole screen, and the region is picked
// over it. Each capture is of the screen as it is then: two captures of two screens give two
// reminders, each from its own picture, whether the import window closed in between (its drafts
// added at once) or stayed open.
TEST_F(MainWindowTest, EachRegionCaptureUsesItsOwnPicture)
{
    const QColor screens[] = {QColor(Qt::red), QColor(Qt::blue), QColor(Qt::green), QColor(Qt::yellow)};
    // Atomic because the capture may count on another thread while the test reads it at the end.
    std::atomic<int> captures = 0;
    importServices = [this, &captures, &screens, defaults = importServices] {
        ImportServices s = defaults();
        s.capture = [&](const QString&) {
            QImage screen(200, 120, QImage::Format_RGB32);
            // The count is taken before it is raised, so the captures are red, blue, green and
            // yellow in turn.
            screen.fill(screens[captures++ % 4]);
            return ScreenCaptureService::CaptureResult{CaptureOutcome::wholeScreen, Clipboard::pngBytes(screen)};
        };
        // The draft is named after the colour of the picture it was handed.
        s.extractImage = [](const std::string& bytes, const std::optional<std::string>&, const AppSettings&) {
            const QImage cut = QImage::fromData(reinterpret_cast<const uchar*>(bytes.data()), int(bytes.size()));
            ExtractionResult found;
            DraftReminder d;
            // Each screen has one colour throughout, so the first pixel of any cut tells which
            // capture it came from: red gives the title #ff0000.
            d.title = cut.isNull() ? "无图" : cut.pixelColor(0, 0).name().toStdString();
            found.drafts = {d};
            return found;
        };
        return s;
    };
    app();
    // Waits up to three seconds for the picker, inside the main window or as a window of its own,
    // and then drags out a region. A failed ASSERT leaves only this lambda and not the test.
    const auto pickRegion = [&] {
        QWidget* picker = nullptr;
        for (int i = 0; i < 300 && !picker; ++i) {
            QTest::qWait(10);
            picker = find<QWidget>("regionPicker");
            if (!picker) {
                for (QWidget* top : QApplication::topLevelWidgets()) {
                    if (top->objectName() == QStringLiteral("regionPicker") && top->isVisible()) {
                        picker = top;
                    }
                }
            }
        }
        ASSERT_NE(picker, nullptr) << "no region picker";
        // Dragged from (10, 10) to (60, 50), well within the picker.
        QTest::mousePress(picker, Qt::LeftButton, {}, QPoint(10, 10));
        QTest::mouseMove(picker, QPoint(60, 50));
        QTest::mouseRelease(picker, Qt::LeftButton, {}, QPoint(60, 50));
        recorded();
    };
    const auto titles = [&] {
        // A multiset keeps repeats, so one picture used for two reminders would show as the same
        // title twice.
        std::multiset<std::string> all;
        for (const auto& r : store().reminders()) {
            all.insert(r.title);
        }
        return all;
    };

    // Added at once: the import window closes after each capture.
    AppSettings settings = store().settings();
    settings.autoAddExtractedItems = true;
    store().setSettings(settings);
    for (int i = 0; i < 2; ++i) {
        app().navigation().startScreenCaptureImport();
        settle();
        pickRegion();
        // The drafts were added without review, so the import window has to be gone before the
        // next capture starts.
        EXPECT_EQ(importSheet(), nullptr) << "capture " << i;
    }
    EXPECT_EQ(titles(), (std::multiset<std::string>{"#ff0000", "#0000ff"}));

    // Reviewed first: the window stays open with the first capture's drafts when the next
    // capture is asked for; what is added is the second's.
    settings.autoAddExtractedItems = false;
    store().setSettings(settings);
    for (int i = 0; i < 2; ++i) {
        app().navigation().startScreenCaptureImport();
        settle();
        pickRegion();
        ASSERT_NE(importSheet(), nullptr);
        // Still one draft after the second capture: the new one replaces the old and is not put
        // beside it.
        ASSERT_EQ(importSheet()->extractedDrafts().size(), 1u) << "capture " << i;
        EXPECT_EQ(importSheet()->extractedDrafts()[0].title, i == 0 ? "#00ff00" : "#ffff00");
    }
    EXPECT_EQ(captures, 4);
    EXPECT_FALSE(app().navigation().pendingAutoScreenCapture());
    click("addDraftsButton");
    // Green was replaced before anything was added, so three of the four captures end as
    // reminders.
    EXPECT_EQ(titles(), (std::multiset<std::string>{"#ff0000", "#0000ff", "#ffff00"}));
}

TEST_F(MainWindowTest, TheLinkedChatsSectionShowsOnlyWhileAChatIsLinked)
{
    app();
    auto* section = find<QWidget>("linkedChatsSection");
    ASSERT_NE(section, nullptr);
    EXPECT_FALSE(section->isVisible()); // no empty header
    store().toggleWatchChat({"c1", "发布清单", "Claude Code", "/nowhere/c1.jsonl"});
    settle();
    EXPECT_TRUE(section->isVisible());
    EXPECT_NE(find<QWidget>("linkedChat-c1"), nullptr);
    // The same id a second time unlinks the chat, even though the path is different, so the id
    // alone decides.
    store().toggleWatchChat({"c1", "发布清单", "Claude Code", ""});
    settle();
    EXPECT_FALSE(section->isVisible());
}

TEST_F(MainWindowTest, LinkedConversationsSyncAndDisappearWhenUnlinked)
{
    // The file does not exist, so the sync has to fail, and the link must survive that.
    store().toggleWatchChat({"c1", "发布清单", "Claude Code", (temp.path() / "gone.jsonl").string()});
    app();
    auto* section = find<QWidget>("linkedChatsSection");
    EXPECT_TRUE(section->isVisible());
    EXPECT_NE(find<QWidget>("syncButton"), nullptr);
    app().content()->syncWatchedChat(store().settings().watchedChats[0]);
    // Until the answer is applied (on a later turn of the event loop) the row shows the spinner.
    EXPECT_EQ(app().content()->syncingChatId(), std::optional<std::string>("c1"));
    EXPECT_NE(find<QWidget>("syncSpinner"), nullptr);
    // Polls for up to two seconds; the id is cleared once the answer has been applied.
    for (int i = 0; i < 200 && app().content()->syncingChatId(); ++i) {
        QTest::qWait(10);
    }
    EXPECT_EQ(app().content()->syncingChatId(), std::nullopt);
    EXPECT_EQ(toast(), QStringLiteral("未找到对话文件：发布清单"));
    EXPECT_EQ(store().settings().watchedChats.size(), 1u); // kept

    store().toggleWatchChat({"c1", "发布清单", "Claude Code", ""});
    settle();
    EXPECT_FALSE(section->isVisible());
}

TEST_F(MainWindowTest, ASyncThatFindsNothingNewSaysSoAndStillMarksTheChatSynced)
{
    const auto file = temp.path() / "周会.md";
    test::writeFile(file, "# 周会\n\n我：明天下午3点提交周报\n");
    store().toggleWatchChat({"doc", "周会", "本地聊天文档", file.string()});
    app();
    // Waits up to five seconds for one sync to end. The ASSERT leaves only this lambda, so the
    // checks after it still run.
    const auto sync = [&] {
        app().content()->syncWatchedChat(store().settings().watchedChats[0]);
        for (int i = 0; i < 500 && app().content()->syncingChatId(); ++i) {
            QTest::qWait(10);
        }
        ASSERT_EQ(app().content()->syncingChatId(), std::nullopt);
    };
    sync();
    ASSERT_EQ(store().reminders().size(), 1u);
    EXPECT_TRUE(toast().startsWith(QStringLiteral("成功添加 ")));
    // Moves the clock between the syncs, so that the time checked at the end can only be the
    // second one's.
    clock.advance(std::chrono::minutes(5));
    sync();
    EXPECT_EQ(store().reminders().size(), 1u); // the same item is not added twice
    EXPECT_EQ(toast(), QStringLiteral("「周会」暂无新增待办事项"));
    EXPECT_EQ(store().settings().watchedChats[0].lastSyncedAt, clock.now());
}

// A click on a reminder's notification shows the main window with the reminder selected, in a
// list that shows it; the summary's opens 今天. At quit the notifications still on screen are
// withdrawn and remembered with the check, for the next start to show again.
TEST_F(MainWindowTest, NotificationsOpenTheirReminderAndAreWithdrawnAtQuit)
{
    useNotifications();
    const ReminderItem due = add("交房租", clock.now() - 1h);
    add("别的事", clock.now() + 2h);
    // The list and the search text both hide the reminder, and the window is hidden too, so the
    // click has to undo all three.
    selectList(SmartFilter::completed);
    store().setSearchText("别的");
    app().mainWindow()->hide();
    settle();

    ASSERT_TRUE(notificationCenter.handler);
    // Calls the handler directly, as the notification service would on a click, with the
    // reminder's id as the notification's id and in its data.
    notificationCenter.handler(due.id.toString(), {{"reminderId", due.id.toString()}}, "default");
    settle();
    EXPECT_TRUE(app().mainWindow()->isVisible());
    EXPECT_EQ(store().selectedReminderId(), due.id);
    EXPECT_EQ(store().selectedFilter(), SmartFilter::today);
    EXPECT_EQ(store().searchText(), "");
    auto* model = static_cast<ReminderListModel*>(list()->model());
    ASSERT_TRUE(list()->currentIndex().isValid());
    // Compared through the view's current row, so the reminder must be selected in the list itself
    // and not only in the store.
    EXPECT_EQ(model->item(list()->currentIndex().row()).id, due.id);
    EXPECT_EQ(find<QPlainTextEdit>("detailTitle")->toPlainText(), QStringLiteral("交房租"));
    EXPECT_TRUE(notificationCenter.removedDelivered.empty()); // it stays on screen

    selectList(SmartFilter::completed);
    app().mainWindow()->hide();
    // This id belongs to no reminder; the data alone asks for today's list. Unlike the reminder's
    // own notification, this one is removed by the click.
    notificationCenter.handler("missed-1", {{"show", "today"}}, "default");
    settle();
    EXPECT_TRUE(app().mainWindow()->isVisible());
    EXPECT_EQ(store().selectedFilter(), SmartFilter::today);
    EXPECT_EQ(notificationCenter.removedDelivered, std::vector<std::string>{"missed-1"});

    // The clock moves on so that the time of the check can be told from an earlier one.
    clock.advance(5min);
    // Puts the reminder's notification on screen, which gives the withdrawal something to remove
    // and to remember.
    notificationCenter.onScreen = {due.id.toString()};
    app().withdrawNotifications();
    EXPECT_TRUE(notificationCenter.onScreen.empty());
    EXPECT_EQ(store().lastNotificationCheck(), clock.now());
    EXPECT_EQ(store().notificationsShownAtQuit(), std::vector<Uuid>{due.id});
}

TEST_F(MainWindowTest, ClosingKeepsTheAppInTheTrayAndActivateBringsTheWindowBack)
{
    // With this set, closing only hides the window, and the same window can be shown again by
    // activate().
    app().mainWindow()->setKeepsRunningWhenClosed(true);
    app().mainWindow()->close();
    settle();
    EXPECT_FALSE(app().mainWindow()->isVisible());
    app().activate();
    settle();
    EXPECT_TRUE(app().mainWindow()->isVisible());
}

} // namespace
} // namespace tavrix

// The shell's plain models: destinations and inspector subjects, the selected
// day and the toast.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "app/Presentation/DateContext.h"
#include "app/Presentation/Destinations.h"
#include "app/Presentation/FeedbackCenter.h"
#include "platform/UserDefaults.h"
#include "ShellTestSupport.h"

using namespace ZurevEdaveMac;
using ZurevEdavePlatform::Calendar;
using ZurevEdavePlatform::Date;
using ZurevEdavePlatform::DateComponents;
using ZurevEdavePlatform::InMemoryUserDefaults;

namespace {

Date local(const Calendar &calendar, int year, int month, int day, int hour = 0) {
    return *calendar.date(DateComponents{.year = year, .month = month, .day = day, .hour = hour});
}

}  // namespace

TEST(Destinations, TableOrderParsingAndShortcuts) {
    ASSERT_EQ(allDestinations.size(), 12u);
    EXPECT_EQ(allDestinations.front(), TavikDestination::today);
    EXPECT_EQ(allDestinations.back(), TavikDestination::sources);
    for (TavikDestination d : allDestinations) EXPECT_EQ(parseDestination(toString(d)), d);
    EXPECT_EQ(parseDestination(std::string_view("workLearn")), TavikDestination::workLearn);
    for (const char *raw : {"Today", " today", "today ", "worklearn", ""})
        EXPECT_FALSE(parseDestination(std::string_view(raw))) << raw;

    struct Case {
        TavikDestination destination;
        QKeySequence sequence;
        const char *title;
    };
    for (const Case &c :
         {Case{TavikDestination::today, QKeySequence(Qt::CTRL | Qt::Key_1), "今日"},
          Case{TavikDestination::memory, QKeySequence(Qt::CTRL | Qt::Key_2), "记忆"},
          Case{TavikDestination::ask, QKeySequence(Qt::CTRL | Qt::Key_3), "询问"},
          Case{TavikDestination::timeline, QKeySequence(Qt::CTRL | Qt::Key_4), "时间线"},
          Case{TavikDestination::habitReview, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R), "习惯回顾"},
          Case{TavikDestination::database, QKeySequence(Qt::CTRL | Qt::Key_0), "数据库"},
          Case{TavikDestination::sources, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_D), "数据源"}}) {
        const TavikNavigationShortcut shortcut = navigationShortcut(c.destination);
        EXPECT_EQ(shortcut.sequence(), c.sequence) << c.title;
        EXPECT_EQ(title(c.destination), QString::fromUtf8(c.title));
        EXPECT_EQ(shortcut.label, c.sequence.toString(QKeySequence::NativeText));
    }
    EXPECT_EQ(navigationShortcut(TavikDestination::habitReview).key, QStringLiteral("r"));
    EXPECT_EQ(navigationShortcut(TavikDestination::habitReview).label, QStringLiteral("Ctrl+Shift+R"));
    // Every page has its own shortcut.
    std::set<QString> labels;
    for (TavikDestination d : allDestinations) labels.insert(navigationShortcut(d).label);
    EXPECT_EQ(labels.size(), 12u);
}

TEST(Destinations, InspectorIdentifiers) {
    Memory memory;
    memory.id = *ZurevEdavePlatform::Uuid::parse("a1b2c3d4-0000-4000-8000-00000000000f");
    MonthlyLetter letter;
    letter.month = "2024-05";
    EXPECT_EQ((InspectorContent{InspectorContent::Episode{"7|app", "写代码", {}}}.id()), "episode-7|app");
    EXPECT_EQ((InspectorContent{InspectorContent::Evidence{"", {}}}.id()), "evidence-");
    // Two evidence subjects with one title are one subject, whatever their items.
    EXPECT_EQ((InspectorContent{InspectorContent::Evidence{"证据", std::vector<int>{1}}}.id()),
              (InspectorContent{InspectorContent::Evidence{"证据", std::vector<int>{2, 3}}}.id()));
    EXPECT_EQ((InspectorContent{InspectorContent::ArchiveDay{"2024-05-01", {}}}.id()), "archive-2024-05-01");
    EXPECT_EQ((InspectorContent{InspectorContent::DurableMemory{memory}}.id()),
              "memory-A1B2C3D4-0000-4000-8000-00000000000F");
    EXPECT_EQ((InspectorContent{InspectorContent::Reflection{letter}}.id()), "reflection-2024-05");
}

class DateContextTest : public ::testing::Test {
protected:
    DateContextStore makeStore(Date created) {
        return DateContextStore(
            created, defaults, [this] { return now; }, [this] { return calendar; });
    }
    std::optional<double> stored() const { return defaults->doubleValue(DateContextStore::selectedDateKey); }

    std::shared_ptr<InMemoryUserDefaults> defaults = std::make_shared<InMemoryUserDefaults>();
    Calendar calendar = Calendar::withTimeZone("Asia/Shanghai");
    Date now;
};

TEST_F(DateContextTest, StepsByDaysAndNeverPassesToday) {
    now = local(calendar, 2024, 5, 20, 15);
    DateContextStore store = makeStore(now);
    QSignalSpy published(&store, &DateContextStore::selectedDateChanged);
    // Nothing is written until the first step.
    EXPECT_FALSE(stored());
    EXPECT_FALSE(store.canMoveForward());

    store.moveDay(-1);
    EXPECT_EQ(store.selectedDate(), local(calendar, 2024, 5, 19));
    EXPECT_EQ(stored(), store.selectedDate().secondsSince2001());
    EXPECT_TRUE(store.canMoveForward());
    store.moveDay(1);
    EXPECT_EQ(store.selectedDate(), local(calendar, 2024, 5, 20));
    EXPECT_TRUE(store.isTodaySelected());
    EXPECT_EQ(published.count(), 2);

    // Today selected: forward and zero steps change and write nothing.
    defaults->remove(DateContextStore::selectedDateKey);
    store.moveDay(1);
    store.moveDay(0);
    EXPECT_EQ(published.count(), 2);
    EXPECT_FALSE(stored());

    // Five days forward from three days ago stops at the start of today.
    store.setSelectedDate(local(calendar, 2024, 5, 17, 9));
    store.moveDay(5);
    EXPECT_EQ(store.selectedDate(), local(calendar, 2024, 5, 20));
}

TEST_F(DateContextTest, RestoresStoredInstantAsIsAndAlwaysWritesPicks) {
    now = local(calendar, 2024, 5, 20, 15);
    const Date future = local(calendar, 2024, 5, 23, 18);
    defaults->set(DateContextStore::selectedDateKey, future.secondsSince2001());
    DateContextStore store = makeStore(now);
    EXPECT_EQ(store.selectedDate(), future);
    EXPECT_FALSE(store.canMoveForward());
    EXPECT_FALSE(store.isTodaySelected());
    store.moveDay(-1);
    EXPECT_EQ(store.selectedDate(), local(calendar, 2024, 5, 22));

    // A stored value that is not a number: the given date.
    defaults->set(DateContextStore::selectedDateKey, std::string("昨天"));
    EXPECT_EQ(makeStore(now).selectedDate(), now);

    // goToday and setSelectedDate publish and write also an unchanged value.
    QSignalSpy published(&store, &DateContextStore::selectedDateChanged);
    store.goToday();
    defaults->remove(DateContextStore::selectedDateKey);
    store.goToday();
    EXPECT_EQ(store.selectedDate(), now);
    EXPECT_EQ(stored(), now.secondsSince2001());
    store.setSelectedDate(now);
    EXPECT_EQ(published.count(), 3);
}

TEST_F(DateContextTest, AtMidnightOnlyASelectedTodayFollowsTheClock) {
    now = local(calendar, 2026, 12, 12, 23).addingSeconds(59 * 60);
    DateContextStore store = makeStore(now);
    QSignalSpy published(&store, &DateContextStore::selectedDateChanged);
    QSignalSpy newDay(&store, &DateContextStore::todayChanged);
    store.checkDayChange();
    EXPECT_EQ(newDay.count(), 0);

    // Today selected: it moves to the new today, written like any pick.
    now = local(calendar, 2026, 12, 13).addingSeconds(30);
    store.checkDayChange();
    EXPECT_EQ(store.selectedDate(), now);
    EXPECT_TRUE(store.isTodaySelected());
    EXPECT_FALSE(store.canMoveForward());
    EXPECT_EQ(stored(), now.secondsSince2001());
    EXPECT_EQ(published.count(), 1);
    EXPECT_EQ(newDay.count(), 1);
    store.checkDayChange();
    EXPECT_EQ(newDay.count(), 1);

    // An earlier day the user picked stays picked.
    store.setSelectedDate(local(calendar, 2026, 12, 11, 9));
    now = local(calendar, 2026, 12, 14, 0).addingSeconds(1);
    store.checkDayChange();
    EXPECT_EQ(store.selectedDate(), local(calendar, 2026, 12, 11, 9));
    EXPECT_EQ(published.count(), 2);
    EXPECT_EQ(newDay.count(), 2);
    EXPECT_TRUE(store.canMoveForward());

}

TEST_F(DateContextTest, DaylightSavingDaysAreOneStepEach) {
    calendar = Calendar::withTimeZone("America/New_York");
    now = local(calendar, 2024, 12, 1, 12);
    DateContextStore store = makeStore(now);
    struct Case {
        Date from;
        Date expected;
        double hours;
    };
    // Spring forward (23 hours) and fall back (25 hours).
    for (const Case &c : {Case{local(calendar, 2024, 3, 10), local(calendar, 2024, 3, 11), 23},
                          Case{local(calendar, 2024, 11, 3), local(calendar, 2024, 11, 4), 25}}) {
        store.setSelectedDate(c.from);
        store.moveDay(1);
        EXPECT_EQ(store.selectedDate(), c.expected);
        EXPECT_EQ(store.selectedDate().secondsSince(c.from), c.hours * 3600);
        store.moveDay(-1);
        EXPECT_EQ(store.selectedDate(), c.from);
    }
}

TEST(FeedbackCenterTest, EachToastLivesThreeSecondsFromItsOwnShow) {
    ZurevEdaveTest::ManualScheduler clock;
    FeedbackCenter center(clock);
    QSignalSpy changes(&center, &FeedbackCenter::messageChanged);
    EXPECT_FALSE(center.message());

    center.show(QStringLiteral("已保存"), FeedbackKind::success);
    const FeedbackMessage first = *center.message();
    clock.advance(1);
    center.show(QStringLiteral("已保存"), FeedbackKind::success);
    // Same text and kind, yet a new message.
    ASSERT_TRUE(center.message());
    EXPECT_NE(center.message()->id, first.id);
    EXPECT_EQ(center.message()->text, QStringLiteral("已保存"));
    // The first timer would end at 3 s; the second toast stays until 4 s.
    clock.advance(2.5);
    EXPECT_TRUE(center.message());
    clock.advance(0.5);
    EXPECT_FALSE(center.message());
    EXPECT_EQ(changes.count(), 3);

    center.show(QString(), FeedbackKind::error);
    EXPECT_EQ(center.message()->text, QString());
    EXPECT_EQ(center.message()->kind, FeedbackKind::error);
}

TEST(MainThreadSchedulerTest, RunsDueActionsAndNeverCancelledOnes) {
    ZurevEdaveTest::shellApp();
    std::vector<int> ran;
    auto cancelled = MainThreadScheduler::shared().schedule(0.01, [&] { ran.push_back(1); });
    MainThreadScheduler::shared().schedule(0.02, [&] { ran.push_back(2); });
    cancelled->cancel();
    EXPECT_TRUE(ZurevEdaveTest::waitUntil([&] { return !ran.empty(); }));
    ZurevEdaveTest::settle();
    EXPECT_EQ(ran, std::vector<int>{2});
}

// The memory page without widgets: the favourite days read from annotation
// keys, the search text kept in the user defaults and applied after 250 ms,
// filtering only after a change, and the library refreshed when the diary's
// counts change.

#include <gtest/gtest.h>

#include <QPointer>
#include <QTest>
#include <QTimer>

#include "MemoryStoresFixture.h"
#include "app/Storage/SQLiteWaitLimit.h"
#include "support/EventLoop.h"
#include "support/LockedFactStore.h"

using namespace ZurevEdaveMac;
using namespace ZurevEdaveTest::Memory;
using ZurevEdavePlatform::Date;

namespace {

class MemoryPageModelTest : public MemoryStoresFixture {};

TimelineAnnotation favourite(bool isFavorite = true) {
    TimelineAnnotation annotation;
    annotation.title = "读书";
    annotation.isFavorite = isFavorite;
    return annotation;
}

}  // namespace

TEST(MemoryFavoriteDates, KeysGiveTheDayTheirStartFallsOn) {
    ZurevEdaveTest::Today::pinTimeZone();
    // 2026-05-10 09:00 and 10:00 in Shanghai, and 2026-05-11 01:00.
    const std::int64_t nine = static_cast<std::int64_t>(ZurevEdaveTest::Review::reviewDay("2026-05-10", 9).unixSeconds());
    const std::map<std::string, TimelineAnnotation> annotations{
        {std::to_string(nine) + "|com.a|阅读器", favourite()},
        {std::to_string(nine + 3600) + "|com.b|编辑器", favourite()},      // the same day once
        {"|+" + std::to_string(nine + 16 * 3600) + "|com.c|C", favourite()},  // empty piece dropped, "+" read
        {std::to_string(nine + 86'400 * 3) + "|com.d|D", favourite(false)},  // not a favourite
        {"abc|com.e|E", favourite()},
        {"12a|com.e|E", favourite()},
        {"||", favourite()},
        {"9223372036854775808|com.f|F", favourite()},   // overflows 64 bits
        {"-9223372036854775808|com.g|G", favourite()},  // fits, but no calendar day holds it
        {"9223372036854775807|com.h|H", favourite()},
    };
    EXPECT_EQ(MemoryPageModel::favoriteDates(annotations), (std::set<std::string>{"2026-05-10", "2026-05-11"}));
}

TEST_F(MemoryPageModelTest, TheKeptSearchTextIsRestoredWithItsSpacesAndAppliedAtOnce) {
    memoryDefaults->set(MemoryPageModel::queryKey, std::string("  咖啡  "));
    memoryDefaults->writes.clear();
    MemoryPageModel model(memoryStores());
    model.appear();
    EXPECT_EQ(model.query(), "  咖啡  ");
    EXPECT_EQ(model.appliedNeedle(), "咖啡");
    EXPECT_FALSE(model.hasPendingQuery());
    // No debounce runs, so only what appearing handed to the loop could write.
    ASSERT_TRUE(ZurevEdaveTest::serveHandedOver());
    EXPECT_FALSE(model.hasPendingQuery());
    EXPECT_TRUE(memoryDefaults->writes.empty()) << "nothing is written back";

    // A value that is not text reads as empty.
    memoryDefaults->set(MemoryPageModel::queryKey, std::int64_t(5));
    MemoryPageModel other(memoryStores());
    other.appear();
    EXPECT_EQ(other.query(), "");
    EXPECT_EQ(other.appliedNeedle(), "");
}

TEST_F(MemoryPageModelTest, KeystrokesWithinTheDebounceStoreOnlyTheLastText) {
    MemoryPageModel model(memoryStores());
    EXPECT_EQ(model.debounceTimer()->interval(), MemoryPageModel::debounceMilliseconds);
    // The test ends the debounce itself, so a slow machine cannot end it early.
    model.debounceTimer()->setInterval(60'000);
    const auto endDebounce = [&] {
        model.debounceTimer()->setInterval(1);  // restarts a running timer
        return QTest::qWaitFor([&] { return !model.hasPendingQuery(); }, 5'000);
    };
    model.appear();
    model.setQuery(QStringLiteral("a"));
    ASSERT_TRUE(ZurevEdaveTest::serveHandedOver());
    model.setQuery(QStringLiteral("ab"));
    EXPECT_TRUE(model.hasPendingQuery());
    EXPECT_EQ(model.appliedNeedle(), "");
    ASSERT_TRUE(endDebounce());
    EXPECT_EQ(model.appliedNeedle(), "ab");
    EXPECT_EQ(memoryDefaults->writes, std::vector<std::string>{MemoryPageModel::queryKey});
    EXPECT_EQ(memoryDefaults->text(MemoryPageModel::queryKey), "ab");

    // A space at the end starts nothing; the kept text stays without it.
    model.setQuery(QStringLiteral("ab "));
    EXPECT_FALSE(model.hasPendingQuery());
    // Clearing applies and keeps the empty text.
    model.debounceTimer()->setInterval(60'000);
    model.setQuery(QString());
    ASSERT_TRUE(endDebounce());
    EXPECT_EQ(memoryDefaults->text(MemoryPageModel::queryKey), "");

    // Leaving within the debounce keeps nothing: nothing is left to fire.
    memoryDefaults->writes.clear();
    model.debounceTimer()->setInterval(60'000);
    model.setQuery(QStringLiteral("咖"));
    EXPECT_TRUE(model.hasPendingQuery());
    model.disappear();
    EXPECT_FALSE(model.hasPendingQuery());
    ASSERT_TRUE(ZurevEdaveTest::serveHandedOver());
    EXPECT_TRUE(memoryDefaults->writes.empty());
    EXPECT_EQ(model.appliedNeedle(), "");
    // A model gone before its debounce fires is safe and writes nothing.
    auto gone = std::make_unique<MemoryPageModel>(memoryStores());
    gone->debounceTimer()->setInterval(1);
    gone->setQuery(QStringLiteral("啡"));
    const QPointer<QTimer> goneDebounce = gone->debounceTimer();
    gone.reset();
    EXPECT_TRUE(goneDebounce.isNull()) << "the debounce went with its model";
    ASSERT_TRUE(ZurevEdaveTest::serveHandedOver());
    EXPECT_TRUE(memoryDefaults->writes.empty());
}

TEST_F(MemoryPageModelTest, ListsAreFilteredOnlyAfterAChangeOfLibraryScopeOrAppliedText) {
    writeDay("2026-05-01", "去图书馆");
    writeDay("2026-05-02", "在家");
    MemoryPageModel model(memoryStores());
    model.appear();
    settleLibrary();
    EXPECT_EQ(model.lists().archive.size(), 2u);
    const int filtered = model.filterCount();
    model.lists();
    model.setQuery(QStringLiteral("图书"));
    model.lists();
    EXPECT_EQ(model.filterCount(), filtered) << "a keystroke filters nothing";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.hasPendingQuery(); }, 5'000));
    EXPECT_EQ(model.lists().archive.size(), 1u);
    EXPECT_EQ(model.filterCount(), filtered + 1);
    model.setScope(MemoryScope::favorites);
    model.setScope(MemoryScope::archive);
    EXPECT_EQ(model.lists().archive.size(), 1u);
    EXPECT_EQ(model.filterCount(), filtered + 2);
}

TEST_F(MemoryPageModelTest, AnAddedQuickNoteRefreshesTheLibraryAndARewrittenDayDoesNot) {
    writeDay("2026-05-01", "第一版");
    MemoryPageModel model(memoryStores());
    model.appear();
    settleLibrary();
    const int refreshes = library->refreshes();
    ASSERT_TRUE(store->addQuickCapture("新快记", std::nullopt, clock));
    EXPECT_TRUE(library->isRefreshing());
    settleLibrary();
    EXPECT_EQ(library->refreshes(), refreshes + 1);
    writeDay("2026-05-01", "第二版");
    EXPECT_FALSE(library->isRefreshing());
    EXPECT_EQ(library->refreshes(), refreshes + 1);
}

// A read that meets the fact store held locked by another process is told as
// the window's own wait would be; the page keeps what it shows and says
// nothing more, and the memories stored meanwhile appear once the store
// answers, read again a second later without anything else asking.
TEST_F(MemoryPageModelTest, AReadThatMeetsALockedStoreIsAskedAgainAndShowsTheMemoriesOnceItAnswers) {
    writeDay("2026-05-01", "第一版");
    MemoryPageModel model(memoryStores());
    model.appear();
    settleLibrary();
    ASSERT_TRUE(model.lists().durable.empty());
    ASSERT_EQ(model.lists().archive.size(), 1u);

    ASSERT_TRUE(facts->insertMemory(memory(1, "早起", clock)));
    int told = 0;
    SQLiteWaitLimit::onBudgetSpent([&told] { ++told; });
    std::optional<ZurevEdaveTest::HeldLogReadLocks> locks;
    ASSERT_TRUE(ZurevEdaveTest::holdLockedOnceIdle(locks, *facts->databaseURL()));
    // The page shown again reads the library again.
    model.appear();
    ASSERT_TRUE(QTest::qWaitFor([&] { return told >= 1; }, 5'000));
    EXPECT_TRUE(model.lists().durable.empty());
    EXPECT_FALSE(model.awaitsLibrary()) << "no loading state over what it shows";
    // Still locked at the second read: still told, still as it was.
    QTest::qWait(1200);
    EXPECT_TRUE(model.lists().durable.empty());
    EXPECT_FALSE(model.awaitsLibrary());
    SQLiteWaitLimit::onBudgetSpent({});

    locks->release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.lists().durable.size() == 1u; }, 10'000));
    EXPECT_EQ(model.lists().durable.front()->title, "早起");
    settleLibrary();
}

// The memory page as widgets offscreen over real stores: the sections and
// their empty states by scope and search, the durable rows' badges and source
// counts, rows that open items, lazily built long lists, the review card made
// afresh at each opening with its letter kept, Ctrl+F, and screenshots.

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include "support/EventLoop.h"
#include "support/HeldThreadPool.h"
#include "support/Motion.h"
#include "MemoryStoresFixture.h"
#include "support/SQLiteThreadTrace.h"
#include "support/TextFit.h"
#include "app/Design/SharedUI.h"
#include "app/Design/ShellComponents.h"
#include "app/Views/Memory/MemoryPage.h"
#include "app/Views/Memory/MemoryViews.h"
#include "app/Presentation/ReviewContentView.h"
#include "app/Views/PageHostSupport.h"

using namespace ZurevEdaveMac;
using namespace ZurevEdaveTest::Memory;
using ZurevEdavePlatform::Date;

namespace {

class MemoryPageTest : public MemoryStoresFixture {
protected:
    void TearDown() override {
        page = nullptr;
        host.reset();
        QTest::qWait(5);
        MemoryStoresFixture::TearDown();
    }

    // The page in a new host, not yet shown.
    TavikView *make(TavikDensity density = TavikDensity::standard, ColorScheme scheme = ColorScheme::light) {
        host.reset();
        host = std::make_unique<TavikView>();
        TavikAppEnvironment::apply(host.get(), density, false, TavikPalette::seafoam, scheme);
        MemoryPage::Actions actions;
        actions.inspectArchive = [this](const MemoryArchiveDay &day) { inspected = "day:" + day.id(); };
        actions.inspectMemory = [this](const Memory &memory) { inspected = "memory:" + memory.title; };
        actions.inspectReflection = [this](const MonthlyLetter &letter) { inspected = "letter:" + letter.month; };
        page = new MemoryPage(memoryStores(), reviewStores(), clock, std::move(actions), host.get());
        return host.get();
    }

    MemoryPage &show(TavikDensity density = TavikDensity::standard, ColorScheme scheme = ColorScheme::light,
                     int width = 1000, int height = 1200) {
        make(density, scheme);
        ZurevEdaveTest::showPage(*host, *page, width, height);
        settleLibrary();
        rerender();
        return *page;
    }

    void rerender() { ZurevEdaveTest::rerenderPage(*page); }

    void applyQuery(const QString &text) {
        page->searchField()->setText(text);
        page->model().setQuery(text);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !page->model().hasPendingQuery(); }, 5'000));
        rerender();
    }

    void screenshot(const QString &name) {
        rerender();
        ASSERT_TRUE(ZurevEdaveTest::settleMotion(*host));
        rerender();
        EXPECT_TRUE(host->grab().toImage().save(screenshotPath(name)));
    }

    Memory insertMemory(int serial, const std::string &title, std::vector<ZurevEdavePlatform::Uuid> sources = {}) {
        Memory made = memory(serial, title, clock.addingSeconds(-serial * 60.0));
        made.sourceEpisodeIDs = std::move(sources);
        EXPECT_TRUE(facts->insertMemory(made));
        return made;
    }

    std::unique_ptr<TavikView> host;
    MemoryPage *page = nullptr;
    std::string inspected;
};

}  // namespace

// Opening reads the library on a worker: until it answers the page says it is
// reading (not that there is nothing), and a diary change meanwhile is in
// what it shows once the answers are in.
TEST_F(MemoryPageTest, TheLibraryIsReadOffTheWindowThreadWhileThePageSaysItIsReading) {
    insertMemory(1, "早起写作");
    writeDay("2026-05-01", "去图书馆看书");
    ZurevEdaveTest::SQLiteThreadTrace trace;
    trace.watch(facts->db());
    std::optional<ZurevEdaveTest::HeldThreadPool> held(std::in_place);
    TavikView *shownIn = make();
    ZurevEdaveTest::showPage(*shownIn, *page, 1000, 1200);
    EXPECT_TRUE(library->isRefreshing());
    EXPECT_EQ(shownOf<QWidget>(page, QStringLiteral("memoryReading")).size(), 3);
    EXPECT_FALSE(visibleTexts(page).contains("还没有长期记忆"));
    EXPECT_FALSE(visibleTexts(page).contains("没有匹配的日期"));
    ASSERT_TRUE(store->addQuickCapture("读取时记下的", std::nullopt, reviewDay("2026-05-03", 9)));
    held.reset();
    settleLibrary();
    rerender();
    // The note itself may be written to the fact store here; the library's
    // reads (and its look at the store's revisions) are not.
    for (const std::string &statement : trace.takenOnWindowThread())
        for (const char *read : {"memories", "episodes", "memory_confirmations", "data_version"})
            EXPECT_EQ(statement.find(read), std::string::npos) << statement;
    EXPECT_TRUE(shownOf<QWidget>(page, QStringLiteral("memoryReading")).isEmpty());
    EXPECT_EQ(shownOf<QWidget>(page->durableSection(), QStringLiteral("memoryDurableRow")).size(), 1);
    EXPECT_EQ(shownOf<QAbstractButton>(page->archiveSection(), QStringLiteral("memoryArchiveRow")).size(), 2)
        << "the day written and the day of the note taken while the first read waited";
}

TEST_F(MemoryPageTest, EmptySectionsSayWhyByScopeAndSearch) {
    MemoryPage &view = show();
    EXPECT_TRUE(visibleTexts(&view).contains("从一个入口浏览长期记忆、回顾和日期档案。"));
    const auto texts = [&] { return visibleTexts(&view); };
    EXPECT_TRUE(texts().contains("0 条"));
    EXPECT_TRUE(texts().contains("还没有长期记忆"));
    EXPECT_TRUE(texts().contains("还没有保存的回顾"));
    EXPECT_TRUE(texts().contains("没有匹配的日期"));
    EXPECT_TRUE(texts().contains("写下日记或快记后，这里会保留每天的原始记录。"));
    screenshot(QStringLiteral("memory-empty-standard-light"));

    applyQuery(QStringLiteral("不存在"));
    EXPECT_TRUE(texts().contains("换个关键词试试看。"));
    page->model().setScope(MemoryScope::favorites);
    rerender();
    EXPECT_TRUE(texts().contains("还没有收藏的回顾"));
    EXPECT_TRUE(texts().contains("还没有收藏的日期"));
    EXPECT_FALSE(texts().contains("还没有长期记忆")) << "favourites show letters and days only";
    page->model().setScope(MemoryScope::durable);
    rerender();
    EXPECT_TRUE(texts().contains("还没有长期记忆"));
    EXPECT_FALSE(texts().contains("日期档案"));
}

TEST_F(MemoryPageTest, DurableRowsShowTheirConfirmationAndSourcesByUpperCaseId) {
    Episode episode;
    episode.id = ZurevEdavePlatform::Uuid::random();
    episode.startTime = clock.addingSeconds(-7200);
    episode.endTime = clock.addingSeconds(-3600);
    ASSERT_TRUE(facts->insertEpisode(episode));
    const Memory withSources = insertMemory(1, "早起写作", {episode.id});
    // Its sources are not stored as episodes: the memory's own count stands.
    const Memory missing = insertMemory(2, "周末跑步", {ZurevEdavePlatform::Uuid::random(), ZurevEdavePlatform::Uuid::random()});
    MemoryPage &view = show();
    EXPECT_TRUE(visibleTexts(&view).contains("2 条"));
    QList<StatusBadge *> badges = shownOf<StatusBadge>(view.durableSection(), QStringLiteral("memoryStatus"));
    ASSERT_EQ(badges.size(), 2);
    for (StatusBadge *badge : badges) {
        EXPECT_EQ(badge->text(), "待确认");
        EXPECT_EQ(badge->tone(), StatusTone::neutral);
    }
    const QStringList texts = visibleTexts(view.durableSection());
    EXPECT_TRUE(texts.contains("来源 1 个片段")) << texts.join("|").toStdString();
    EXPECT_TRUE(texts.contains("来源 2 个片段"));
    EXPECT_TRUE(texts.contains("习惯"));
    EXPECT_TRUE(texts.contains("置信度 70"));

    // The inspector confirms it.
    ASSERT_TRUE(library->setConfirmation(withSources, true, ""));
    rerender();
    badges = shownOf<StatusBadge>(view.durableSection(), QStringLiteral("memoryStatus"));
    ASSERT_EQ(badges.size(), 2);
    EXPECT_EQ(badges[0]->text(), "已确认");
    EXPECT_EQ(badges[0]->tone(), StatusTone::positive);
    EXPECT_EQ(badges[1]->text(), "待确认");

    // Only "查看" opens the memory.
    QList<QWidget *> rows = shownOf<QWidget>(view.durableSection(), QStringLiteral("memoryDurableRow"));
    ASSERT_EQ(rows.size(), 2);
    QTest::mouseClick(rows[0], Qt::LeftButton, {}, QPoint(rows[0]->width() / 2, rows[0]->height() / 2));
    EXPECT_EQ(inspected, "");
    shownOf<TavikButton>(rows[1], QStringLiteral("memoryInspect"))[0]->click();
    EXPECT_EQ(inspected, "memory:周末跑步");

    applyQuery(QStringLiteral("没有这个"));
    EXPECT_TRUE(visibleTexts(&view).contains("0 条"));
    EXPECT_TRUE(visibleTexts(&view).contains("还没有长期记忆"));
}

TEST_F(MemoryPageTest, LettersAndDaysOpenFromAnywhereOnTheirRows) {
    saveLetter("2026-04", true);
    saveLetter("2026-03", false);
    writeDay("2026-05-01", "去图书馆看书");
    ASSERT_TRUE(store->addQuickCapture("只有快记的一天", std::nullopt, reviewDay("2026-05-03", 9)));
    const std::int64_t start = static_cast<std::int64_t>(reviewDay("2026-05-01", 9).unixSeconds());
    TimelineAnnotation annotation;
    annotation.title = "读书";
    annotation.isFavorite = true;
    store->saveTimelineAnnotation(annotation, std::to_string(start) + "|com.reader|阅读器");
    MemoryPage &view = show();

    QList<QAbstractButton *> letters = shownOf<QAbstractButton>(view.reflectionSection(), QStringLiteral("memoryReflectionRow"));
    ASSERT_EQ(letters.size(), 2);
    QAbstractButton *april = letters[0]->accessibleName().contains("2026-04") ? letters[0] : letters[1];
    EXPECT_EQ(april->accessibleName(), "查看回顾 2026-04 的沃岚信");
    QTest::mouseClick(april, Qt::LeftButton, {}, QPoint(april->width() - 200, 4));
    EXPECT_EQ(inspected, "letter:2026-04");

    QList<QAbstractButton *> days = shownOf<QAbstractButton>(view.archiveSection(), QStringLiteral("memoryArchiveRow"));
    ASSERT_EQ(days.size(), 2);
    EXPECT_EQ(days[0]->accessibleName(), "查看 5月3日 的档案");
    EXPECT_TRUE(visibleTexts(days[0]).contains("快记"));
    EXPECT_TRUE(shownOf<TavikSymbol>(days[0], QStringLiteral("memoryFavoriteStar")).isEmpty());
    EXPECT_TRUE(visibleTexts(days[1]).contains("日记"));
    EXPECT_EQ(shownOf<TavikSymbol>(days[1], QStringLiteral("memoryFavoriteStar")).size(), 1);
    QTest::mouseClick(days[1], Qt::LeftButton, {}, QPoint(days[1]->width() - 100, days[1]->height() / 2));
    EXPECT_EQ(inspected, "day:2026-05-01");

    page->model().setScope(MemoryScope::favorites);
    rerender();
    EXPECT_EQ(shownOf<QAbstractButton>(view.reflectionSection(), QStringLiteral("memoryReflectionRow")).size(), 1);
    EXPECT_EQ(shownOf<QAbstractButton>(view.archiveSection(), QStringLiteral("memoryArchiveRow")).size(), 1);
    screenshot(QStringLiteral("memory-favorites-standard-light"));
}

TEST_F(MemoryPageTest, ALongListBuildsItsRowsAsTheyComeNear) {
    for (int i = 1; i <= 200; ++i) insertMemory(i, "记忆" + std::to_string(i));
    MemoryPage &view = show(TavikDensity::standard, ColorScheme::light, 1000, 800);
    ASSERT_TRUE(view.durableList());
    ASSERT_TRUE(ZurevEdaveTest::serveHandedOver());
    rerender();
    const int first = view.durableList()->builtRowCount();
    EXPECT_GT(first, 0);
    EXPECT_LT(first, 200);
    QScrollBar *bar = view.body()->scrollArea()->verticalScrollBar();
    bar->setValue(bar->maximum());
    ASSERT_TRUE(ZurevEdaveTest::serveHandedOver());
    EXPECT_LT(view.durableList()->builtRowCount(), 200) << "a jump to the end builds only what it reaches";
    bar->setValue(0);
    // The list makes a block a turn: each page waits until what is near is made.
    const auto madeWhatIsNear = [&view] {
        for (int made = -1; made != view.durableList()->builtRowCount();) {
            made = view.durableList()->builtRowCount();
            if (!ZurevEdaveTest::serveHandedOver()) return false;
        }
        return true;
    };
    for (int step = 0; step < 200 && bar->value() < bar->maximum(); ++step) {
        bar->setValue(bar->value() + bar->pageStep());
        ASSERT_TRUE(madeWhatIsNear());
    }
    EXPECT_EQ(view.durableList()->count(), 200);
    EXPECT_EQ(view.durableList()->builtRowCount(), 200);
}

TEST_F(MemoryPageTest, RowsMadeAfterTheLibraryChangedNeverReadTheListsItReplaced) {
    for (int i = 1; i <= 200; ++i) insertMemory(i, "记忆" + std::to_string(i));
    MemoryPage &view = show(TavikDensity::standard, ColorScheme::light, 1000, 800);
    ASSERT_TRUE(view.durableList());
    const int before = view.durableList()->builtRowCount();
    // A scroll asks for rows further down; before they are made, the library
    // publishes its memories again and the list it filtered is gone.
    QScrollBar *bar = view.body()->scrollArea()->verticalScrollBar();
    bar->setValue(bar->maximum() / 3);
    insertMemory(201, "新的记忆");
    library->refreshFacts();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    ASSERT_TRUE(view.durableList());
    EXPECT_EQ(view.durableList()->count(), 201);
    auto *count = view.findChild<TavikText *>(QStringLiteral("memoryDurableCount"));
    ASSERT_TRUE(count);
    EXPECT_EQ(count->text(), QStringLiteral("201 条"));
    EXPECT_GT(before, 0);
}

// A day written while the page is open changes the archive alone: the
// memories' rows stay the widgets they were; a new memory makes them again.
TEST_F(MemoryPageTest, ANewDayInTheArchiveLeavesTheMemoriesRowsAsTheyAre) {
    for (int i = 1; i <= 3; ++i) insertMemory(i, "记忆" + std::to_string(i));
    writeDay("2026-05-01", "去图书馆看书");
    MemoryPage &view = show();
    const QList<QWidget *> rows = shownOf<QWidget>(view.durableSection(), QStringLiteral("memoryDurableRow"));
    ASSERT_FALSE(rows.isEmpty());
    const QPointer<QWidget> firstRow = rows.front();
    const int durableRenders = view.model().filterCount(MemoryPresentation::Section::durable);

    const QList<QWidget *> before = view.archiveSection()->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
    writeDay("2026-05-02", "写下新的一天");
    settleLibrary();
    view.flushRendering();
    // The section's old widgets stay hidden until they go: never drawn over the new ones.
    for (QWidget *old : before)
        if (view.archiveSection()->findChildren<QWidget *>(Qt::FindDirectChildrenOnly).contains(old))
            EXPECT_FALSE(old->isVisible()) << old->metaObject()->className();
    rerender();
    EXPECT_EQ(shownOf<QAbstractButton>(view.archiveSection(), QStringLiteral("memoryArchiveRow")).size(), 2);
    EXPECT_EQ(view.model().filterCount(MemoryPresentation::Section::durable), durableRenders);
    ASSERT_FALSE(firstRow.isNull()) << "the memories' rows were made again";
    EXPECT_EQ(shownOf<QWidget>(view.durableSection(), QStringLiteral("memoryDurableRow")).front(), firstRow.data());

    insertMemory(4, "新的记忆");
    library->refreshFacts();
    settleLibrary();
    rerender();
    auto *count = view.findChild<TavikText *>(QStringLiteral("memoryDurableCount"));
    ASSERT_TRUE(count);
    EXPECT_EQ(count->text(), QStringLiteral("4 条"));
    EXPECT_TRUE(firstRow.isNull() || !firstRow->isVisibleTo(&view)) << "a new memory makes the rows again";
}

TEST_F(MemoryPageTest, ARenderLeavesNothingToLayOutForTheNextFrame) {
    for (int i = 1; i <= 30; ++i) insertMemory(i, "记忆" + std::to_string(i));
    writeDay("2024-05-01", "去了图书馆");
    MemoryPage &view = show(TavikDensity::standard, ColorScheme::light, 1000, 800);
    // Layout requests still waiting after a render would lay the page out
    // again over the next turns and paint it once more at each.
    struct Counter : QObject {
        int requests = 0;
        bool eventFilter(QObject *watched, QEvent *event) override {
            if (event->type() == QEvent::LayoutRequest) ++requests;
            return QObject::eventFilter(watched, event);
        }
    } counter;
    for (MemoryScope scope : {MemoryScope::archive, MemoryScope::all}) {
        view.model().setScope(scope);
        view.flushRendering();
        QCoreApplication::instance()->installEventFilter(&counter);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::instance()->removeEventFilter(&counter);
        EXPECT_EQ(counter.requests, 0) << label(scope);
    }
}

TEST_F(MemoryPageTest, TheReviewCardStartsAfreshAndKeepsItsLetterAsADraft) {
    MemoryPage &view = show();
    EXPECT_FALSE(view.reviewContent());
    button(&view, QStringLiteral("打开周期回顾"))->click();
    rerender();
    ASSERT_TRUE(view.reviewContent());
    EXPECT_TRUE(button(&view, QStringLiteral("收起周期回顾")));
    view.reviewContent()->model().setDayRange(30);
    screenshot(QStringLiteral("memory-review-card-standard-light"));
    button(&view, QStringLiteral("收起"))->click();
    rerender();
    EXPECT_FALSE(view.reviewContent());
    button(&view, QStringLiteral("打开周期回顾"))->click();
    rerender();
    ASSERT_TRUE(view.reviewContent());
    EXPECT_EQ(view.reviewContent()->model().dayRange(), 7) << "the card starts from its initial state";

    // A letter typed and the card closed at once is the month's draft.
    const std::string month = view.reviewContent()->model().activeLetter().month;
    view.reviewContent()->model().editLetterBody("写给五月的自己");
    button(&view, QStringLiteral("收起"))->click();
    rerender();
    EXPECT_EQ(store->letterDraft(month), std::optional<std::string>("写给五月的自己"));

    // And when the page goes away with the card open.
    button(&view, QStringLiteral("打开周期回顾"))->click();
    rerender();
    view.reviewContent()->model().editLetterBody("再写一句");
    host.reset();
    page = nullptr;
    EXPECT_EQ(store->letterDraft(month), std::optional<std::string>("再写一句"));
}

TEST_F(MemoryPageTest, TheScopeLeavesAnOpenCardAboveTheDurableSection) {
    MemoryPage &view = show();
    button(&view, QStringLiteral("打开周期回顾"))->click();
    rerender();
    page->model().setScope(MemoryScope::durable);
    rerender();
    ASSERT_TRUE(view.reviewCard());
    EXPECT_TRUE(view.reviewCard()->isVisibleTo(&view));
    EXPECT_FALSE(view.reflectionSection()->isVisibleTo(&view));
    EXPECT_LT(view.reviewCard()->mapTo(&view, QPoint()).y(), view.durableSection()->mapTo(&view, QPoint()).y());
}

TEST_F(MemoryPageTest, FindFocusesTheSearchFieldOnlyOnThisPage) {
    MemoryPage &view = show();
    view.body()->setFocus();
    QTest::keySequence(view.body(), QKeySequence::Find);
    EXPECT_TRUE(view.searchField()->lineEdit()->hasFocus());
    QLineEdit outside(host.get());
    outside.show();
    outside.setFocus();
    QTest::keySequence(&outside, QKeySequence::Find);
    EXPECT_TRUE(outside.hasFocus());
}

TEST_F(MemoryPageTest, TypingAppliesTheSearchOnceAfterThePause) {
    writeDay("2026-05-01", "去 library 看书");
    writeDay("2026-05-02", "在家休息");
    MemoryPage &view = show();
    const int filtered = view.model().filterCount();
    QTest::keyClicks(view.searchField()->lineEdit(), QStringLiteral("libr"));
    rerender();
    EXPECT_EQ(view.model().filterCount(), filtered) << "keystrokes filter nothing";
    EXPECT_EQ(shownOf<QAbstractButton>(view.archiveSection(), QStringLiteral("memoryArchiveRow")).size(), 2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view.model().hasPendingQuery(); }, 5'000));
    rerender();
    EXPECT_EQ(view.model().filterCount(), filtered + 1);
    EXPECT_EQ(shownOf<QAbstractButton>(view.archiveSection(), QStringLiteral("memoryArchiveRow")).size(), 1);
    EXPECT_EQ(memoryDefaults->text(MemoryPageModel::queryKey), "libr");

    // The library's answer to a note comes in a turn of its own and filters
    // once; several changes in one turn filter once too.
    ASSERT_TRUE(store->addQuickCapture("library 的快记", std::nullopt, reviewDay("2026-05-03", 9)));
    settleLibrary();
    rerender();
    EXPECT_EQ(view.model().filterCount(), filtered + 2);
    page->model().setScope(MemoryScope::favorites);
    page->model().setScope(MemoryScope::archive);
    rerender();
    EXPECT_EQ(view.model().filterCount(), filtered + 3);
}

// Long titles, bodies and previews beside the one-line values: the kind,
// the confidence, the source count, a letter's month, a day's date and
// whether it holds writing keep their width; the free text gives way. The
// review card, at 30 days, reads whole too.
TEST_F(MemoryPageTest, ValuesKeepTheirWidthBesideLongText) {
    const std::string longText = "一段很长很长的文字，" + std::string(40, 'x') + "，写满了一整行还要再多一些，直到放不下为止。";
    Memory made = memory(1, "一个标题相当长的长期主题，长到这一行放不下它的全部文字" + longText, clock.addingSeconds(-60));
    made.body = longText + longText;
    ASSERT_TRUE(facts->insertMemory(made));
    MonthlyLetter letter;
    letter.month = "2026-04";
    letter.title = "2026-04 的沃岚信，" + longText;
    letter.body = longText + longText;
    letter.evidence = "依据 12 条本机记录";
    letter.createdAt = letter.updatedAt = clock;
    store->saveMonthlyLetter(letter);
    writeDay("2026-05-01", longText + longText);
    ASSERT_TRUE(store->addQuickCapture(longText, std::nullopt, reviewDay("2026-05-03", 9)));
    ZurevEdaveTest::expectWholeInEveryLook(
        [&](const ZurevEdaveTest::FitLook &look) -> QWidget * {
            show(look.density, look.scheme, look.width, 1600);
            page->model().setScope(MemoryScope::all);
            page->model().setShowsReview(true);
            rerender();
            ReviewContentView *review = page->reviewContent();
            if (review == nullptr) return nullptr;
            review->rangePicker()->segments().at(1)->click();
            rerender();
            return page;
        },
        [&](const ZurevEdaveTest::FitLook &look) {
            QStringList values;
            for (TavikText *text : page->findChildren<TavikText *>())
                if (text->isVisibleTo(page) && text->isNeverElided()) values << text->text();
            for (const char *value : {"习惯", "置信度 70", "2026-04", "日记", "快记"})
                EXPECT_TRUE(values.contains(QString::fromUtf8(value)))
                    << value << " " << values.join("|").toStdString();
            screenshot(QStringLiteral("memory-fit-") + look.name());
        });
}

TEST_F(MemoryPageTest, Screenshots) {
    for (int i = 1; i <= 3; ++i) insertMemory(i, "长期主题 " + std::to_string(i));
    saveLetter("2026-04", true);
    saveLetter("2026-03", false);
    writeDay("2026-05-01", "去图书馆看书，读完了一本关于城市的书。");
    writeDay("2026-05-02", "在家休息，整理了房间。");
    ASSERT_TRUE(store->addQuickCapture("只有快记的一天", std::nullopt, reviewDay("2026-05-03", 9)));
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        for (const TavikDensity density : {TavikDensity::standard, TavikDensity::compact}) {
            const QString suffix = QStringLiteral("%1-%2")
                                       .arg(density == TavikDensity::standard ? "standard" : "compact")
                                       .arg(scheme == ColorScheme::light ? "light" : "dark");
            show(density, scheme, 1100, 1300);
            for (MemoryScope scope : allMemoryScopes) {
                page->model().setScope(scope);
                screenshot(QStringLiteral("memory-") + QString::fromUtf8(toString(scope).data()) + "-" + suffix);
            }
            page->model().setScope(MemoryScope::all);
            page->model().setShowsReview(true);
            screenshot(QStringLiteral("memory-card-") + suffix);
        }
    }
}

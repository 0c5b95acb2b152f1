// The health page: its figures and source rows from real diary entries, the
// mood score editor's draft, and the page offscreen over real stores (the
// mood save keeps the day's own text and draft), with screenshots.

#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QSlider>
#include <QStyleOptionSlider>
#include <QTest>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>

#include "support/Motion.h"
#include "HealthStoresFixture.h"
#include "support/TextFit.h"
#include "app/Design/DesignSystem.h"
#include "app/Design/ShellComponents.h"
#include "app/Diary/ZazarStore.h"
#include "app/Ingestion/LocationSourceStore.h"
#include "app/Shell/ReplicationHooks.h"
#include "app/Presentation/SourceHealthPanel.h"
#include "app/Views/Health/HealthPage.h"
#include "app/Views/Health/HealthViews.h"
#include "platform/Files.h"
#include "app/Views/PageHostSupport.h"

using namespace ZurevEdaveMac;
using namespace ZurevEdaveTest::Today;
using ZurevEdavePlatform::Date;

namespace {

ZazarEntry placeholder() {
    ZazarEntry entry;
    entry.pageID = "local-2026-03-10";
    entry.date = "2026-03-10";
    return entry;
}

ZazarEntry withHealth(IOSHealthSummary health, std::optional<double> mood = std::nullopt) {
    ZazarEntry entry = placeholder();
    entry.health = health;
    if (mood) {
        entry.metrics = DayMetrics{};
        entry.metrics->mood = mood;
    }
    return entry;
}

QStringList values(const std::vector<HealthMetric> &metrics) {
    QStringList result;
    for (const HealthMetric &metric : metrics) result << metric.value;
    return result;
}

QStringList rowTexts(const std::vector<HealthEvidenceRow> &rows) {
    QStringList result;
    for (const HealthEvidenceRow &row : rows) result << row.value + QStringLiteral(" | ") + row.source;
    return result;
}

TEST(HealthFiguresTest, AbsentMeasurementsReadAsAbsentAndPresentOnesAsMeasured) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    IOSHealthSummary minutesOnly;
    minutesOnly.sleepMinutes = 450;
    minutesOnly.activeEnergyKcal = 99.9;
    minutesOnly.steps = 12034;
    IOSHealthSummary zeroSleep;
    zeroSleep.sleepHours = 0;
    IOSHealthSummary notFinite;
    notFinite.sleepHours = nan;
    notFinite.activeEnergyKcal = inf;
    struct Case {
        const char *name;
        ZazarEntry entry;
        QStringList cells;
        QStringList rows;
    };
    const Case cases[] = {
        {"placeholder day", placeholder(),
         {"未知", "未知", "未知", "未知"},
         {"未知 | 未同步", "未知 | 未同步", "未知 | 未同步", "未知 | 未记录"}},
        {"empty summary", withHealth({}),
         {"未知", "未知", "未知", "未知"},
         {"未知 | 未同步", "未知 | 未同步", "未知 | 未同步", "未知 | 未记录"}},
        {"minutes, energy, steps, mood 72.5", withHealth(minutesOnly, 72.5),
         {"7.5h", "12034", "99 kcal", "73"},
         {"7.5 小时 | iOS Health", "12034 | iOS Health", "99 kcal | iOS Health", "73 / 100 | 日记记录"}},
        {"a present zero, mood 72.4", withHealth(zeroSleep, 72.4),
         {"0.0h", "未知", "未知", "72"},
         {"0.0 小时 | iOS Health", "未知 | 未同步", "未知 | 未同步", "72 / 100 | 日记记录"}},
        // Values that are not numbers count as absent, never as zero.
        {"not finite", withHealth(notFinite, nan),
         {"未知", "未知", "未知", "未知"},
         {"未知 | 未同步", "未知 | 未同步", "未知 | 未同步", "未知 | 未记录"}},
        {"infinite mood", withHealth({}, inf),
         {"未知", "未知", "未知", "未知"},
         {"未知 | 未同步", "未知 | 未同步", "未知 | 未同步", "未知 | 未记录"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(values(HealthFigures::metrics(c.entry)), c.cells);
        EXPECT_EQ(rowTexts(HealthFigures::evidence(c.entry)), c.rows);
    }
    // Muted values are exactly those without a source.
    const auto rows = HealthFigures::evidence(withHealth(minutesOnly));
    EXPECT_FALSE(rows[0].muted);
    EXPECT_TRUE(rows[3].muted);
}

TEST(HealthFiguresTest, SourceRowsTakeTheFirstRuleThatMatches) {
    const Date now = at(12);
    HealthSourceInputs base;
    base.now = now;
    base.ingestionStatus = "正在读取";
    base.locationState = SourceHealthState::collecting;
    base.locationDetail = "等待位置权限或定位结果";
    struct Case {
        const char *name;
        std::function<void(HealthSourceInputs &)> change;
        SourceHealthState state;
        QString detail;
    };
    const Case cases[] = {
        {"never captured", [](HealthSourceInputs &) {}, SourceHealthState::missing, "尚未完成一次采集"},
        {"an empty error is no error", [](HealthSourceInputs &in) { in.ingestionError = ""; },
         SourceHealthState::missing, "尚未完成一次采集"},
        {"an error beats a running capture",
         [](HealthSourceInputs &in) {
             in.ingestionError = "读取失败";
             in.ingestionRunning = true;
         },
         SourceHealthState::error, "读取失败"},
        {"running while switched off",
         [](HealthSourceInputs &in) {
             in.ingestionRunning = true;
             in.ingestionEnabled = false;
         },
         SourceHealthState::collecting, "正在读取"},
        {"captured yesterday", [now](HealthSourceInputs &in) { in.lastIngestedAt = now.addingSeconds(-86400); },
         SourceHealthState::healthy, "最近采集 昨天"},
        {"switched off", [](HealthSourceInputs &in) { in.ingestionEnabled = false; }, SourceHealthState::paused,
         "自动采集已暂停"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HealthSourceInputs in = base;
        c.change(in);
        const auto items = HealthFigures::sources(placeholder(), in);
        ASSERT_EQ(items.size(), 4u);
        EXPECT_EQ(items[0].state, c.state);
        EXPECT_EQ(items[0].detail, c.detail);
    }
    HealthSourceInputs in = base;
    in.sessionCount = 3000;
    // A summary with no measurement in it is no health data.
    auto items = HealthFigures::sources(withHealth({}), in);
    EXPECT_EQ(items[1].detail, "记录已暂停");
    EXPECT_EQ(items[2].state, SourceHealthState::missing);
    EXPECT_EQ(items[2].detail, "今天没有健康数据");
    IOSHealthSummary slept;
    slept.sleepMinutes = 450;
    items = HealthFigures::sources(withHealth(slept), in);
    EXPECT_EQ(items[2].state, SourceHealthState::healthy);
    EXPECT_EQ(items[2].detail, "睡眠、步数或运动数据可用");
    EXPECT_EQ(items[3].detail, "等待位置权限或定位结果");
    in.isTracking = true;
    items = HealthFigures::sources(placeholder(), in);
    EXPECT_EQ(items[1].detail, "已保存 3000 段实时片段");
    EXPECT_EQ(items[2].detail, "今天没有健康数据");
    EXPECT_EQ(items[2].state, SourceHealthState::missing);
}

// The health page and the sources page tell the last capture in the same
// words: the user's locale, not a fixed one.
TEST(HealthFiguresTest, TheLastCaptureReadsInTheUsersLocaleAsOnTheSourcesPage) {
    pinTimeZone();
    const Date now = at(12);
    std::vector<std::pair<const char *, std::optional<std::string>>> saved;
    for (const char *name : {"LC_ALL", "LC_TIME", "LANG"}) {
        const char *value = std::getenv(name);
        saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
        ::unsetenv(name);
    }
    ::setenv("LANG", "en_US.UTF-8", 1);
    HealthSourceInputs in;
    in.now = now;
    in.lastIngestedAt = now.addingSeconds(-86400);
    const auto items = HealthFigures::sources(placeholder(), in);
    for (const auto &[name, value] : saved) {
        if (value) ::setenv(name, value->c_str(), 1); else ::unsetenv(name);
    }
    EXPECT_EQ(items[0].detail, "最近采集 yesterday");
    EXPECT_EQ(items[0].detail, QStringLiteral("最近采集 ") + relativeTimeText(*in.lastIngestedAt, now, "en_US"));
}

TEST(HealthFiguresTest, RelativeTextsAreTheLongNamedForms) {
    pinTimeZone();
    const Date now = at(12);
    EXPECT_EQ(HealthFigures::relativeText(at(6, 0, "2026-03-09"), now), "昨天");
    EXPECT_EQ(HealthFigures::relativeText(now.addingSeconds(-3 * 3600), now), "3小时前");
    EXPECT_EQ(HealthFigures::relativeText(at(8, 0, "2026-03-08"), now), "前天");
}

TEST(MoodScoreDraftTest, ASavableScoreNeedsTheUsersTouchAndADifferentValue) {
    MoodScoreDraft draft = MoodScoreDraft::synchronised(std::nullopt);
    EXPECT_FALSE(draft.showsSlider());
    draft.record();
    EXPECT_TRUE(draft.choosing());
    EXPECT_EQ(draft.sliderPosition(), 50);
    EXPECT_FALSE(draft.canSave());
    draft.press();
    EXPECT_TRUE(draft.canSave());
    EXPECT_EQ(*draft.value, 50);

    MoodScoreDraft scored = MoodScoreDraft::synchronised(73);
    scored.press();
    EXPECT_TRUE(scored.isEditing);
    EXPECT_FALSE(scored.canSave());  // 73 is the stored 73
    for (auto [written, expected] : {std::pair{100.4, 100}, {49.5, 50}, {-3.0, 0}, {72.6, 73}}) {
        MoodScoreDraft d = MoodScoreDraft::synchronised(73);
        ASSERT_TRUE(d.write(written));
        EXPECT_EQ(*d.value, expected) << written;
    }
    EXPECT_FALSE(scored.write(std::numeric_limits<double>::quiet_NaN()));
    scored.cancel();
    EXPECT_EQ(scored, MoodScoreDraft::synchronised(73));
}

class HealthPageTest : public HealthStoresFixture {
protected:
    void TearDown() override {
        page = nullptr;
        host.reset();
        QTest::qWait(5);
        HealthStoresFixture::TearDown();
    }

    HealthPage &show(TavikDensity density = TavikDensity::standard, ColorScheme scheme = ColorScheme::light) {
        host.reset();
        host = std::make_unique<TavikView>();
        TavikAppEnvironment::apply(host.get(), density, false, TavikPalette::seafoam, scheme);
        HealthPage::Stores stores;
        stores.store = store.get();
        stores.activity = activity.get();
        stores.location = location.get();
        stores.clock = [this] { return clock; };
        page = new HealthPage(stores, clock, [this] { ++sourcesOpened; }, host.get());
        return ZurevEdaveTest::showPage(*host, *page, 1000, 1500);
    }
    void rerender() { ZurevEdaveTest::rerenderPage(*page); }
    void pressHandle() {
        QSlider *slider = page->moodEditor()->slider();
        QStyleOptionSlider option;
        option.initFrom(slider);
        option.orientation = slider->orientation();
        option.minimum = slider->minimum();
        option.maximum = slider->maximum();
        option.sliderPosition = slider->sliderPosition();
        option.sliderValue = slider->value();
        const QRect handle =
            slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider);
        QTest::mousePress(slider, Qt::LeftButton, Qt::NoModifier, handle.center());
        QTest::mouseRelease(slider, Qt::LeftButton, Qt::NoModifier, handle.center());
    }
    void openWithLocation() {
        openStores();
        LocationSourceStore::Environment environment;
        environment.v2Store = facts.get();
        location = std::make_unique<LocationSourceStore>(std::move(environment));
    }

    std::unique_ptr<LocationSourceStore> location;
    std::unique_ptr<TavikView> host;
    HealthPage *page = nullptr;
    int sourcesOpened = 0;
};

TEST_F(HealthPageTest, APlaceholderDayReadsUnknownEverywhere) {
    openWithLocation();
    show();
    int unknownCells = 0;
    for (TavikStat *stat : page->metricRow()->findChildren<TavikStat *>())
        if (stat->isVisibleTo(page) && stat->valueText()->text() == "未知") ++unknownCells;
    EXPECT_EQ(unknownCells, 4);
    EXPECT_EQ(page->header()->contextText()->text(), "3月10日");
    QStringList sources;
    for (TavikValueRow *row : page->evidenceRows()->findChildren<TavikValueRow *>())
        if (row->isVisibleTo(page)) sources << row->detailText()->text();
    EXPECT_EQ(sources, QStringList({"未同步", "未同步", "未同步", "未记录"}));
    EXPECT_EQ(page->moodEditor()->titleText()->text(), "还没有心情评分");
    // Both buttons open the sources page.
    QTest::mouseClick(page->openSourcesButton(), Qt::LeftButton);
    QTest::mouseClick(page->sourcePanel()->manageButton(), Qt::LeftButton);
    EXPECT_EQ(sourcesOpened, 2);
}

// Choosing, then a press on the knob without moving it, saves 50; the day's
// own text and its draft stay.
TEST_F(HealthPageTest, APressWithoutMovingSavesTheSuggestedScoreAndKeepsTheDaysWriting) {
    openStores();
    store->saveWriting(store->entry(clock), "今天写下的话", std::nullopt);
    JournalDraftRecord draft;
    draft.text = "还在写的草稿";
    draft.updatedAt = clock;
    store->saveJournalDraft(draft, "2026-03-10");
    show();
    MoodScoreEditor *editor = page->moodEditor();
    QTest::mouseClick(editor->recordButton(), Qt::LeftButton);
    EXPECT_EQ(editor->titleText()->text(), "选择心情评分");
    EXPECT_TRUE(editor->hintText()->isVisibleTo(page));
    EXPECT_FALSE(editor->saveButton()->isEnabled());
    pressHandle();
    EXPECT_TRUE(editor->saveButton()->isEnabled());
    EXPECT_EQ(editor->titleText()->text(), "主观评分 · 50 / 100");
    QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
    rerender();
    EXPECT_EQ(storedMood(), 50);
    EXPECT_EQ(store->overview(store->entry(clock)), "今天写下的话");
    ASSERT_TRUE(store->journalDrafts().contains("2026-03-10"));
    EXPECT_EQ(store->journalDrafts().at("2026-03-10").text, "还在写的草稿");
    EXPECT_FALSE(page->moodDraft().isEditing);
    EXPECT_FALSE(editor->saveButton()->isVisibleTo(page));
}

// A value the page sets on the slider is never the user's choice: a scored
// day opens scored, and a score arriving from elsewhere moves the slider
// without opening an edit.
TEST_F(HealthPageTest, AScoreSetByThePageIsNeverASelection) {
    openStores();
    installReplicationHooks(*store, *facts);
    captureHealth();
    show();
    EXPECT_EQ(page->moodDraft(), MoodScoreDraft::synchronised(68));
    EXPECT_EQ(page->moodEditor()->slider()->value(), 68);
    EXPECT_FALSE(page->moodEditor()->cancelButton()->isVisibleTo(page));
    store->saveMood(store->entry(clock), 40);
    rerender();
    EXPECT_EQ(page->moodDraft(), MoodScoreDraft::synchronised(40));
    EXPECT_EQ(page->moodEditor()->slider()->value(), 40);
    // The keyboard is the user's: an arrow selects.
    page->moodEditor()->slider()->setFocus();
    QTest::keyClick(page->moodEditor()->slider(), Qt::Key_Right);
    EXPECT_TRUE(page->moodDraft().hasExplicitSelection);
    EXPECT_EQ(*page->moodDraft().value, 41);
    // While editing, an arriving score leaves the edit and its base alone.
    store->saveMood(store->entry(clock), 90);
    rerender();
    EXPECT_EQ(*page->moodDraft().value, 41);
    EXPECT_EQ(*page->moodDraft().persistedValue, 40);
}

TEST_F(HealthPageTest, EscapeCancelsAnEditAndIsLeftToTheWindowOtherwise) {
    openStores();
    show();
    QKeyEvent idle(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(page, &idle);
    EXPECT_FALSE(idle.isAccepted());
    QTest::mouseClick(page->moodEditor()->recordButton(), Qt::LeftButton);
    ASSERT_TRUE(page->moodDraft().isEditing);
    QKeyEvent editing(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(page, &editing);
    EXPECT_TRUE(editing.isAccepted());
    EXPECT_EQ(page->moodDraft(), MoodScoreDraft::synchronised(std::nullopt));
    EXPECT_EQ(page->moodEditor()->titleText()->text(), "还没有心情评分");
}

TEST_F(HealthPageTest, AFailedSaveShowsWhyAndKeepsTheEditOpen) {
    ZurevEdavePlatform::Files::atomicWrite(root / "support" / "journal.state",
                                           ZurevEdavePlatform::bytesOf("not sealed at all"));
    openStores();
    ASSERT_TRUE(store->localStateReadFailed());
    show();
    QTest::mouseClick(page->moodEditor()->recordButton(), Qt::LeftButton);
    pressHandle();
    QTest::mouseClick(page->moodEditor()->saveButton(), Qt::LeftButton);
    EXPECT_EQ(page->moodEditor()->errorText()->text(), "评分保存失败：本地日记尚未成功读取，暂时不能保存。");
    EXPECT_TRUE(page->moodEditor()->errorText()->isVisibleTo(page));
    EXPECT_TRUE(page->moodDraft().isEditing);
    EXPECT_TRUE(page->moodEditor()->saveButton()->isEnabled());
    // The next slider write clears it.
    page->moodEditor()->slider()->setValue(60);
    EXPECT_FALSE(page->moodError().has_value());
}

TEST_F(HealthPageTest, ChangingTheDayDiscardsTheEditAndItsError) {
    openStores();
    show();
    QTest::mouseClick(page->moodEditor()->recordButton(), Qt::LeftButton);
    pressHandle();
    page->setSelectedDate(at(12, 0, "2026-03-09"));
    rerender();
    EXPECT_EQ(page->moodDraft(), MoodScoreDraft::synchronised(std::nullopt));
    EXPECT_EQ(page->header()->contextText()->text(), "3月9日");
}

// Every text that names a value reads whole in every look, at the
// narrowest width the window leaves the page and at a wide one.
TEST_F(HealthPageTest, ValuesReadWholeInEveryLook) {
    openWithLocation();
    captureHealth();
    ZurevEdaveTest::expectPageWholeInEveryLook(
        QStringLiteral("health"), 1700,
        [&](const ZurevEdaveTest::FitLook &look) {
            show(look.density, look.scheme);
            return ZurevEdaveTest::ShownPage{host.get(), page};
        },
        [&] { rerender(); });
}

TEST_F(HealthPageTest, Screenshots) {
    openWithLocation();
    for (const char *state : {"empty", "filled", "error"}) {
        if (std::string(state) == "filled") captureHealth();
        for (TavikDensity density : {TavikDensity::standard, TavikDensity::compact})
            for (ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
                show(density, scheme);
                if (std::string(state) == "error") {
                    QTest::mouseClick(page->moodEditor()->recordButton(), Qt::LeftButton);
                    pressHandle();
                    page->moodEditor()->show(page->moodDraft(),
                                             QStringLiteral("评分保存失败：本地日记尚未成功读取，暂时不能保存。"));
                }
                rerender();
                ASSERT_TRUE(ZurevEdaveTest::settleMotion(*host));
                const QString name = QStringLiteral("health-%1-%2-%3")
                                         .arg(state)
                                         .arg(density == TavikDensity::standard ? "standard" : "compact")
                                         .arg(scheme == ColorScheme::light ? "light" : "dark");
                EXPECT_TRUE(host->grab().toImage().save(screenshotPath(name)));
            }
    }
}

}  // namespace

// The review page as widgets offscreen over real stores: what a person reads
// in each section, the range picker, the letter editor, the AI section's
// states, copying and exporting, and screenshots in both densities and
// appearances.

#include <gtest/gtest.h>

#include <algorithm>

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTest>

#include "support/EventLoop.h"
#include "support/Motion.h"
#include "ReviewStoresFixture.h"
#include "support/MainLoopProbe.h"
#include "support/TextFit.h"
#include "app/Capture/ActivityClassifier.h"
#include "app/Capture/ActivityDayFiles.h"
#include "app/Capture/ActivityV2Projection.h"
#include "app/Design/DesignSystem.h"
#include "app/Design/Panels.h"
#include "app/Design/SharedUI.h"
#include "app/Design/ShellComponents.h"
#include "app/Presentation/ReviewContentView.h"
#include "app/Views/Review/ReviewPage.h"
#include "app/Presentation/ReviewViews.h"
#include "platform/Files.h"

using namespace ZurevEdaveMac;
using namespace ZurevEdaveTest::Review;
using ZurevEdavePlatform::Date;
namespace fs = std::filesystem;

namespace {

template <typename T>
T *shown(QWidget *root, const QString &name) {
    for (T *view : root->findChildren<T *>(name))
        if (view->isVisibleTo(root)) return view;
    return nullptr;
}

class ReviewPageTest : public ReviewStoresFixture {
protected:
    void SetUp() override {
        ReviewStoresFixture::SetUp();
        openStores();
    }
    void TearDown() override {
        page = nullptr;
        host.reset();
        QTest::qWait(5);
    }

    ReviewContentView &show(TavikDensity density = TavikDensity::standard, ColorScheme scheme = ColorScheme::light,
                            int width = 1100, int height = 2000) {
        host.reset();
        host = std::make_unique<TavikView>();
        TavikAppEnvironment::apply(host.get(), density, false, TavikPalette::seafoam, scheme);
        page = new ReviewPage(
            reviewStores(), clock,
            [this](const QString &title, const std::vector<AskEvidence> &items) {
                revealedTitle = title;
                revealed = items;
            },
            host.get());
        host->resize(width, height);
        page->setGeometry(0, 0, width, height);
        host->show();
        rerender();
        return *page->content();
    }

    void rerender() {
        settle(page->content()->model());
        page->content()->flushRendering();
        QCoreApplication::processEvents();
    }

    void screenshot(const QString &name) {
        rerender();
        ASSERT_TRUE(ZurevEdaveTest::settleMotion(*host));
        EXPECT_TRUE(host->grab().toImage().save(screenshotPath(name)));
    }

    // Five days of writing and scores, sessions on four days, two notes.
    void recordWeek() {
        for (int day = 4; day <= 8; ++day) {
            const std::string key = "2026-05-0" + std::to_string(day);
            ZazarEntry entry;
            entry.pageID = "local-" + key;
            entry.date = key;
            store->saveWriting(entry, "写了一点今天的事。", 60 + day * 2);
        }
        std::vector<ActivitySession> sessions;
        const char *categories[] = {"工作", "学习", "沟通", "娱乐", "系统", "未记录", "其他"};
        for (int day = 3; day <= 9; day += 2)
            for (int i = 0; i < 7; ++i)
                sessions.push_back(session(static_cast<std::uint64_t>(day * 10 + i), "App" + std::to_string(i),
                                           categories[i], reviewDay("2026-05-0" + std::to_string(day), 8 + i),
                                           600.0 * (8 - i)));
        activity->restoreBackup(sessions);
        ASSERT_TRUE(store->addQuickCapture("买菜", std::nullopt, reviewDay("2026-05-05", 9)));
        ASSERT_TRUE(store->addQuickCapture("读书", std::nullopt, reviewDay("2026-05-06", 9)));
    }

    std::unique_ptr<TavikView> host;
    ReviewPage *page = nullptr;
    QString revealedTitle;
    std::vector<AskEvidence> revealed;
};

}  // namespace

TEST_F(ReviewPageTest, APeriodWithoutRecordsShowsItsEmptyTexts) {
    ReviewContentView &view = show();
    const QStringList texts = visibleTexts(&view);
    EXPECT_TRUE(texts.contains("回顾"));
    EXPECT_TRUE(texts.contains("0 天"));
    EXPECT_TRUE(texts.contains("7 天内"));
    EXPECT_TRUE(texts.contains("—"));
    EXPECT_TRUE(texts.contains("暂无评分"));
    EXPECT_TRUE(texts.contains("这段时间还没有足够的活动分类。"));
    EXPECT_FALSE(shown<QWidget>(&view, "reviewSwitchNote"));
    EXPECT_EQ(view.letterTitle()->text(), "2026-05 · 写给自己的沃岚信");
    EXPECT_EQ(view.letterEditor()->field()->toPlainText(), "");
    EXPECT_TRUE(texts.contains("连接 AI 后，可以生成带依据的周期观察"));
    EXPECT_FALSE(view.runButton()->isEnabled());
    EXPECT_TRUE(texts.contains("这份回顾只使用本机已有数据，不会自动请求 AI。"));

    // Seven days of bars, each an 8-point grey bar without a score.
    const QList<ReviewRhythmColumn *> columns = view.findChildren<ReviewRhythmColumn *>();
    int visible = 0;
    for (ReviewRhythmColumn *column : columns) {
        if (!column->isVisibleTo(&view)) continue;
        ++visible;
        EXPECT_EQ(column->moodText(), "—");
        EXPECT_EQ(column->barHeight(), 8);
        EXPECT_TRUE(column->accessibleName().endsWith("，状态评分 未知")) << column->accessibleName().toStdString();
    }
    EXPECT_EQ(visible, 7);
}

TEST_F(ReviewPageTest, AFilledWeekAndTheSwitchToThirtyDaysKeepTheLetter) {
    recordWeek();
    ReviewContentView &view = show();
    QStringList texts = visibleTexts(&view);
    EXPECT_TRUE(texts.contains("5 天")) << texts.join("|").toStdString();
    EXPECT_TRUE(texts.contains("2 条"));
    EXPECT_TRUE(texts.contains("5 天评分"));
    // At most six rows; "系统" and "未记录" grey.
    int rows = 0;
    for (ReviewCategoryBar *bar : view.findChildren<ReviewCategoryBar *>()) {
        if (!bar->isVisibleTo(&view)) continue;
        ++rows;
        const QString name = bar->parentWidget()->objectName();
        EXPECT_EQ(bar->isNeutral(), name == "category:系统" || name == "category:未记录") << name.toStdString();
    }
    EXPECT_EQ(rows, static_cast<int>(std::min<std::size_t>(6, view.model().review().categories.size())));
    EXPECT_GE(rows, 1);

    QTest::mouseClick(view.letterEditor()->field()->viewport(), Qt::LeftButton);
    view.letterEditor()->field()->insertPlainText(QStringLiteral("给五月的自己"));
    const QString typed = view.letterEditor()->field()->toPlainText();
    ASSERT_TRUE(typed.contains("给五月的自己"));
    view.rangePicker()->segments().at(1)->click();
    rerender();
    texts = visibleTexts(&view);
    EXPECT_TRUE(texts.contains("30 天内"));
    QStringList labels;
    for (ReviewRhythmColumn *column : view.findChildren<ReviewRhythmColumn *>())
        if (column->isVisibleTo(&view) && !column->dateLabel().isEmpty()) labels << column->dateLabel();
    EXPECT_EQ(labels, QStringList({"04.10", "04.17", "04.24", "05.01", "05.08", "05.09"}));
    EXPECT_EQ(view.letterEditor()->field()->toPlainText(), typed);
    EXPECT_EQ(view.model().editingLetter()->body, typed.toStdString());
}

// At 30 days the dates under the bars read as whole days: each label is
// drawn whole inside the row, centred on its day where it can be, and
// labels that would touch are left out (the last day's stays). The page is
// never wider than 920, where a day's column is narrower than its label, so
// the two last days cannot both keep theirs; a row with room keeps all six.
TEST_F(ReviewPageTest, ThirtyDayDatesAreWholeAndNeverTouch) {
    const QStringList all({"04.10", "04.17", "04.24", "05.01", "05.08", "05.09"});
    const QFontMetricsF fm(tavikFont({11, QFont::Normal, FontDesign::monospaced}));
    const auto expectWholeAndApart = [&](const ReviewRhythmDates &dates, const QString &where) {
        const auto placed = dates.placedLabels();
        ASSERT_GE(placed.size(), 2u) << where.toStdString();
        EXPECT_EQ(placed.front().text, "04.10");
        EXPECT_EQ(placed.back().text, "05.09");
        for (std::size_t i = 0; i < placed.size(); ++i) {
            SCOPED_TRACE(placed[i].text.toStdString() + " at " + where.toStdString());
            EXPECT_TRUE(all.contains(placed[i].text));
            EXPECT_GE(placed[i].rect.width(), fm.horizontalAdvance(placed[i].text));
            EXPECT_GE(placed[i].rect.left(), 0);
            EXPECT_LE(placed[i].rect.right(), dates.width());
            if (i > 0) {
                EXPECT_GT(placed[i].rect.left(), placed[i - 1].rect.right());
            }
        }
        // What is drawn: ink at both ends of the first and last labels.
        const QImage image = const_cast<ReviewRhythmDates &>(dates).grab().toImage();
        const double ratio = image.devicePixelRatio();
        const QColor ground = image.pixelColor(0, 0);
        for (const auto *label : {&placed.front(), &placed.back()}) {
            const auto inked = [&](double from, double to) {
                for (int x = int(from * ratio); x < int(to * ratio); ++x)
                    for (int y = 0; y < image.height(); ++y)
                        if (image.pixelColor(x, y) != ground) return true;
                return false;
            };
            const QRectF r = label->rect;
            EXPECT_TRUE(inked(r.left(), r.left() + r.width() / 4)) << label->text.toStdString();
            EXPECT_TRUE(inked(r.right() - r.width() / 4, r.right())) << label->text.toStdString();
        }
    };
    const auto texts = [](const ReviewRhythmDates &dates) {
        QStringList out;
        for (const auto &label : dates.placedLabels()) out << label.text;
        return out;
    };

    recordWeek();
    for (int width : {ZurevEdaveTest::narrowestPageWidth, ZurevEdaveTest::widePageWidth, 2600}) {
        ReviewContentView &view = show(TavikDensity::standard, ColorScheme::light, width);
        view.rangePicker()->segments().at(1)->click();
        rerender();
        auto *dates = shown<ReviewRhythmDates>(&view, "reviewRhythmDates");
        ASSERT_TRUE(dates);
        expectWholeAndApart(*dates, QString::number(width));
        QStringList kept = all;
        kept.removeAll("05.08");
        EXPECT_EQ(texts(*dates), kept) << width;
    }

    // The same days in a row with room for every label.
    TavikView row;
    TavikAppEnvironment::apply(&row, TavikDensity::standard, false, TavikPalette::seafoam, ColorScheme::light);
    auto *bars = new QWidget(&row);
    auto *layout = new QHBoxLayout(bars);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    for (int i = 0; i < 30; ++i) {
        const QString label = all.value(i % 7 == 0 ? i / 7 : (i == 29 ? 5 : -1));
        layout->addWidget(new ReviewRhythmColumn(QStringLiteral("—"), false, 0, 1, label, bars));
    }
    auto *dates = new ReviewRhythmDates(bars, &row);
    bars->setGeometry(0, 0, 1500, 80);
    dates->setGeometry(0, 80, 1500, dates->sizeHint().height());
    row.resize(1500, 100);
    row.show();
    QCoreApplication::processEvents();
    expectWholeAndApart(*dates, QStringLiteral("row"));
    EXPECT_EQ(texts(*dates), all);
}

// At the narrowest width a 30-day column is narrower than a three-digit
// score: the score is still painted whole, spilling into the gaps beside its
// bar. The ink drawn over the column reaches as far out as the ink of the
// same text drawn alone.
TEST_F(ReviewPageTest, AFullScoreReadsWholeOverANarrowColumn) {
    recordWeek();
    ZazarEntry entry;
    entry.pageID = "local-2026-05-06";
    entry.date = "2026-05-06";
    store->saveWriting(entry, "满分的一天。", 100);
    ReviewContentView &view = show(TavikDensity::standard, ColorScheme::light, ZurevEdaveTest::narrowestPageWidth);
    view.rangePicker()->segments().at(1)->click();
    rerender();
    auto *column = shown<ReviewRhythmColumn>(&view, "rhythm:2026-05-06");
    ASSERT_TRUE(column);
    ASSERT_EQ(column->moodText(), "100");
    QWidget *chart = column->parentWidget()->parentWidget();
    const QFont font = tavikFont({12, QFont::DemiBold, FontDesign::monospaced});
    const double advance = QFontMetricsF(font).horizontalAdvance("100");
    ASSERT_GT(advance, column->width()) << "the column is wide enough to hold the score";

    // Where the text alone has ink, from its start.
    QImage alone(int(advance) + 8, 24, QImage::Format_ARGB32);
    alone.fill(Qt::white);
    {
        QPainter p(&alone);
        p.setFont(font);
        p.setPen(Qt::black);
        p.drawText(QPointF(4, 18), "100");
    }
    const auto inkedColumns = [](const QImage &image, int from, int to, int rows, QColor ground) {
        std::vector<int> xs;
        for (int x = std::max(0, from); x < std::min(image.width(), to); ++x)
            for (int y = 0; y < std::min(rows, image.height()); ++y)
                if (image.pixelColor(x, y) != ground) {
                    xs.push_back(x);
                    break;
                }
        return xs;
    };
    const std::vector<int> own = inkedColumns(alone, 0, alone.width(), alone.height(), Qt::white);
    ASSERT_FALSE(own.empty());
    const double inkLeft = own.front() - 4, inkRight = own.back() + 1 - 4;

    ASSERT_TRUE(ZurevEdaveTest::settleMotion(*host));
    const QImage image = chart->grab().toImage();
    const double ratio = image.devicePixelRatio();
    const double centre = column->mapTo(chart, QPointF(column->width() / 2.0, 0)).x();
    const double start = centre - advance / 2;
    const double pitch = column->width() + 8;
    const std::vector<int> drawn = inkedColumns(image, int((centre - pitch / 2) * ratio),
                                                int((centre + pitch / 2) * ratio), int(18 * ratio),
                                                image.pixelColor(0, image.height() - 1));
    ASSERT_FALSE(drawn.empty());
    EXPECT_LE(drawn.front() / ratio, start + inkLeft + 0.5);
    EXPECT_GE((drawn.back() + 1) / ratio, start + inkRight - 0.5);
}

// Every text that names a value reads whole, over a filled week and its
// 30-day period, in every look.
TEST_F(ReviewPageTest, ValuesReadWholeInEveryLook) {
    recordWeek();
    verifyConnection();
    for (int range : {0, 1}) {
        SCOPED_TRACE(range == 0 ? "7 days" : "30 days");
        ZurevEdaveTest::expectWholeInEveryLook(
            [&](const ZurevEdaveTest::FitLook &look) -> QWidget * {
                setWeekly("这一周写作和学习交替进行，周三和周五的实时记录最完整。\n情绪评分稳定在 70 分上下。",
                          "2026-05-03");
                ReviewContentView &view = show(look.density, look.scheme, look.width);
                view.rangePicker()->segments().at(range)->click();
                rerender();
                // Judged where the sections come to rest: the entry fade
                // slides each one up into place.
                EXPECT_TRUE(ZurevEdaveTest::settleMotion(*host));
                rerender();
                return page;
            },
            [&](const ZurevEdaveTest::FitLook &look) {
                screenshot((range == 1 ? QStringLiteral("review-fit-30-") : QStringLiteral("review-fit-7-")) + look.name());
            });
    }
}

TEST_F(ReviewPageTest, CopyAndExportTheReviewMarkdown) {
    recordWeek();
    ReviewContentView &view = show();
    QGuiApplication::clipboard()->setText("old");
    view.copyMarkdownButton()->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), view.model().reviewMarkdown());
    EXPECT_EQ(toast(), "已复制回顾 Markdown");

    const fs::path folder = root / "exports";
    fs::create_directories(folder);
    QString suggested;
    std::optional<QString> chosen;
    view.setChooseExportPath([&](QWidget *, const QString &name) {
        suggested = name;
        return chosen;
    });
    // Cancelled: nothing written, nothing said.
    const std::string before = toast();
    view.exportMarkdownButton()->click();
    EXPECT_EQ(suggested, "沃岚回顾-2026-05-09.md");
    EXPECT_EQ(toast(), before);

    const fs::path target = folder / "沃岚回顾-2026-05-09.md";
    ZurevEdavePlatform::Files::atomicWrite(target, ZurevEdavePlatform::bytesOf("older text"));
    chosen = QString::fromStdString(target.string());
    view.exportMarkdownButton()->click();
    EXPECT_EQ(toast(), "已导出回顾 Markdown");
    EXPECT_EQ(ZurevEdavePlatform::stringOf(ZurevEdavePlatform::Files::readFile(target)), view.model().reviewMarkdown());

    // A folder that refuses the write: the error is said and no file appears.
    const fs::path refusing = folder / "not-a-folder";
    ZurevEdavePlatform::Files::atomicWrite(refusing, ZurevEdavePlatform::bytesOf("a file"));
    chosen = QString::fromStdString((refusing / "review.md").string());
    view.exportMarkdownButton()->click();
    EXPECT_EQ(toast().rfind("导出失败：", 0), 0u) << toast();
    EXPECT_GT(toast().size(), std::string("导出失败：").size());
    EXPECT_FALSE(fs::exists(refusing / "review.md"));
}

TEST_F(ReviewPageTest, TheAISectionShowsItsStatesAndModelTextVerbatim) {
    verifyConnection();
    ReviewContentView &view = show();
    // A period with nothing in it has nothing to read: nothing can be sent.
    EXPECT_TRUE(visibleTexts(&view).contains("这个周期还没有可以阅读的记录"));
    EXPECT_TRUE(visibleTexts(&view).contains("将发送：日记 0 条 · 快记 0 条 · 实时片段 0 段 · 约 0 字"));
    EXPECT_FALSE(view.runButton()->isEnabled());
    view.runButton()->click();
    EXPECT_FALSE(ai->state(AITask::analysisWeekly));

    writeDay("2026-05-05");
    rerender();
    EXPECT_TRUE(visibleTexts(&view).contains("按需生成一份带范围依据的本周期观察"));
    EXPECT_TRUE(view.runButton()->isEnabled());
    EXPECT_EQ(view.runButton()->text(), "生成阅读");

    AITaskState loading;
    loading.task = AITask::analysisWeekly;
    loading.isLoading = true;
    ai->setTaskState(AITask::analysisWeekly, loading);
    rerender();
    EXPECT_EQ(view.runButton()->text(), "生成中…");
    EXPECT_FALSE(view.runButton()->isEnabled());

    setWeekly("<b>x</b>\n<!-- digest: {\"headline\":\"忙\"} -->\n", "2026-05-03");
    rerender();
    ASSERT_TRUE(view.answerLabel());
    EXPECT_EQ(view.answerLabel()->text(), "<b>x</b>");
    EXPECT_EQ(view.answerLabel()->textFormat(), Qt::PlainText);

    AITaskState failed;
    failed.task = AITask::analysisWeekly;
    failed.error = "模型没有回应（超时）";
    ai->setTaskState(AITask::analysisWeekly, failed);
    rerender();
    EXPECT_TRUE(visibleTexts(&view).contains("模型没有回应（超时）"));
    EXPECT_FALSE(shown<QLabel>(&view, "aiAnswer"));

    // The switch stores the consent and the preview follows it.
    const bool titles = ai->includeTitles();
    view.titlesSwitch()->click();
    EXPECT_EQ(ai->includeTitles(), !titles);
}

TEST_F(ReviewPageTest, EmbeddedWithoutTheHeaderTheReviewShowsItsHeadingRow) {
    auto holder = std::make_unique<TavikView>();
    TavikAppEnvironment::apply(holder.get(), TavikDensity::standard, false, TavikPalette::seafoam, ColorScheme::light);
    auto *view = new ReviewContentView(reviewStores(), clock, false, {}, holder.get());
    holder->resize(900, 1800);
    view->setGeometry(0, 0, 900, 1800);
    holder->show();
    QCoreApplication::processEvents();
    view->flushRendering();
    const QStringList texts = visibleTexts(view);
    EXPECT_TRUE(texts.contains("周期回顾"));
    EXPECT_TRUE(texts.contains("从几天的记录里，看见自己的节奏"));
    EXPECT_FALSE(texts.contains("回顾"));
    EXPECT_FALSE(shown<PageHeader>(view, "reviewHeader"));
}

TEST_F(ReviewPageTest, Screenshots) {
    for (TavikDensity density : {TavikDensity::standard, TavikDensity::compact})
        for (ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
            const QString suffix = QStringLiteral("%1-%2")
                                       .arg(density == TavikDensity::standard ? "standard" : "compact")
                                       .arg(scheme == ColorScheme::light ? "light" : "dark");
            ai->discardTransientAnswer(AITask::analysisWeekly);
            show(density, scheme);
            screenshot("review-empty-" + suffix);
        }
    recordWeek();
    verifyConnection();
    for (TavikDensity density : {TavikDensity::standard, TavikDensity::compact})
        for (ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
            const QString suffix = QStringLiteral("%1-%2")
                                       .arg(density == TavikDensity::standard ? "standard" : "compact")
                                       .arg(scheme == ColorScheme::light ? "light" : "dark");
            setWeekly("这一周写作和学习交替进行，周三和周五的实时记录最完整。\n情绪评分稳定在 70 分上下。",
                      "2026-05-03");
            show(density, scheme);
            screenshot("review-filled-" + suffix);
            AITaskState failed;
            failed.task = AITask::analysisWeekly;
            failed.error = "生成失败：模型没有回应（超时）";
            ai->setTaskState(AITask::analysisWeekly, failed);
            screenshot("review-error-" + suffix);
        }
}

namespace {

// A year as real use leaves it: 280 sessions a day from eight in the morning,
// and one day of 3,000 short sessions five days back, in the day files a
// launch reads.
class ReviewYearTest : public ReviewPageTest {
protected:
    void SetUp() override {
        ReviewStoresFixture::SetUp();
        const fs::path folder = root / "activity";
        fs::create_directories(folder);
        const std::pair<const char *, const char *> apps[] = {{"Xcode", "com.apple.dt.Xcode"},
                                                              {"Notion", "notion.id"},
                                                              {"Safari", "com.apple.Safari"},
                                                              {"Figma", "com.figma.Desktop"},
                                                              {"微信", "com.tencent.xinWeChat"},
                                                              {"Music", "com.apple.Music"}};
        // The fact store already holds the year's rows, as after any launch but the first.
        V2Store facts(root / "facts.sqlite");
        const std::string zone = ZazarEntry::dateFormatter().timeZoneIdentifier();
        std::uint64_t serial = 0;
        for (int back = 1; back <= 365; ++back) {
            const Date day = shanghai().startOfDay(clock).addingSeconds(-86400.0 * back);
            const bool heavy = back == 5;
            const int count = heavy ? heavyDaySessions : 280;
            std::vector<ActivitySession> sessions;
            for (int i = 0; i < count; ++i) {
                const auto &[name, bundle] = apps[i % 6];
                const Date start =
                    day.addingSeconds(heavy ? 3600.0 + i * 24.0 : 8 * 3600.0 + i * 180.0);
                sessions.push_back(session(++serial, name, ActivityClassifier::category(name, std::nullopt), start,
                                           heavy ? 20 : 170));
                sessions.back().bundleID = bundle;
            }
            const std::string key = ActivityDayFiles::dayKey(day);
            ActivityDayFiles::writeDayFile(sessions, ActivityDayFiles::dayFileURL(folder, key));
            ASSERT_TRUE(facts.setActivityProjectionDigest(key, ActivityV2Projection::dayDigest(sessions, zone)));
        }
        openStores();
    }

    static constexpr int heavyDaySessions = 3000;
};

}  // namespace

// Thirty days of a year at real density: the days' figures are made on a
// worker while the window is served, and an application switch today makes
// none of them again, so it costs the window far less than reading and
// adding up the period on its thread did.
TEST_F(ReviewYearTest, ThirtyDaysOfAYearOpenAndTakeSwitchesWhileTheWindowIsServed) {
    // The launch's read of the year is the store's own work, done before.
    activity->finishLoading();
    // The month's letter is a saved one: a composed letter follows the
    // month's sessions at every switch.
    MonthlyLetter letter;
    letter.month = "2026-05";
    letter.title = "2026-05 · 写给自己的沃岚信";
    letter.body = "写给五月";
    letter.createdAt = clock;
    letter.updatedAt = clock;
    store->saveMonthlyLetter(letter);
    QCoreApplication::processEvents();
    QElapsedTimer atOnce;
    atOnce.start();
    {
        const ReviewPeriod period = ReviewPeriod::make(clock, 30, clock, shanghai());
        const std::vector<ActivitySession> read = activity->sessions(period.start, period.sessionsEnd());
        LocalReview::make(period.start, period.end, store->entries(), read, store->quickCaptures(), shanghai());
        ReviewFigures::busiestSwitchDay(read, period, shanghai());
    }
    const qint64 readAtOnce = atOnce.elapsed();
    const RunningApplication editor{"Xcode", "com.apple.dt.Xcode", 1};
    const RunningApplication browser{"Safari", "com.apple.Safari", 3};
    workspace.setFrontmost(editor);
    activity->startTracking(false);
    // What a switch costs the window without the page.
    qint64 bare = 0;
    {
        const ZurevEdaveTest::MainLoopProbe alone;
        for (const RunningApplication *next : {&browser, &editor, &browser, &editor}) {
            clock = clock.addingSeconds(120);
            workspace.activate(*next);
            ASSERT_TRUE(ZurevEdaveTest::serveHandedOver());
        }
        bare = alone.longestGap();
    }

    // Opened at seven days, then set to thirty: each served while its days are made.
    qint64 openGaps[2] = {0, 0};
    {
        const ZurevEdaveTest::MainLoopProbe opening;
        show();
        openGaps[0] = opening.longestGap();
    }
    ReviewContentView &view = *page->content();
    {
        const ZurevEdaveTest::MainLoopProbe lengthening;
        view.rangePicker()->segments().at(1)->click();
        rerender();
        openGaps[1] = lengthening.longestGap();
    }
    for (const qint64 gap : openGaps)
        EXPECT_LT(gap, std::max<qint64>(readAtOnce, 1000))
            << "the window waited on the period: " << openGaps[0] << " ms at 7 days, " << openGaps[1]
            << " ms at 30; the period at once " << readAtOnce << " ms";
    const std::optional<std::string> &sentence = view.model().switchSentence();
    ASSERT_TRUE(sentence);
    EXPECT_NE(sentence->find("5月5日"), std::string::npos) << *sentence;
    EXPECT_EQ(view.model().review().days.size(), 30u);

    const int made = view.model().dayComputations();
    const std::string previewShown = view.model().preview().summary();
    // The longest gap of each switch, the page brought up to date after it.
    std::vector<qint64> gaps;
    for (const RunningApplication *next : {&browser, &editor, &browser, &editor, &browser}) {
        const ZurevEdaveTest::MainLoopProbe switching;
        clock = clock.addingSeconds(120);
        workspace.activate(*next);
        rerender();
        gaps.push_back(switching.longestGap());
    }
    activity->stopTracking();
    EXPECT_EQ(view.model().dayComputations(), made);
    EXPECT_EQ(view.model().preview().summary(), previewShown);
    std::vector<qint64> sorted = gaps;
    std::sort(sorted.begin(), sorted.end());
    const qint64 longest = sorted.back();
    const qint64 median = sorted[sorted.size() / 2];
    std::string each;
    for (const qint64 gap : gaps) each += std::to_string(gap) + " ";
    EXPECT_LT(longest, bare + readAtOnce / 2)
        << "switches took " << each << "ms, " << bare << " ms without the page; the period at once " << readAtOnce
        << " ms";
    // Most switches cost the window little more than without the page.
    EXPECT_LT(median, bare + std::max<qint64>(readAtOnce / 8, 16)) << "switches took " << each << "ms";
}

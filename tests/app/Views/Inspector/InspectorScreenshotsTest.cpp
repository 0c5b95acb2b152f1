// Screenshots for a person to look at: every inspector view, the evidence
// console and the database page, standard and compact, light and dark.

#include <gtest/gtest.h>

#include "InspectorTestSupport.h"
#include "support/Motion.h"
#include "support/TextFit.h"
#include "app/Library/AskEvidence.h"
#include "app/Library/MemoryLibraryStore.h"
#include "app/Presentation/FeedbackCenter.h"
#include "app/Views/Database/DatabaseOverviewPage.h"
#include "app/Views/EvidenceConsole/EvidenceConsoleView.h"
#include "app/Views/Inspector/InspectorPanel.h"
#include "platform/Crypto.h"

using namespace ZurevEdaveMac;
using namespace ZurevEdaveTest::Today;
using namespace ZurevEdaveTest::Inspector;

namespace {

class InspectorScreenshots : public TodayStoresFixture {
protected:
    void SetUp() override {
        TodayStoresFixture::SetUp();
        openStores();
        library = std::make_unique<MemoryLibraryStore>(facts.get());
    }

    void shoot(QWidget &widget, QSize size, const std::string &name, const std::function<void()> &flush) {
        for (const Look &look : looks()) {
            auto window = host(&widget, size, look);
            QCoreApplication::processEvents();
            flush();
            ASSERT_TRUE(ZurevEdaveTest::settleMotion(*window));
            flush();
            QCoreApplication::processEvents();
            EXPECT_TRUE(window->grab().save(screenshotPath(QString::fromStdString(name + "-" + look.suffix))));
            // Every date, number, count, kind and status reads whole.
            EXPECT_EQ(ZurevEdaveTest::cutValueTexts(&widget).toStdString(), "") << name << "-" << look.suffix;
        }
    }

    void shootPanel(const InspectorContent &content, const std::string &name,
                    const std::function<void(InspectorPanel &)> &prepare = {}) {
        InspectorPanelModel::Stores stores;
        stores.store = store.get();
        stores.library = library.get();
        stores.feedback = &feedback;
        InspectorPanel panel(std::move(stores), {});
        panel.setContent(content);
        panel.flushRendering();
        if (prepare) prepare(panel);
        shoot(panel, {348, 820}, name, [&] { panel.flushRendering(); });
    }

    std::unique_ptr<MemoryLibraryStore> library;
    FeedbackCenter feedback;
};

}  // namespace

TEST_F(InspectorScreenshots, EveryInspectorView) {
    shootPanel({}, "inspector-empty");

    ActivityTimelineItem work = item("work", {session(1, "Xcode", "工作", at(9), 2400, "InspectorPanel.cpp — 沃岚"),
                                              session(2, "Safari", "工作", at(9, 40), 600)});
    work.annotationKey = TimelineAnnotation::key(work.sessions.front());
    work.annotation = TimelineAnnotation{};
    work.annotation->title = "写检查面板";
    work.annotation->note = "顺便整理了测试";
    work.annotation->placeName = "图书馆";
    work.annotation->activityLabel = "学习";
    work.annotation->isReviewed = true;
    // The panel shows the annotation the diary holds.
    store->saveTimelineAnnotation(*work.annotation, *work.annotationKey);
    shootPanel(InspectorContent{InspectorContent::Episode{work.id, work.title(), work}}, "inspector-episode",
               [](InspectorPanel &panel) { panel.model().notify("删除失败：快记尚未从共享复制状态移除；原记录已保留。"); });
    shootPanel(InspectorContent{InspectorContent::Episode{work.id, work.title(), work}}, "inspector-editor",
               [&](InspectorPanel &panel) { panel.model().toggleEditing(work); });

    ActivityTimelineItem run;
    run.id = "run";
    run.start = at(14);
    run.end = at(14, 12);
    for (int i = 0; i < 5; ++i) {
        ActivityTimelineItem piece = item("p" + std::to_string(i), {session(10 + i, i % 2 ? "微信" : "Safari", "沟通",
                                                                             at(14, i * 2), 100)});
        run.fragments.push_back(piece);
        run.sessions.push_back(piece.sessions.front());
    }
    shootPanel(InspectorContent{InspectorContent::Episode{run.id, run.title(), run}}, "inspector-fragments");

    QuickCapture note;
    note.text = "下午记得回复编辑的邮件";
    note.createdAt = at(15);
    ActivityTimelineItem capture;
    capture.id = "capture";
    capture.kind = ActivityTimelineItem::Kind::capture;
    capture.start = capture.end = note.createdAt;
    capture.capture = note;
    shootPanel(InspectorContent{InspectorContent::Episode{capture.id, capture.title(), capture}}, "inspector-capture");

    std::vector<AskEvidence> rows;
    for (int i = 0; i < 4; ++i) {
        AskEvidence row;
        row.id = "r" + std::to_string(i);
        row.kind = static_cast<AskEvidence::Kind>(i * 2);
        row.title = "3月" + std::to_string(i + 8) + "日";
        row.detail = "在图书馆复习了两个小时，之后去咖啡馆整理笔记，晚上写了周报。";
        if (i == 1) {
            Episode episode;
            episode.title = "整理笔记";
            episode.startTime = at(16);
            row.episodes = {episode, episode};
        }
        rows.push_back(row);
    }
    shootPanel(InspectorContent{InspectorContent::Evidence{"这周主要做了什么？", rows}}, "inspector-evidence");

    MemoryArchiveDay day;
    day.entry.date = "2025-05-03";
    day.entry.daily = "去了图书馆，下午和朋友喝咖啡。";
    day.captures = {note};
    shootPanel(InspectorContent{InspectorContent::ArchiveDay{day.entry.date, day}}, "inspector-archive-day");

    Memory memory;
    memory.id = ZurevEdavePlatform::Uuid::random();
    memory.title = "周三常在图书馆学习";
    memory.body = "过去一个月里，周三下午大多在图书馆度过，专注时间最长。";
    memory.kind = MemoryKind::habit;
    memory.confidence = 80;
    shootPanel(InspectorContent{InspectorContent::DurableMemory{memory}}, "inspector-memory");

    MonthlyLetter letter;
    letter.month = "2026-03";
    letter.title = "三月的信";
    letter.body = "这个月你把很多时间留给了学习，也记得照顾自己。";
    letter.evidence = "24 条记录 · 6 篇日记";
    letter.updatedAt = at(21);
    shootPanel(InspectorContent{InspectorContent::Reflection{letter}}, "inspector-letter");
}

TEST_F(InspectorScreenshots, TheConsoleAndTheDatabasePage) {
    activity->restoreBackup({session(1, "Xcode", "工作", at(9), 2400), session(2, "Safari", "浏览", at(11), 1500),
                             session(3, "微信", "沟通", at(14), 1300)});
    const EvidenceConsoleModel::Stores stores = evidenceConsoleStores(feedback);
    {
        EvidenceConsoleView console(stores, at(12), {});
        shoot(console, {300, 820}, "evidence-console", [&] { console.flushRendering(); });
        console.model().startAnnotating(console.lastRender().rows.at(0).item);
        shoot(console, {300, 820}, "evidence-console-editing", [&] { console.flushRendering(); });
    }
    {
        EvidenceConsoleView quiet(stores, at(12, 0, "2026-03-09"), {});
        shoot(quiet, {300, 820}, "evidence-console-empty", [&] { quiet.flushRendering(); });
    }

    for (int i = 0; i < 45; ++i) {
        RawEvent raw;
        raw.id = ZurevEdavePlatform::Uuid::random();
        raw.kind = i % 3 ? RawEventKind::appForeground : RawEventKind::windowTitle;
        raw.source = RawEventSource::systemApp;
        raw.timestamp = at(8).addingSeconds(i * 300.0);
        raw.recordedAt = raw.timestamp;
        raw.payload.appName = i % 2 ? std::string("Xcode") : std::string("Safari");
        if (i % 3 == 0) raw.payload.windowTitle = "周报.md — 编辑";
        raw.sourceHash = ZurevEdavePlatform::Crypto::sha256Hex(raw.id.uuidString());
        ASSERT_TRUE(facts->insertRawEvent(raw));
    }
    DailyGoal goal;
    goal.title = "写完检查面板";
    store->saveDailyGoal(goal, at(12));
    DatabaseOverviewModel::Stores data;
    data.store = facts.get();
    data.clock = [this] { return clock; };
    // The page reads on a worker: shown once what it read has arrived.
    const auto readPage = [](DatabaseOverviewPage &shown) {
        ASSERT_TRUE(ZurevEdaveTest::waitUntil([&] { return !shown.model().isLoading(); }));
        shown.flushRendering();
    };
    DatabaseOverviewPage page(data, store.get(), at(12));
    shoot(page, {1000, 1900}, "database-page", [&] { readPage(page); });
    shoot(page, {ZurevEdaveTest::narrowestPageWidth, 2200}, "database-page-narrow", [&] { readPage(page); });
    DatabaseOverviewPage empty(data, nullptr, at(12, 0, "2026-03-01"));
    shoot(empty, {1000, 1900}, "database-page-empty-day", [&] { readPage(empty); });
}

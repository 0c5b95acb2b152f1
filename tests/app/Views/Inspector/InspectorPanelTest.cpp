// The inspector panel over the real diary store and memory library: its
// frame, the timeline item with the annotation form and the quick-note
// deletion, the evidence of an answer, an archived day, a memory and a
// letter, each as a person sees and clicks them offscreen.

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include "support/EventLoop.h"
#include "InspectorTestSupport.h"
#include "app/Design/Panels.h"
#include "app/Design/SharedUI.h"
#include "app/Library/AskEvidence.h"
#include "app/Library/MemoryLibraryStore.h"
#include "app/Presentation/FeedbackCenter.h"
#include "app/Shell/ReplicationHooks.h"
#include "app/Views/Database/DatabaseOverviewModel.h"
#include "app/Views/Inspector/InspectorPanel.h"
#include "app/Design/SettingsControls.h"
#include "platform/Files.h"
#include "platform/Notifier.h"

using namespace ZurevEdaveMac;
using namespace ZurevEdaveTest::Today;
using namespace ZurevEdaveTest::Inspector;

namespace {

class InspectorPanelTest : public TodayStoresFixture {
protected:
    void SetUp() override {
        TodayStoresFixture::SetUp();
        open();
    }
    void open() {
        openStores();
        library = std::make_unique<MemoryLibraryStore>(facts.get());
    }

    std::unique_ptr<InspectorPanel> makePanel() {
        InspectorPanelModel::Stores stores;
        stores.store = store.get();
        stores.library = library.get();
        stores.feedback = &feedback;
        stores.clock = [this] { return clock; };
        return std::make_unique<InspectorPanel>(std::move(stores), [this] { ++closes; });
    }

    static InspectorContent episode(const ActivityTimelineItem &item) {
        return InspectorContent{InspectorContent::Episode{item.id, item.title(), item}};
    }

    // An activity item of one session, with its annotation key.
    ActivityTimelineItem sessionItem(const std::string &app, std::optional<std::string> title = std::nullopt) {
        ActivityTimelineItem row = item("item-" + app, {session(7, app, "工作", at(9), 1500, std::move(title))});
        row.annotationKey = TimelineAnnotation::key(row.sessions.front());
        return row;
    }

    // A habit the library holds, as its analysis wrote it.
    Memory libraryMemory() const {
        Memory memory;
        memory.id = ZurevEdavePlatform::Uuid::random();
        memory.title = "常在图书馆学习";
        memory.body = "每周三次";
        memory.kind = MemoryKind::habit;
        memory.confidence = 80;
        memory.createdAt = at(8);
        return memory;
    }

    QWidget *showPanel(InspectorPanel &panel, QSize size = {348, 900}) {
        window = host(&panel, size);
        panel.flushRendering();
        return &panel;
    }

    void settle(InspectorPanel &panel) {
        QCoreApplication::processEvents();
        panel.flushRendering();
    }

    std::unique_ptr<MemoryLibraryStore> library;
    FeedbackCenter feedback;
    std::unique_ptr<TavikView> window;
    int closes = 0;
};

}  // namespace

TEST_F(InspectorPanelTest, EveryKindHasTheSameHeaderAndEscapeOrTheCloseButtonAsksTheShellToClose) {
    auto panel = makePanel();
    showPanel(*panel);
    EXPECT_TRUE(shows(panel.get(), "选择一条记录查看详情"));
    EXPECT_TRUE(shows(panel.get(), "证据详情"));

    MonthlyLetter letter;
    letter.month = "2026-03";
    letter.title = "三月的信";
    letter.body = "写给自己";
    Memory memory;
    memory.title = "常去图书馆";
    MemoryArchiveDay day;
    day.entry.date = "2025-05-03";
    const std::vector<InspectorContent> subjects = {
        episode(sessionItem("Xcode")),
        InspectorContent{InspectorContent::Evidence{"回答", std::vector<AskEvidence>{}}},
        InspectorContent{InspectorContent::ArchiveDay{day.entry.date, day}},
        InspectorContent{InspectorContent::DurableMemory{memory}},
        InspectorContent{InspectorContent::Reflection{letter}},
    };
    for (const InspectorContent &subject : subjects) {
        SCOPED_TRACE(subject.id());
        panel->setContent(subject);
        panel->flushRendering();
        EXPECT_TRUE(shows(panel.get(), "证据详情"));
        EXPECT_FALSE(shows(panel.get(), "选择一条记录查看详情"));
    }

    panel->closeButton()->click();
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(panel->closeButton()->toolTip(), "关闭详情（Esc）");
    // Escape from a control inside the panel: the panel's own shortcut.
    panel->setContent(subjects[0]);
    panel->flushRendering();
    named(panel.get(), "startEditing")->click();
    settle(*panel);
    QLineEdit *title = named<QLineEdit>(panel.get(), "editTitle");
    ASSERT_NE(title, nullptr);
    window->activateWindow();
    title->setFocus();
    QTest::keyClick(title, Qt::Key_Escape);
    EXPECT_EQ(closes, 2);
}

TEST_F(InspectorPanelTest, TheLatestMessageStaysItsFullTimeAndFailuresAreErrorToasts) {
    auto panel = makePanel();
    // The test ends the message's time itself, so a slow machine cannot end it early.
    QTimer *timer = panel->model().feedbackTimer();
    timer->setInterval(60'000);
    timer->setTimerType(Qt::PreciseTimer);  // a coarse timer's remaining time is only near its interval
    panel->setContent(episode(sessionItem("Xcode")));
    showPanel(*panel);

    panel->model().notify("已删除这条快记");
    ASSERT_TRUE(feedback.message());
    EXPECT_EQ(feedback.message()->kind, FeedbackKind::success);
    // Some of the first message's time goes by.
    ASSERT_TRUE(ZurevEdaveTest::waitUntil([&] { return timer->remainingTime() < 59'990; }));
    const int firstLeft = timer->remainingTime();
    panel->model().notify("删除失败：x");
    EXPECT_EQ(feedback.message()->kind, FeedbackKind::error);
    panel->flushRendering();
    ASSERT_NE(panel->feedbackLine(), nullptr);
    EXPECT_TRUE(panel->feedbackLine()->isVisibleTo(panel.get()));
    EXPECT_EQ(panel->feedbackLine()->text(), "删除失败：x");
    // The latest message has its full time, past what was left of the first's.
    EXPECT_GT(timer->remainingTime(), firstLeft);
    EXPECT_EQ(panel->model().feedback(), std::optional<std::string>("删除失败：x"));
    timer->setInterval(1);  // restarts the running timer
    ASSERT_TRUE(QTest::qWaitFor([&] { return !panel->model().feedback(); }, 5'000));
    panel->flushRendering();
    EXPECT_FALSE(panel->feedbackLine()->isVisibleTo(panel.get()));

    // The clear belongs to the panel: a panel gone before it fires is safe.
    panel->model().notify("已保存整理");
    panel.reset();
    window.reset();
    ASSERT_TRUE(ZurevEdaveTest::serveHandedOver());
}

TEST_F(InspectorPanelTest, TheFormStartsFromTheStoredAnnotationAndAFailedSaveKeepsItOpenWithTheValues) {
    ActivityTimelineItem shown = sessionItem("Xcode", std::string("main.cpp"));
    const std::string key = *shown.annotationKey;
    TimelineAnnotation confirmed;
    confirmed.title = "写代码";
    confirmed.placeName = "图书馆";
    confirmed.isReviewed = true;
    confirmed.reviewedAt = at(8);
    confirmed.updatedAt = at(7);
    store->saveTimelineAnnotation(confirmed, key);
    // The shell's item was built before that save: it carries an older word.
    shown.annotation = TimelineAnnotation{};
    shown.annotation->title = "旧的标题";

    auto panel = makePanel();
    panel->setContent(episode(shown));
    showPanel(*panel);
    EXPECT_TRUE(shows(panel.get(), "标题、地点或活动说明来自你的人工整理。下方保留自动记录，便于核对和修改。"));
    named(panel.get(), "startEditing")->click();
    settle(*panel);
    EXPECT_EQ(named<QLineEdit>(panel.get(), "editTitle")->text(), "写代码");
    EXPECT_EQ(named<QLineEdit>(panel.get(), "editPlace")->text(), "图书馆");
    EXPECT_TRUE(named<TavikSwitch>(panel.get(), "editReviewed")->isOn());

    // Unchanged and saved again: the review time moves, the edit time stays.
    clock = at(23);
    named(panel.get(), "saveEditing")->click();
    settle(*panel);
    EXPECT_EQ(feedback.message()->text, "已保存整理");
    const TimelineAnnotation saved = store->timelineAnnotations().at(key);
    EXPECT_EQ(saved.reviewedAt, std::optional<Date>(at(23)));
    EXPECT_EQ(saved.updatedAt, at(7));
    EXPECT_FALSE(panel->model().isEditing());

    // A place longer than a chip leaves the chip unselected; the chip replaces it.
    named(panel.get(), "startEditing")->click();
    settle(*panel);
    QLineEdit *place = named<QLineEdit>(panel.get(), "editPlace");
    place->setText("图书馆3楼");
    FilterChip *library = nullptr;
    for (FilterChip *chip : panel->findChildren<FilterChip *>())
        if (chip->text() == "图书馆") library = chip;
    ASSERT_NE(library, nullptr);
    EXPECT_FALSE(library->isSelected());
    library->click();
    EXPECT_EQ(place->text(), "图书馆");
    EXPECT_TRUE(library->isSelected());

    // Every field blank and both switches off removes the annotation.
    for (const char *name : {"editTitle", "editPlace", "editActivity"}) named<QLineEdit>(panel.get(), name)->clear();
    named<TavikSwitch>(panel.get(), "editReviewed")->click();
    named(panel.get(), "saveEditing")->click();
    settle(*panel);
    EXPECT_EQ(feedback.message()->text, "已保存整理");
    EXPECT_FALSE(store->timelineAnnotations().contains(key));

}

// The panel holds the item as the page handed it in; what it shows of the
// item's annotation is read from the diary at every change: the form's own
// save, another device's word arriving, and the annotation cleared.
TEST_F(InspectorPanelTest, TheItemShowsItsAnnotationAsTheDiaryHoldsItAfterEverySave) {
    const ActivityTimelineItem shown = sessionItem("Xcode");
    const std::string key = *shown.annotationKey;
    auto panel = makePanel();
    panel->setContent(episode(shown));
    showPanel(*panel);
    EXPECT_TRUE(shows(panel.get(), "Xcode · 工作"));
    EXPECT_EQ(named(panel.get(), "clearAnnotation"), nullptr);

    named(panel.get(), "startEditing")->click();
    settle(*panel);
    named<QLineEdit>(panel.get(), "editTitle")->setText("整理周报");
    named(panel.get(), "saveEditing")->click();
    settle(*panel);
    EXPECT_TRUE(shows(panel.get(), "整理周报"));
    EXPECT_FALSE(shows(panel.get(), "Xcode · 工作"));
    EXPECT_NE(named(panel.get(), "clearAnnotation"), nullptr);

    TimelineAnnotation elsewhere = store->timelineAnnotations().at(key);
    elsewhere.title = "在图书馆写稿";
    elsewhere.updatedAt = at(11);
    store->saveTimelineAnnotation(elsewhere, key);
    settle(*panel);
    EXPECT_TRUE(shows(panel.get(), "在图书馆写稿"));
    EXPECT_FALSE(shows(panel.get(), "整理周报"));
    // The form opens on what is stored, and its save keeps the other word.
    named(panel.get(), "startEditing")->click();
    settle(*panel);
    EXPECT_EQ(named<QLineEdit>(panel.get(), "editTitle")->text(), "在图书馆写稿");
    named(panel.get(), "cancelEditing")->click();
    settle(*panel);

    named(panel.get(), "clearAnnotation")->click();
    settle(*panel);
    EXPECT_FALSE(store->timelineAnnotations().contains(key));
    EXPECT_TRUE(shows(panel.get(), "Xcode · 工作"));
    EXPECT_FALSE(shows(panel.get(), "在图书馆写稿"));
    EXPECT_EQ(named(panel.get(), "clearAnnotation"), nullptr);
}

TEST_F(InspectorPanelTest, AnUnreadableDiaryKeepsTheFormOpenWithTheTypedValues) {
    store.reset();
    ZurevEdavePlatform::Files::atomicWrite(root / "support" / "journal.state", ZurevEdavePlatform::bytesOf("x"));
    store = std::make_unique<ZazarStore>(root / "support");
    auto panel = makePanel();
    panel->setContent(episode(sessionItem("Xcode")));
    showPanel(*panel);
    named(panel.get(), "startEditing")->click();
    settle(*panel);
    named<QLineEdit>(panel.get(), "editTitle")->setText("复习");
    named<QLineEdit>(panel.get(), "editActivity")->setText("学习");
    named(panel.get(), "saveEditing")->click();
    settle(*panel);
    EXPECT_EQ(feedback.message()->text, "保存失败：本地日记尚未成功读取，暂时不能整理片段。");
    EXPECT_EQ(feedback.message()->kind, FeedbackKind::error);
    EXPECT_TRUE(panel->model().isEditing());
    ASSERT_NE(named<QLineEdit>(panel.get(), "editTitle"), nullptr);
    EXPECT_EQ(named<QLineEdit>(panel.get(), "editTitle")->text(), "复习");
    EXPECT_EQ(named<QLineEdit>(panel.get(), "editActivity")->text(), "学习");
    EXPECT_EQ(panel->feedbackLine()->text(), "保存失败：本地日记尚未成功读取，暂时不能整理片段。");
    // 取消 keeps the values; another item drops them without a message.
    named(panel.get(), "cancelEditing")->click();
    settle(*panel);
    EXPECT_EQ(panel->model().fields().title, "复习");
    panel->setContent(episode(sessionItem("Safari")));
    settle(*panel);
    EXPECT_EQ(panel->model().fields().title, "");
    EXPECT_FALSE(panel->model().isEditing());
}

namespace {

// Clicks the confirmation's button with that text once the dialog is up.
void answerConfirmation(InspectorPanel &panel, const QString &button) {
    QCoreApplication::processEvents();
    panel.flushRendering();
    QMessageBox *box = panel.deleteConfirmation();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), "删除这条快记？");
    for (QAbstractButton *candidate : box->buttons())
        if (candidate->text() == button) candidate->click();
    QCoreApplication::processEvents();
    panel.flushRendering();
}

}  // namespace

TEST_F(InspectorPanelTest, ADeletedQuickNoteIsReportedByWhetherItLeftTheDayAndReachesAnotherDevice) {
    bool refuses = true;
    QuickCaptureReplication replication;
    replication.replicate = [this](const QuickCapture &note, const std::string &day) { return activity->replicateQuickCapture(note, day); };
    int tombstones = 0;
    replication.tombstone = [this, &refuses, &tombstones](const QuickCapture &note) {
        ++tombstones;
        return !refuses && activity->tombstoneQuickCapture(note);
    };
    installReplicationHooks(*store, *facts, replication);
    // A note is filed under the day it was written.
    const Date today = Date::now();
    ASSERT_TRUE(store->addQuickCapture("买牛奶", std::nullopt, today));
    ASSERT_TRUE(store->addQuickCapture("回邮件", std::nullopt, today));
    const std::vector<QuickCapture> notes = store->captures(store->entry(today));
    ASSERT_EQ(notes.size(), 2u);
    const QuickCapture milk = notes[0];
    ActivityTimelineItem note;
    note.id = "capture-" + milk.id.uuidString();
    note.kind = ActivityTimelineItem::Kind::capture;
    note.start = note.end = milk.createdAt;
    note.capture = milk;

    // The second device has the note's event.
    V2Store other(root / "other.sqlite");
    const auto exchange = [&] {
        for (const auto &batch : facts->localEventBatches())
            ASSERT_TRUE(other.importEventBatch(batch, batch.id(), "hash-" + batch.id()));
        for (const auto &batch : facts->localStateOperationBatches())
            ASSERT_TRUE(other.importStateOperationBatch(batch, batch.id(), "hash-" + batch.id()));
    };
    exchange();
    ASSERT_EQ(other.rawEvents(std::vector<ZurevEdavePlatform::Uuid>{milk.id}).size(), 1u);

    auto panel = makePanel();
    panel->setContent(episode(note));
    showPanel(*panel);
    EXPECT_FALSE(named(panel.get(), "startEditing"));
    named(panel.get(), "copyCapture")->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "买牛奶");

    // 取消 touches nothing.
    named(panel.get(), "deleteCapture")->click();
    answerConfirmation(*panel, "取消");
    EXPECT_FALSE(panel->model().captureToDelete());
    EXPECT_EQ(store->captures(store->entry(today)).size(), 2u);

    // Replication refuses: the note stays and the failure says why.
    named(panel.get(), "deleteCapture")->click();
    answerConfirmation(*panel, "删除");
    EXPECT_EQ(tombstones, 1);
    EXPECT_EQ(feedback.message()->text, "删除失败：快记尚未从共享复制状态移除；原记录已保留。");
    EXPECT_EQ(feedback.message()->kind, FeedbackKind::error);
    EXPECT_EQ(store->captures(store->entry(today)).size(), 2u);

    // The failed state is still the store's last word when the next removal
    // succeeds: only the note's absence decides.
    refuses = false;
    named(panel.get(), "deleteCapture")->click();
    answerConfirmation(*panel, "删除");
    EXPECT_EQ(feedback.message()->text, "已删除这条快记");
    EXPECT_EQ(feedback.message()->kind, FeedbackKind::success);
    const std::vector<QuickCapture> left = store->captures(store->entry(today));
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].text, "回邮件");

    // After the next exchange the other device no longer counts the note.
    const auto holds = [&](V2Store &facts) {
        bool found = false;
        for (const RawEvent &event : facts.effectiveRawEvents()) found = found || event.id == milk.id;
        return found;
    };
    EXPECT_TRUE(holds(other));
    exchange();
    EXPECT_FALSE(holds(other));
}

TEST_F(InspectorPanelTest, AnswerEvidenceShowsTwentyOfItsRowsAndCountsThemAll) {
    std::vector<AskEvidence> rows;
    for (int i = 0; i < 25; ++i) {
        AskEvidence row;
        row.id = "memory-" + std::to_string(i);
        row.kind = i == 0 ? AskEvidence::Kind::reflection : AskEvidence::Kind::zazar;
        row.title = "3月" + std::to_string(i + 1) + "日";
        row.detail = "第一行\n第二行\n第三行\n第四行";
        if (i == 1) {
            for (int e = 0; e < 3; ++e) {
                Episode episode;
                episode.title = "片段" + std::to_string(e);
                episode.startTime = at(9 + e);
                row.episodes.push_back(episode);
            }
        }
        rows.push_back(row);
    }
    auto panel = makePanel();
    panel->setContent(InspectorContent{InspectorContent::Evidence{"这周主要做了什么？", rows}});
    showPanel(*panel);
    EXPECT_TRUE(shows(panel.get(), "回答依据 · 25 个来源"));
    EXPECT_EQ(countVisible<QWidget>(panel.get(), "evidenceRow"), 20);
    EXPECT_EQ(countVisible<TavikRowDivider>(panel.get()), 19);
    EXPECT_EQ(countVisible<QWidget>(panel.get(), "sourceEpisode"), 3);
    EXPECT_TRUE(shows(panel.get(), "沃岚信"));
    EXPECT_EQ(named<TavikText>(panel.get(), "evidenceDetail")->lineLimit(), 3);

    panel->setContent(InspectorContent{InspectorContent::Evidence{"空", std::vector<AskEvidence>{}}});
    panel->flushRendering();
    EXPECT_TRUE(shows(panel.get(), "回答依据 · 0 个来源"));
    EXPECT_TRUE(shows(panel.get(), "没有可展示的依据。"));
}

TEST_F(InspectorPanelTest, AnArchivedDayShowsItsDailyTextAndOpensInToday) {
    MemoryArchiveDay day;
    day.entry.date = "2025-05-03";
    day.entry.overview = "";
    day.entry.daily = "去了图书馆";
    QuickCapture note;
    note.text = "记得还书";
    day.captures = {note};
    auto panel = makePanel();
    panel->setContent(InspectorContent{InspectorContent::ArchiveDay{day.entry.date, day}});
    showPanel(*panel);
    EXPECT_TRUE(shows(panel.get(), "5月3日"));
    const auto *diary = named<QLabel>(panel.get(), "archiveDiaryText");
    ASSERT_NE(diary, nullptr);
    EXPECT_EQ(diary->text(), "去了图书馆");
    EXPECT_EQ(diary->textFormat(), Qt::PlainText);
    EXPECT_TRUE(shows(panel.get(), "记得还书"));

    QVariantMap posted;
    QObject::connect(&ZurevEdavePlatform::Notifier::instance(), &ZurevEdavePlatform::Notifier::menuCommand,
                     panel.get(), [&](const QVariant &, const QVariantMap &info) { posted = info; });
    named(panel.get(), "openInToday")->click();
    EXPECT_EQ(posted.value("value").toString(), "goDate");
    EXPECT_EQ(posted.value("date").toString(), "2025-05-03");
}

TEST_F(InspectorPanelTest, AMemoryIsConfirmedThroughTheLibraryAndARefusedWriteSaysSo) {
    const Memory memory = libraryMemory();
    ASSERT_TRUE(facts->insertMemory(memory));
    auto panel = makePanel();
    panel->setContent(InspectorContent{InspectorContent::DurableMemory{memory}});
    showPanel(*panel);
    EXPECT_TRUE(shows(panel.get(), "习惯"));
    auto *badge = named<StatusBadge>(panel.get(), "memoryStatus");
    ASSERT_NE(badge, nullptr);
    EXPECT_EQ(badge->text(), "待确认");

    const std::int64_t operationsBefore =
        *DatabaseReadOnly::readInteger(facts->db(), DatabaseReadOnly::countStatement(V2Table::stateOperations));
    named(panel.get(), "confirmMemory")->click();
    settle(*panel);
    EXPECT_EQ(feedback.message()->text, "已确认这条长期记忆");
    EXPECT_EQ(named<StatusBadge>(panel.get(), "memoryStatus")->text(), "已确认");
    EXPECT_TRUE(facts->memoryConfirmations({memory.id}).at(memory.id).confirmed);
    // The decision went out as a replicated operation.
    EXPECT_GT(*DatabaseReadOnly::readInteger(facts->db(), DatabaseReadOnly::countStatement(V2Table::stateOperations)),
              operationsBefore);
    named(panel.get(), "rejectMemory")->click();
    settle(*panel);
    EXPECT_EQ(feedback.message()->text, "已标记为不准确");
    EXPECT_EQ(named<StatusBadge>(panel.get(), "memoryStatus")->text(), "待确认");

    // A library whose fact store cannot be written.
    // A fact store that could not be opened (its path is a folder).
    std::filesystem::create_directories(root / "a-folder.sqlite");
    V2Store closed(root / "a-folder.sqlite");
    ASSERT_EQ(closed.db(), nullptr);
    MemoryLibraryStore refusing(&closed);
    InspectorPanelModel::Stores stores;
    stores.store = store.get();
    stores.library = &refusing;
    stores.feedback = &feedback;
    InspectorPanel other(std::move(stores), {});
    other.setContent(InspectorContent{InspectorContent::DurableMemory{memory}});
    other.flushRendering();
    named(&other, "confirmMemory")->click();
    EXPECT_EQ(feedback.message()->text, "确认失败：无法写入本地状态");
    EXPECT_EQ(feedback.message()->kind, FeedbackKind::error);
}

TEST_F(InspectorPanelTest, AMemoryIsShownAsTheLibraryReadsItAgain) {
    const Memory memory = libraryMemory();
    ASSERT_TRUE(facts->insertMemory(memory));
    library->refreshFacts();
    auto panel = makePanel();
    panel->setContent(InspectorContent{InspectorContent::DurableMemory{memory}});
    showPanel(*panel);
    EXPECT_TRUE(shows(panel.get(), "常在图书馆学习"));

    // Another device's newer wording, read by the library after a sync.
    Memory reworded = memory;
    reworded.title = "周末常去咖啡馆写作";
    reworded.body = "每周两次";
    reworded.lastConfirmedAt = at(12);
    ASSERT_TRUE(facts->insertMemory(reworded));
    library->refreshFacts();
    settle(*panel);
    EXPECT_TRUE(shows(panel.get(), "周末常去咖啡馆写作"));
    EXPECT_FALSE(shows(panel.get(), "常在图书馆学习"));
    EXPECT_EQ(named<QLabel>(panel.get(), "memoryBody")->text(), "每周两次");
}

TEST_F(InspectorPanelTest, TextsFromRecordsAreShownVerbatimAndRowsAreRebuiltAfterTheClick) {
    ActivityTimelineItem shown = sessionItem("Xcode", std::string("<b>main.cpp</b> & 草稿"));
    shown.annotation = TimelineAnnotation{};
    shown.annotation->title = "<i>写</i> & 改";
    // Shown as the diary stores it: trimmed at the edges, verbatim within.
    shown.annotation->note = "  原样的  <u>备注</u>  ";
    store->saveTimelineAnnotation(*shown.annotation, *shown.annotationKey);
    auto panel = makePanel();
    panel->setContent(episode(shown));
    showPanel(*panel);
    EXPECT_TRUE(shows(panel.get(), "<i>写</i> & 改"));
    EXPECT_TRUE(shows(panel.get(), "<b>main.cpp</b> & 草稿"));
    EXPECT_TRUE(shows(panel.get(), "原样的  <u>备注</u>"));
    for (const QLabel *label : panel->findChildren<QLabel *>()) EXPECT_EQ(label->textFormat(), Qt::PlainText);

    MonthlyLetter letter;
    letter.month = "2026-03";
    letter.title = "<h1>三月</h1>";
    letter.body = "**不是** Markdown";
    letter.evidence = "";
    letter.updatedAt = at(21);
    panel->setContent(InspectorContent{InspectorContent::Reflection{letter}});
    panel->flushRendering();
    EXPECT_TRUE(shows(panel.get(), "<h1>三月</h1>"));
    EXPECT_EQ(named<QLabel>(panel.get(), "letterBody")->text(), "**不是** Markdown");
    EXPECT_NE(named<QWidget>(panel.get(), "letterEvidence"), nullptr);

    // The clicked button's content is rebuilt on the next turn, once.
    panel->setContent(episode(shown));
    panel->flushRendering();
    const int before = panel->renderCount();
    QPointer<QAbstractButton> edit = named(panel.get(), "startEditing");
    ASSERT_TRUE(edit);
    edit->click();
    EXPECT_EQ(panel->renderCount(), before);
    EXPECT_TRUE(edit && edit->isVisibleTo(panel.get()));
    QCoreApplication::processEvents();
    EXPECT_EQ(panel->renderCount(), before + 1);
    EXPECT_NE(named<QLineEdit>(panel.get(), "editTitle"), nullptr);
}

TEST_F(InspectorPanelTest, ALongItemShowsItsFirstSessionRowsAtOnceAndTheRestInOrderOnLaterTurns) {
    // Session rows in the order the panel holds them, each by its window title.
    const auto rowTitles = [](const InspectorPanel &panel) {
        std::vector<std::string> titles;
        const QWidget *rows = named<QWidget>(&panel, "sessionEvidence");
        if (rows == nullptr) return titles;
        for (int index = 0; index < rows->layout()->count(); ++index) {
            const QWidget *row = rows->layout()->itemAt(index)->widget();
            for (const TavikText *text : row->findChildren<TavikText *>(QStringLiteral("windowTitle")))
                titles.push_back(text->text().toStdString());
        }
        return titles;
    };
    const auto longItem = [](const std::string &id, const std::string &prefix, int count) {
        std::vector<ActivitySession> sessions;
        for (int index = 0; index < count; ++index)
            sessions.push_back(session(100 + index, "Xcode", "工作", at(9).addingSeconds(60.0 * index), 50,
                                       prefix + std::to_string(index)));
        return item(id, std::move(sessions));
    };
    constexpr std::size_t count = 100;
    auto panel = makePanel();
    panel->setContent(episode(longItem("long", "标题 ", static_cast<int>(count))));
    showPanel(*panel);
    std::vector<std::string> titles = rowTitles(*panel);
    ASSERT_EQ(titles.size(), InspectorPanel::sessionRowsAtOnce);
    EXPECT_EQ(titles.front(), "标题 0");

    ZurevEdaveTest::waitUntil([&] { return rowTitles(*panel).size() == count; });
    titles = rowTitles(*panel);
    ASSERT_EQ(titles.size(), count);
    for (std::size_t index = 0; index < count; ++index) EXPECT_EQ(titles[index], "标题 " + std::to_string(index));
    QCoreApplication::processEvents();
    EXPECT_TRUE(shows(panel.get(), "标题 " + std::to_string(count - 1)));

    // Another subject while the first one's rows are still arriving: only the
    // new subject's rows, all of them, and none of the first one's.
    panel->setContent(episode(longItem("first", "旧 ", static_cast<int>(count))));
    panel->flushRendering();
    QCoreApplication::processEvents();
    panel->setContent(episode(longItem("second", "新 ", 30)));
    panel->flushRendering();
    ZurevEdaveTest::waitUntil([&] { return rowTitles(*panel).size() == 30u; });
    for (int turn = 0; turn < 20; ++turn) QCoreApplication::processEvents();
    titles = rowTitles(*panel);
    ASSERT_EQ(titles.size(), 30u);
    EXPECT_EQ(titles.back(), "新 29");
    EXPECT_EQ(countShown(panel.get(), "旧 0"), 0);
}

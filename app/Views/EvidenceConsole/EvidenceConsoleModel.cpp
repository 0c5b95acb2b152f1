#include "app/Views/EvidenceConsole/EvidenceConsoleModel.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QPointer>

#include "app/AI/AIAssistantStore.h"
#include "app/AI/TimelineDigestInputs.h"
#include "app/Capture/ActivityClassifier.h"
#include "app/Capture/ActivityStore.h"
#include "app/Diary/ZazarStore.h"
#include "app/Presentation/FeedbackCenter.h"
#include "app/Storage/LegacyDatabase.h"
#include "app/Storage/V2Store.h"
#include "app/Timeline/DayTimelines.h"
#include "app/Timeline/WorkerRelease.h"
#include "app/Support/UserFacingError.h"
#include "app/Views/EvidenceConsole/EvidenceReanalysis.h"
#include "app/Presentation/ReviewInbox.h"
#include "app/Support/BackgroundWork.h"
#include "platform/Calendar.h"
#include "platform/DateFormat.h"
#include "platform/Text.h"

namespace ZurevEdaveMac {

using ZurevEdavePlatform::Calendar;
using ZurevEdavePlatform::Date;

EvidenceConsoleModel::EvidenceConsoleModel(Stores stores, Date selectedDate, QObject *parent)
    : QObject(parent), stores_(std::move(stores)), selectedDate_(selectedDate) {}

Date EvidenceConsoleModel::now() const {
    return stores_.clock ? stores_.clock() : Date::now();
}

void EvidenceConsoleModel::setSelectedDate(Date date) {
    selectedDate_ = date;
    Q_EMIT changed();
}

bool EvidenceConsoleModel::isToday() const {
    return Calendar::current().isDateInToday(selectedDate_, now());
}

EvidenceConsoleRender EvidenceConsoleModel::render() const {
    ++renders_;
    EvidenceConsoleRender data;
    data.dayKey = ZazarEntry::dateFormatter().string(selectedDate_);
    data.isToday = isToday();
    data.headerDetail = "没有待确认项";
    data.emptyText = std::string(data.isToday ? "今天" : "这一天") + "没有需要确认的时间片。";
    if (stores_.store == nullptr || stores_.activity == nullptr || stores_.ai == nullptr) return data;

    // The day's timeline as the timeline page shows it without places, one
    // build for both, made on a worker: a day of thousands of sessions must
    // not hold the window. The day's digest is read on a worker too, and for
    // a digest that asks something the digest's inputs, exactly as the digest
    // task reads them, for its fingerprint.
    refreshDay();
    if (!shown_ || shownDay_ != data.dayKey) {
        data.isReading = true;
        data.headerDetail = "正在读取…";
        data.emptyText = "正在读取这一天的记录…";
        return data;
    }
    const std::shared_ptr<const ActivityTimeline> timeline = shown_;
    static const std::vector<TimelineDigestClarification> none;
    const std::vector<TimelineDigestClarification> *open = openQuestions(data.dayKey);

    for (TodayReviewRowModel &selected : TodayInbox::rows(timeline->foldedItems, open ? *open : none)) {
        EvidenceConsoleRow row;
        row.item = std::move(selected.item);
        row.clarification = std::move(selected.clarification);
        row.reason = row.clarification ? row.clarification->opening : row.item.needsReviewReason().value_or("待确认");
        row.timeRange = ZurevEdavePlatform::DateFormat::shortTime(row.item.start) + "–" +
                        ZurevEdavePlatform::DateFormat::shortTime(row.item.end);
        const double duration = row.item.duration();
        row.lengthText = duration >= 60 ? ActivityFormatter::time(duration) : "不到 1 分钟";
        row.focusID = std::string(focusPrefix) + row.item.id;
        data.rows.push_back(std::move(row));
    }
    if (!data.rows.empty()) data.headerDetail = std::to_string(data.rows.size()) + " 段活动需要补充理解";
    return data;
}

bool EvidenceConsoleModel::refreshDay() const {
    if (stores_.store == nullptr || stores_.activity == nullptr || stores_.ai == nullptr) return false;
    const std::string dayKey = ZazarEntry::dateFormatter().string(selectedDate_);
    // Nothing new, and the day is on screen or on its way.
    if (!buildWanted_ && (shownDay_ == dayKey || (building_ && buildingDay_ == dayKey))) return false;
    buildWanted_ = false;
    startBuild(dayKey);
    return building_ != nullptr && shown_ != nullptr && shownDay_ == dayKey;
}

EvidenceConsoleModel::~EvidenceConsoleModel() {
    // A console closed on a busy day holds its thousands of rows and sessions.
    releaseOnWorker(std::move(shown_));
    releaseOnWorker(std::move(lastInputs_));
}

void EvidenceConsoleModel::startBuild(const std::string &dayKey) const {
    ZazarStore &store = *stores_.store;
    auto inputs = std::make_shared<const DayTimelines::DayInputs>(
        DayTimelines::inputs(*stores_.activity, selectedDate_, store.captures(store.entry(selectedDate_)),
                             store.sharedTimelineAnnotations(), lastInputs_.get()));
    releaseOnWorker(std::exchange(lastInputs_, inputs));
    if (auto found = DayTimelines::kept(*inputs, {})) {
        releaseOnWorker(std::exchange(shown_, std::move(found)));
        shownDay_ = dayKey;
        building_.reset();
        return;
    }
    auto token = std::make_shared<int>(0);
    building_ = token;
    buildingDay_ = dayKey;
    QPointer<EvidenceConsoleModel> self(const_cast<EvidenceConsoleModel *>(this));
    startInBackground([self, inputs, token, dayKey] {
        std::shared_ptr<const ActivityTimeline> built = DayTimelines::timeline(*inputs, {});
        // Posted to the application object, which outlives every console.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, token, built = std::move(built), dayKey]() mutable {
                if (self)
                    self->arrive(token, std::move(built), dayKey);
                else
                    releaseOnWorker(std::move(built));
            },
            Qt::QueuedConnection);
    });
}

void EvidenceConsoleModel::arrive(const std::shared_ptr<const void> &token,
                                  std::shared_ptr<const ActivityTimeline> built, const std::string &dayKey) {
    // A newer build was asked for since: it follows. A day's timeline holds
    // thousands of rows: the one dropped, or replaced, goes on a worker.
    if (token != building_) return releaseOnWorker(std::move(built));
    building_.reset();
    releaseOnWorker(std::exchange(shown_, std::move(built)));
    shownDay_ = dayKey;
    Q_EMIT changed();
}

const std::vector<TimelineDigestClarification> *EvidenceConsoleModel::openQuestions(const std::string &dayKey) const {
    if (digestWanted_ || digestAskedDay_ != dayKey) {
        if (digestReads_ == nullptr) {
            AppDatabase *legacy = stores_.legacy != nullptr ? stores_.legacy : &AppDatabase::shared();
            EvidenceConsoleModel *self = const_cast<EvidenceConsoleModel *>(this);
            digestReads_ = new TimelineDigestReads(stores_.ai, legacy, self);
            digestReads_->readDigestToo();
            connect(digestReads_, &TimelineDigestReads::delivered, self,
                    [self](const TimelineDigestReads::Answer &answer) {
                        // Read for a day the console has left: not this day's.
                        if (answer.inputs.dayKey != ZazarEntry::dateFormatter().string(self->selectedDate_)) return;
                        std::vector<TimelineDigestClarification> open =
                            answer.userRecords
                                ? TodayInbox::openClarifications(answer.digest, answer.fingerprint, *answer.userRecords)
                                : std::vector<TimelineDigestClarification>{};
                        // The questions drawn so far: none before the day's first answer.
                        const bool drawn = self->openDay_ == answer.inputs.dayKey ? self->open_ == open : open.empty();
                        self->open_ = std::move(open);
                        self->openDay_ = answer.inputs.dayKey;
                        if (!drawn) Q_EMIT self->changed();
                    });
        }
        digestWanted_ = false;
        digestAskedDay_ = dayKey;
        digestReads_->ask(TimelineDigestInputs::gatherInMemory(*stores_.store, stores_.activity, selectedDate_));
    }
    return openDay_ == dayKey ? &open_ : nullptr;
}

bool EvidenceConsoleModel::waitForDay() {
    const auto reading = [this] { return building_ || (digestReads_ && digestReads_->isReading()); };
    if (!reading()) return false;
    const QDeadlineTimer deadline(30'000);
    while (reading() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return true;
}

void EvidenceConsoleModel::startAnnotating(const ActivityTimelineItem &item) {
    if (!item.annotationKey) return;
    annotatingItemID_ = item.id;
    draft_.clear();
    Q_EMIT changed();
}

void EvidenceConsoleModel::setDraft(std::string draft) {
    draft_ = std::move(draft);
}

void EvidenceConsoleModel::cancelAnnotating() {
    annotatingItemID_.reset();
    draft_.clear();
    Q_EMIT changed();
}

std::string EvidenceConsoleModel::openDetail(const ActivityTimelineItem &item) {
    cancelAnnotating();
    return std::string(focusPrefix) + item.id;
}

void EvidenceConsoleModel::toast(const std::string &text, bool error) {
    if (stores_.feedback != nullptr)
        stores_.feedback->show(QString::fromStdString(text), error ? FeedbackKind::error : FeedbackKind::success);
}

bool EvidenceConsoleModel::save(const ActivityTimelineItem &item, const std::optional<std::string> &title) {
    if (!item.annotationKey || stores_.store == nullptr) return false;
    ZazarStore &store = *stores_.store;
    const std::string &key = *item.annotationKey;
    TimelineAnnotation annotation;
    annotation.updatedAt = now();
    if (auto found = store.timelineAnnotations().find(key); found != store.timelineAnnotations().end())
        annotation = found->second;
    if (title) annotation.title = *title;
    annotation.isReviewed = true;
    annotation.reviewedAt = now();
    try {
        store.saveTimelineAnnotation(annotation, key);
    } catch (const std::exception &error) {
        toast("保存失败：" + UserFacingError::message(error), true);
        return false;
    }
    return true;
}

bool EvidenceConsoleModel::saveQuickAnnotation(const ActivityTimelineItem &item) {
    if (!item.annotationKey) return false;
    const std::string text = ZurevEdavePlatform::Text::trimmed(draft_);
    if (text.empty()) return false;
    if (!save(item, text)) return false;
    toast("已补充：" + text, false);
    annotatingItemID_.reset();
    draft_.clear();
    Q_EMIT changed();
    reanalyze();
    return true;
}

bool EvidenceConsoleModel::dismiss(const ActivityTimelineItem &item) {
    if (!save(item, std::nullopt)) return false;
    toast("已标记不用管", false);
    return true;
}

void EvidenceConsoleModel::reanalyze() {
    if (stores_.ai == nullptr || stores_.store == nullptr || !stores_.ai->isConfigured()) return;
    // The lists of the moment of the save travel with the run; the page does not.
    AppDatabase *legacy = stores_.legacy != nullptr ? stores_.legacy : &AppDatabase::shared();
    EvidenceReanalysis::of(*stores_.ai)
        .request(TimelineDigestInputs::gatherInMemory(*stores_.store, stores_.activity, selectedDate_), legacy);
}

}  // namespace ZurevEdaveMac

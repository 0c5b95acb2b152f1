#include "app/Views/Inspector/InspectorPanelModel.h"

#include <QTimer>
#include <QVariantMap>

#include <algorithm>
#include <any>

#include "app/Diary/ZazarStore.h"
#include "app/Library/AskEvidence.h"
#include "app/Library/MemoryArchive.h"
#include "app/Library/MemoryLibraryStore.h"
#include "app/Presentation/FeedbackCenter.h"
#include "app/Support/UserFacingError.h"
#include "app/Timeline/ActivityTimeline.h"
#include "platform/Notifier.h"

namespace ZurevEdaveMac {

using ZurevEdavePlatform::Date;

InspectorPanelModel::InspectorPanelModel(Stores stores, QObject *parent)
    : QObject(parent), stores_(std::move(stores)), feedbackTimer_(new QTimer(this)) {
    feedbackTimer_->setSingleShot(true);
    feedbackTimer_->setInterval(feedbackMilliseconds);
    connect(feedbackTimer_, &QTimer::timeout, this, [this] {
        if (!feedback_) return;
        feedback_.reset();
        Q_EMIT changed();
    });
    if (stores_.store != nullptr) {
        // A letter or a day that arrives by sync or a restore is shown as stored.
        const auto diaryChanged = [this] {
            if (content_) Q_EMIT changed();
        };
        connect(stores_.store, &ZazarStore::dataChanged, this, diaryChanged);
        connect(stores_.store, &ZazarStore::localStateChanged, this, diaryChanged);
    }
}

Date InspectorPanelModel::now() const {
    return stores_.clock ? stores_.clock() : Date::now();
}

void InspectorPanelModel::setContent(std::optional<InspectorContent> content) {
    content_ = std::move(content);
    if (const ActivityTimelineItem *item = episode()) resetEditingIfNecessary(*item);
    Q_EMIT changed();
}

const ActivityTimelineItem *InspectorPanelModel::episode() const {
    if (!content_) return nullptr;
    const auto *subject = std::get_if<InspectorContent::Episode>(&content_->value);
    if (subject == nullptr) return nullptr;
    return std::any_cast<ActivityTimelineItem>(&subject->item);
}

namespace {

// The annotations as the diary holds them now, on the item and its fragments:
// one saved in the form, by another device or by a restore since the item was
// handed in is shown, and one removed is gone, as the timeline builds them.
void takeStoredAnnotations(ActivityTimelineItem &item, const TimelineAnnotations &annotations) {
    if (item.annotationKey) {
        const auto found = annotations.find(*item.annotationKey);
        item.annotation = found != annotations.end() ? std::optional(found->second) : std::nullopt;
    }
    for (ActivityTimelineItem &fragment : item.fragments) takeStoredAnnotations(fragment, annotations);
}

}  // namespace

std::optional<InspectorContent> InspectorPanelModel::currentContent() const {
    if (!content_ || stores_.store == nullptr) return content_;
    const ZazarStore &store = *stores_.store;
    InspectorContent current = *content_;
    if (auto *episode = std::get_if<InspectorContent::Episode>(&current.value)) {
        if (auto *item = std::any_cast<ActivityTimelineItem>(&episode->item)) {
            takeStoredAnnotations(*item, store.timelineAnnotations());
            episode->title = item->title();
        }
    } else if (auto *held = std::get_if<InspectorContent::DurableMemory>(&current.value)) {
        // A memory the library no longer holds stays as it was handed in.
        if (stores_.library != nullptr) {
            const std::vector<Memory> &memories = stores_.library->durableMemories();
            const auto found = std::find_if(memories.begin(), memories.end(),
                                            [&](const Memory &memory) { return memory.id == held->memory.id; });
            if (found != memories.end()) held->memory = *found;
        }
    } else if (auto *reflection = std::get_if<InspectorContent::Reflection>(&current.value)) {
        const auto &letters = store.monthlyLetters();
        if (const auto found = letters.find(reflection->letter.month); found != letters.end())
            reflection->letter = found->second;
    } else if (auto *archived = std::get_if<InspectorContent::ArchiveDay>(&current.value)) {
        // A day the diary holds nothing for stays as it was handed in.
        const auto entry = store.entryIndex().find(archived->dayKey);
        const auto notes = store.quickCaptures().find(archived->dayKey);
        const bool known = entry != store.entryIndex().end();
        if (known || notes != store.quickCaptures().end()) {
            MemoryArchiveDay day;
            if (const auto *handed = std::any_cast<MemoryArchiveDay>(&archived->day)) day = *handed;
            if (known) day.entry = entry->second;
            day.entry.date = archived->dayKey;
            day.captures = store.captures(day.entry);
            archived->day = std::move(day);
        }
    }
    return current;
}

bool InspectorPanelModel::sameContent(const InspectorContent &a, const InspectorContent &b) {
    if (a.value.index() != b.value.index()) return false;
    return std::visit(
        [&b](const auto &left) {
            using T = std::decay_t<decltype(left)>;
            const T &right = std::get<T>(b.value);
            const auto sameRecord = [](const auto *x, const auto *y) {
                return x != nullptr && y != nullptr ? *x == *y : x == y;
            };
            if constexpr (std::is_same_v<T, InspectorContent::Episode>) {
                return left.itemID == right.itemID && sameRecord(std::any_cast<ActivityTimelineItem>(&left.item),
                                                                 std::any_cast<ActivityTimelineItem>(&right.item));
            } else if constexpr (std::is_same_v<T, InspectorContent::Evidence>) {
                return left.title == right.title && sameRecord(std::any_cast<std::vector<AskEvidence>>(&left.items),
                                                               std::any_cast<std::vector<AskEvidence>>(&right.items));
            } else if constexpr (std::is_same_v<T, InspectorContent::ArchiveDay>) {
                return left.dayKey == right.dayKey && sameRecord(std::any_cast<MemoryArchiveDay>(&left.day),
                                                                 std::any_cast<MemoryArchiveDay>(&right.day));
            } else if constexpr (std::is_same_v<T, InspectorContent::DurableMemory>) {
                return left.memory == right.memory;
            } else {
                return left.letter == right.letter;
            }
        },
        a.value);
}

void InspectorPanelModel::setFields(EditingFields fields) {
    if (fields == fields_) return;
    fields_ = std::move(fields);
    Q_EMIT changed();
}

void InspectorPanelModel::toggleEditing(const ActivityTimelineItem &item) {
    if (!isEditing_) {
        // The shell's item is the timeline as it was built; after a save it
        // lags behind, so the form starts from what the store holds now.
        fields_ = {};
        if (item.annotationKey && stores_.store != nullptr) {
            const auto &annotations = stores_.store->timelineAnnotations();
            if (auto found = annotations.find(*item.annotationKey); found != annotations.end()) {
                const TimelineAnnotation &a = found->second;
                fields_ = {a.title, a.note, a.placeName, a.activityLabel, a.isFavorite, a.isReviewed};
            }
        }
        editingItemID_ = item.id;
        isEditing_ = true;
        Q_EMIT changed();
        return;
    }
    if (!item.annotationKey || stores_.store == nullptr) {
        isEditing_ = false;
        Q_EMIT changed();
        return;
    }
    ZazarStore &store = *stores_.store;
    const std::string &key = *item.annotationKey;
    TimelineAnnotation annotation;
    annotation.updatedAt = now();
    if (auto found = store.timelineAnnotations().find(key); found != store.timelineAnnotations().end())
        annotation = found->second;
    annotation.title = fields_.title;
    annotation.note = fields_.note;
    annotation.placeName = fields_.placeName;
    annotation.activityLabel = fields_.activityLabel;
    annotation.isFavorite = fields_.favorite;
    annotation.isReviewed = fields_.reviewed;
    annotation.reviewedAt = fields_.reviewed ? std::optional<Date>(now()) : std::nullopt;
    try {
        store.saveTimelineAnnotation(annotation, key);
    } catch (const std::exception &error) {
        // The form stays open with what was typed, so nothing is lost.
        notify("保存失败：" + UserFacingError::message(error));
        return;
    }
    isEditing_ = false;
    Q_EMIT changed();
    notify("已保存整理");
}

void InspectorPanelModel::cancelEditing() {
    if (!isEditing_) return;
    isEditing_ = false;
    Q_EMIT changed();
}

void InspectorPanelModel::clearAnnotation(const ActivityTimelineItem &item) {
    if (!item.annotationKey || stores_.store == nullptr) return;
    TimelineAnnotation empty;
    empty.updatedAt = now();
    try {
        stores_.store->saveTimelineAnnotation(empty, *item.annotationKey);
    } catch (const std::exception &error) {
        notify("清除失败：" + UserFacingError::message(error));
        return;
    }
    notify("已清除这次整理的标注");
}

void InspectorPanelModel::resetEditingIfNecessary(const ActivityTimelineItem &item) {
    if (editingItemID_ == item.id) return;
    editingItemID_ = item.id;
    isEditing_ = false;
    fields_ = {};
}

void InspectorPanelModel::requestDelete(const QuickCapture &capture) {
    captureToDelete_ = capture;
    Q_EMIT changed();
}

void InspectorPanelModel::confirmDelete() {
    const std::optional<QuickCapture> capture = std::move(captureToDelete_);
    captureToDelete_.reset();
    if (capture) deleteCapture(*capture);
    Q_EMIT changed();
}

void InspectorPanelModel::cancelDelete() {
    if (!captureToDelete_) return;
    captureToDelete_.reset();
    Q_EMIT changed();
}

void InspectorPanelModel::deleteCapture(const QuickCapture &capture) {
    if (stores_.store == nullptr) return;
    ZazarStore &store = *stores_.store;
    const ZazarEntry entry = store.entry(capture.createdAt);
    store.removeQuickCapture(capture, entry);
    // Only the note's absence decides: a save state left from an earlier
    // operation says nothing about this one.
    bool remains = false;
    for (const QuickCapture &note : store.captures(entry)) remains = remains || note.id == capture.id;
    if (!remains) {
        notify("已删除这条快记");
        return;
    }
    const auto *failed = std::get_if<JournalSaveState::Failed>(&store.saveState().value);
    notify("删除失败：" + (failed != nullptr ? failed->message : std::string("快记仍保留在本机。")));
}

void InspectorPanelModel::setMemoryConfirmation(const Memory &memory, bool confirmed) {
    if (stores_.library == nullptr) return;
    const bool stored = stores_.library->setConfirmation(memory, confirmed, confirmed ? "" : "用户标记为不准确");
    if (confirmed)
        notify(stored ? "已确认这条长期记忆" : "确认失败：无法写入本地状态");
    else
        notify(stored ? "已标记为不准确" : "标记失败：无法写入本地状态");
}

void InspectorPanelModel::openDayInToday(const std::string &dayKey) {
    QVariantMap info;
    info.insert(QStringLiteral("value"), QStringLiteral("goDate"));
    info.insert(QStringLiteral("date"), QString::fromStdString(dayKey));
    ZurevEdavePlatform::Notifier::instance().postMenuCommand(info);
}

void InspectorPanelModel::notify(const std::string &message) {
    feedback_ = message;
    if (stores_.feedback != nullptr)
        stores_.feedback->show(QString::fromStdString(message), message.find("失败") != std::string::npos
                                                                    ? FeedbackKind::error
                                                                    : FeedbackKind::success);
    feedbackTimer_->start();
    Q_EMIT changed();
}

}  // namespace ZurevEdaveMac

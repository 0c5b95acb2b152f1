#pragma once

// The evidence console without its widgets: which stretches of the selected
// day still need the user's word (long activity nothing describes, and items
// the day's digest still asks about while the digest describes the current
// evidence), the one-line editor's state, and the save and dismissal that
// write an annotation and then ask the AI store to understand the day again.
// The digest is compared through the shared timeline fingerprint with the
// same inputs as the Today and Timeline pages, read on a worker: until it
// arrives the rows show the day's last known questions, or none, never
// another day's. Main thread only.

#include <QObject>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Timeline/ActivityTimeline.h"
#include "app/Timeline/DayTimelines.h"
#include "app/Timeline/TimelineDigest.h"
#include "platform/Date.h"

namespace ZurevEdaveMac {

class AIAssistantStore;
class ActivityStore;
class AppDatabase;
class FeedbackCenter;
class TimelineDigestReads;
class ZazarStore;

struct EvidenceConsoleRow {
    ActivityTimelineItem item;
    std::optional<TimelineDigestClarification> clarification;
    // The question's opening, the review reason or "待确认".
    std::string reason;
    // Start "–" end, short clock times.
    std::string timeRange;
    std::string lengthText;
    // "console-review:" + the item's id.
    std::string focusID;
    bool canAnnotate() const { return item.annotationKey.has_value(); }
};

struct EvidenceConsoleRender {
    std::string dayKey;
    bool isToday = false;
    // The day's build has not arrived yet: no rows, the header says so.
    bool isReading = false;
    std::vector<EvidenceConsoleRow> rows;
    // "N 段活动需要补充理解" or "没有待确认项".
    std::string headerDetail;
    // "今天没有需要确认的时间片。" or "这一天没有需要确认的时间片。".
    std::string emptyText;
};

class EvidenceConsoleModel : public QObject {
    Q_OBJECT
public:
    struct Stores {
        ZazarStore *store = nullptr;
        ActivityStore *activity = nullptr;
        AIAssistantStore *ai = nullptr;
        // AppDatabase::shared() when null.
        AppDatabase *legacy = nullptr;
        FeedbackCenter *feedback = nullptr;
        std::function<ZurevEdavePlatform::Date()> clock;
    };

    static constexpr std::string_view focusPrefix = "console-review:";

    EvidenceConsoleModel(Stores stores, ZurevEdavePlatform::Date selectedDate, QObject *parent = nullptr);
    ~EvidenceConsoleModel() override;

    ZurevEdavePlatform::Date selectedDate() const { return selectedDate_; }
    // Another day keeps the editor's state: it shows again if its item does.
    void setSelectedDate(ZurevEdavePlatform::Date date);
    bool isToday() const;

    // The day's queue of the day's latest build. The build is made on a
    // worker when the day or what it is made of changed, and the console
    // shows the build before until it arrives (nothing for another day).
    EvidenceConsoleRender render() const;
    // The stores changed or the clock moved: the next render asks for the
    // day's build again, made only when its inputs changed.
    void dayMayHaveChanged() {
        buildWanted_ = true;
        digestWanted_ = true;
    }
    // The AI store changed (its digest, settings, rules or memories): the
    // day's digest and fingerprint are read again at the next render.
    void digestInputsMayHaveChanged() { digestWanted_ = true; }
    // Asks for the day's build when it is wanted; true when the day on
    // screen stays as drawn until the build arrives (the same day, made of
    // something new). Another day is drawn at once as being read.
    bool refreshDay() const;
    // Waits (running the event loop) for the day's build and fingerprint
    // under way; true when one was under way. For a caller that must see the
    // day now.
    bool waitForDay();
    int renderCount() const { return renders_; }

    const std::optional<std::string> &annotatingItemID() const { return annotatingItemID_; }
    const std::string &draft() const { return draft_; }
    // 写一句: this row's editor, empty and focused.
    void startAnnotating(const ActivityTimelineItem &item);
    // Typing changes the draft only.
    void setDraft(std::string draft);
    // 取消, or a row opened: the editor closes and its text goes.
    void cancelAnnotating();
    // The focus identifier of the row, after closing the editor.
    std::string openDetail(const ActivityTimelineItem &item);
    // 保存 or Return: the trimmed draft becomes the item's title, confirmed.
    // True when it was saved (the editor closes and the day is understood again).
    bool saveQuickAnnotation(const ActivityTimelineItem &item);
    // 不用管: the item is confirmed without text.
    bool dismiss(const ActivityTimelineItem &item);

Q_SIGNALS:
    // The editor's state or the day changed.
    void changed();

private:
    ZurevEdavePlatform::Date now() const;
    bool save(const ActivityTimelineItem &item, const std::optional<std::string> &title);
    void toast(const std::string &text, bool error);
    void reanalyze();

    Stores stores_;
    ZurevEdavePlatform::Date selectedDate_;
    std::optional<std::string> annotatingItemID_;
    std::string draft_;
    mutable int renders_ = 0;
    // The build shown, of the day `shownDay_`, and the one under way.
    void startBuild(const std::string &dayKey) const;
    void arrive(const std::shared_ptr<const void> &token, std::shared_ptr<const ActivityTimeline> built,
                const std::string &dayKey);
    mutable std::shared_ptr<const ActivityTimeline> shown_;
    mutable std::string shownDay_;
    mutable bool buildWanted_ = true;
    mutable std::shared_ptr<const void> building_;
    mutable std::string buildingDay_;
    mutable std::shared_ptr<const DayTimelines::DayInputs> lastInputs_;

    // The questions of the day's digest that are open, as last read on a
    // worker (of `openDay_`), asked again for another day or when the inputs
    // may have changed; null until the day's first answer.
    const std::vector<TimelineDigestClarification> *openQuestions(const std::string &dayKey) const;
    mutable TimelineDigestReads *digestReads_ = nullptr;
    mutable std::vector<TimelineDigestClarification> open_;
    mutable std::string openDay_;
    mutable std::string digestAskedDay_;
    mutable bool digestWanted_ = true;
};

}  // namespace ZurevEdaveMac

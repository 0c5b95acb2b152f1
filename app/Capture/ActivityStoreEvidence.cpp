// The store's sessions in the fact store, quick notes as replicated events,
// clearing the record, and restoring a backup's sessions.

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <system_error>

#include <QCoreApplication>
#include <QTimer>

#include "app/Capture/ActivityClassifier.h"
#include "app/Capture/ActivityStore.h"
#include "app/Capture/ActivityV2Projection.h"
#include "app/Capture/ActivityDayFiles.h"
#include "app/Storage/LocalStorageProtection.h"
#include "app/Storage/V2Store.h"
#include "core/OperationCatalogue.h"
#include "core/SessionBuilder.h"
#include "core/SharedUserState.h"
#include "core/StateOperationResolver.h"
#include "core/SyncRunReport.h"
#include "platform/Calendar.h"
#include "platform/Crypto.h"
#include "platform/Files.h"
#include "platform/Json.h"
#include "platform/Notifier.h"

namespace ZurevEdaveMac {

namespace fs = std::filesystem;
using ZurevEdavePlatform::Date;
using ZurevEdavePlatform::Uuid;

namespace {

bool isQuickCaptureKind(const std::string &kind) {
    return kind == "quickCapture" || kind == "manual.quickCapture" || kind == "manual.note";
}

bool matchesNote(const RawEvent &event, const QuickCapture &capture) {
    return isQuickCaptureKind(event.persistedKind()) && event.payload.text && *event.payload.text == capture.text;
}

std::string quickCaptureSourceHash(const QuickCapture &capture) {
    return ZurevEdavePlatform::Crypto::sha256Hex(
        "quick-capture|" + capture.id.uuidString() + "|" +
        ZurevEdavePlatform::doubleBitsDecimal(capture.createdAt.unixSeconds()) + "|" + capture.text);
}

// A note stored under its own id, as its id, time and text hashed: the marks
// are kept side by side in one local preference.
constexpr std::size_t markLength = 16;
// The marks of the notes stored since that preference was last written
// whole: a saved note adds its mark to this short list rather than writing
// the marks of the whole history again. Once it holds this many, it is
// folded into the whole list. A version that reads only the whole list
// looks the newest notes up by their events once, as for unmarked notes.
constexpr std::string_view recentNoteMarksKey = "quickCapture.storedMarks.recent";
constexpr std::size_t recentMarksFolded = 256;

// `marks` with those of `added` it does not hold yet, in their order. The
// marks there are walked once, not copied one by one.
std::string withMarks(std::string marks, const std::vector<std::string_view> &added) {
    std::set<std::string_view> missing(added.begin(), added.end());
    for (std::string_view kept = marks; kept.size() >= markLength && !missing.empty(); kept.remove_prefix(markLength))
        missing.erase(kept.substr(0, markLength));
    for (std::string_view mark : added)
        if (missing.erase(mark) > 0) marks += mark;
    return marks;
}

// The text of whole marks only.
std::string wholeMarks(std::optional<std::string> kept) {
    std::string marks = std::move(kept).value_or("");
    marks.resize(marks.size() - marks.size() % markLength);
    return marks;
}

std::string storedNoteMark(const std::string &sourceHash) { return sourceHash.substr(0, markLength); }

std::set<std::string> storedNoteMarks(std::string_view kept) {
    std::set<std::string> marks;
    for (; kept.size() >= markLength; kept.remove_prefix(markLength)) marks.emplace(kept.substr(0, markLength));
    return marks;
}

// A move that never replaces what is at `to`.
void moveItem(const fs::path &from, const fs::path &to) {
    if (ZurevEdavePlatform::Files::fileExists(to)) throw ZurevEdavePlatform::Files::FileError(EEXIST, to, "move");
    std::error_code error;
    fs::rename(from, to, error);
    if (error) throw ZurevEdavePlatform::Files::FileError(error.value(), from, "move");
}

void removeQuietly(const fs::path &folder) {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

}  // namespace

// MARK: Evidence

bool ActivityStore::persistV2Evidence(const ActivitySession &session) {
    if (v2Store().insertRawEvent(ActivityV2Projection::rawEvent(session, capturesTitles_, now()))) return true;
    storageSummary_ = "V2 事实库写入失败：" + v2ErrorText();
    return false;
}

bool ActivityStore::clearOwnActivityEvidence(const std::vector<Uuid> &keep) {
    // Only this device's own sessions: clearing here must not delete, and
    // replicate the deletion of, what other devices recorded.
    const auto local = v2Store().localDeviceIdentifier();
    const std::set<Uuid> kept(keep.begin(), keep.end());
    return v2Store().clearActivityEvidence(
        [&](const RawEvent &event) { return local && event.originDeviceID == local && !kept.contains(event.id); });
}

void ActivityStore::rebuildV2EvidenceAfterRestore() {
    finishProjectionCheck();
    std::vector<Uuid> current;
    for (const ActivitySession &session : sessions_) current.push_back(session.id);
    if (!clearOwnActivityEvidence(current)) {
        storageSummary_ = "V2 证据重建失败：" + v2ErrorText();
        publish();
        return;
    }
    for (std::size_t first = 0; first < sessions_.size();) {
        const std::string key = ActivityDayFiles::dayKey(sessions_[first].start);
        const std::size_t last = dayRange(key, first).second;
        const std::vector<ActivitySession> day(sessions_.begin() + static_cast<std::ptrdiff_t>(first),
                                               sessions_.begin() + static_cast<std::ptrdiff_t>(last));
        first = last;
        if (!projectDay(key, day, false)) {
            storageSummary_ = "V2 证据重建失败：" + v2ErrorText();
            publish();
            return;
        }
    }
}

void ActivityStore::clearActivity() {
    finishProjectionCheck();
    stopTracking();
    // No write behind may bring a day back into the folder being removed.
    flushDayFiles();
    sessions_.clear();
    sessionsReplaced();
    dayStatsCache_.clear();
    if (const auto &folder = activityDirectory()) removeQuietly(*folder);
    storageSummary_ = clearOwnActivityEvidence({}) ? "已清除 macOS 实时足迹。"
                                                   : "本地足迹已清除；V2 事实库清理失败：" + v2ErrorText();
    publish();
}

// MARK: Quick notes

std::optional<RawEvent> ActivityStore::matchingQuickCaptureEvent(const QuickCapture &capture) {
    const std::vector<RawEvent> byID = v2Store().rawEvents(std::vector<Uuid>{capture.id});
    if (!byID.empty()) {
        const RawEvent &event = byID.front();
        if (matchesNote(event, capture) && event.timestamp == capture.createdAt) return event;
        return std::nullopt;
    }
    // The note's event may be stored under another id (written by another
    // device for the same note): a quick capture of the same text within a
    // minute, read through the kind index rather than from every event.
    std::optional<RawEvent> best;
    double bestDistance = 0;
    for (const RawEvent &event : v2Store().storedRawEventsOfKinds(
             {"quickCapture", "manual.quickCapture", "manual.note"},
             std::pair(capture.createdAt.addingSeconds(-61), capture.createdAt.addingSeconds(61)))) {
        if (!matchesNote(event, capture)) continue;
        const double distance = std::fabs(event.timestamp.secondsSince(capture.createdAt));
        if (!(distance < 60)) continue;
        if (!best || distance < bestDistance ||
            (distance == bestDistance && event.id.uuidString() < best->id.uuidString())) {
            best = event;
            bestDistance = distance;
        }
    }
    return best;
}

std::set<Uuid> ActivityStore::quickCapturesStoredUnderTheirIDs(const std::vector<QuickCapture> &captures) {
    // A note found stored stays stored until its event is removed: the fact
    // store never deletes an event row. Each found note leaves a mark there
    // (its id, time and text hashed), so a launch reads only the events of
    // notes written, changed or removed since, not every note of the history.
    // The marks go with the fact store: one restored from a backup holds the
    // marks of what it holds.
    const std::string kept = wholeMarks(v2Store().userPref(std::string(storedNoteMarksKey)));
    const std::string recent = wholeMarks(v2Store().userPref(std::string(recentNoteMarksKey)));
    const std::set<std::string> marks = storedNoteMarks(kept + recent);

    std::map<Uuid, const QuickCapture *> byID;
    std::map<Uuid, std::string> markOf;
    std::vector<Uuid> marked;
    for (const QuickCapture &capture : captures) {
        if (!byID.emplace(capture.id, &capture).second) continue;
        std::string mark = storedNoteMark(quickCaptureSourceHash(capture));
        if (marks.contains(mark)) marked.push_back(capture.id);
        markOf.emplace(capture.id, std::move(mark));
    }
    const ZurevEdaveCore::TavikTextSet removed = v2Store().removedEventTargets(marked);
    std::set<Uuid> stored;
    for (const Uuid &id : marked)
        if (!removed.contains(ZurevEdaveCore::OperationCatalogue::eventTarget(id))) stored.insert(id);
    std::vector<Uuid> unmarked;
    for (const auto &[id, capture] : byID)
        if (!stored.contains(id)) unmarked.push_back(id);
    if (unmarked.empty() && marks.size() == stored.size()) return stored;
    if (!unmarked.empty()) {
        for (const RawEvent &event : v2Store().rawEvents(unmarked)) {
            const auto found = byID.find(event.id);
            if (found != byID.end() && matchesNote(event, *found->second) &&
                event.timestamp == found->second->createdAt)
                stored.insert(event.id);
        }
    }
    // Only the marks of the notes there are now: deleted notes' marks go.
    std::string value;
    value.reserve(stored.size() * markLength);
    for (const Uuid &id : stored) value += markOf.at(id);
    if (value != kept) v2Store().setUserPref(std::string(storedNoteMarksKey), value);
    if (!recent.empty()) v2Store().setUserPref(std::string(recentNoteMarksKey), "");
    return stored;
}

void ActivityStore::markStoredQuickCapture(const std::string &sourceHash) {
    markStoredQuickCaptures({storedNoteMark(sourceHash)});
}

void ActivityStore::markStoredQuickCaptures(const std::vector<std::string> &added) {
    if (added.empty()) return;
    // Best effort: an unmarked note is looked up at the next launch.
    const std::string recent = wholeMarks(v2Store().userPref(std::string(recentNoteMarksKey)));
    const std::string newer = withMarks(recent, {added.begin(), added.end()});
    if (newer.size() == recent.size()) return;
    if (newer.size() < recentMarksFolded * markLength) {
        (void)v2Store().setUserPref(std::string(recentNoteMarksKey), newer);
        return;
    }
    (void)v2Store().writeTogether([&] {
        std::vector<std::string_view> folded;
        for (std::string_view rest = newer; rest.size() >= markLength; rest.remove_prefix(markLength))
            folded.push_back(rest.substr(0, markLength));
        const std::string whole = withMarks(wholeMarks(v2Store().userPref(std::string(storedNoteMarksKey))), folded);
        return v2Store().setUserPref(std::string(storedNoteMarksKey), whole) &&
               v2Store().setUserPref(std::string(recentNoteMarksKey), "");
    });
}

bool ActivityStore::replicateQuickCapture(const QuickCapture &capture, const std::optional<std::string> &filedDay) {
    // A note stored under its own id leaves its mark at once, so no launch
    // reads its event to find it stored.
    if (const std::optional<RawEvent> matched = matchingQuickCaptureEvent(capture)) {
        if (matched->id == capture.id) markStoredQuickCapture(quickCaptureSourceHash(capture));
        return true;
    }
    const RawEvent event = quickCaptureEvent(capture, filedDay);
    if (!v2Store().insertRawEvent(event)) return false;
    markStoredQuickCapture(event.sourceHash);
    return true;
}

std::set<Uuid> ActivityStore::replicateQuickCaptures(const std::vector<QuickCaptureHandover> &notes,
                                                     const std::function<bool(const Uuid &)> &skip) {
    // One transaction for the whole batch and one read and write of the
    // marks: a note more costs its own event, not the notes before it.
    std::set<Uuid> handedOver;
    std::vector<std::string> marks;
    const V2Store::QuietChanges quiet;
    const bool committed = v2Store().writeTogether([&] {
        for (const QuickCaptureHandover &handover : notes) {
            const QuickCapture &capture = handover.note;
            // Asked inside the transaction: a note removed or changed on the
            // window's thread meanwhile is left to that edit's own hand-over.
            if (skip && skip(capture.id)) continue;
            if (!handover.stored) {
                if (const std::optional<RawEvent> matched = matchingQuickCaptureEvent(capture)) {
                    if (matched->id == capture.id) marks.push_back(storedNoteMark(quickCaptureSourceHash(capture)));
                } else {
                    const RawEvent event = quickCaptureEvent(capture, handover.day);
                    if (!v2Store().insertRawEvent(event)) continue;
                    marks.push_back(storedNoteMark(event.sourceHash));
                }
            }
            if (handover.metadata && !v2Store().persistSharedUserRecord(*handover.metadata)) continue;
            handedOver.insert(capture.id);
        }
        markStoredQuickCaptures(marks);
        return true;
    });
    if (quiet.heldBack()) announceHandOverSoon();
    return committed ? handedOver : std::set<Uuid>{};
}

void ActivityStore::announceHandOverSoon() {
    if (handOverAnnouncement_->exchange(true)) return;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [pending = handOverAnnouncement_] {
            QTimer::singleShot(1000, QCoreApplication::instance(), [pending] {
                pending->store(false);
                ZurevEdavePlatform::Notifier::instance().postLocalCanonicalStateDidChange();
            });
        },
        Qt::QueuedConnection);
}

RawEvent ActivityStore::quickCaptureEvent(const QuickCapture &capture, const std::optional<std::string> &filedDay) {
    RawEvent event;
    event.id = capture.id;
    event.timestamp = capture.createdAt;
    event.recordedAt = Date::now();
    event.observedTimeZoneIdentifier = ZurevEdavePlatform::Calendar::current().timeZoneIdentifier();
    event.source = RawEventSource::manual;
    event.kind = RawEventKind::quickCapture;
    event.payload.text = capture.text;
    if (filedDay && *filedDay != ZazarEntry::dateFormatter().string(capture.createdAt)) event.payload.dayKey = filedDay;
    event.sourceHash = quickCaptureSourceHash(capture);
    return event;
}

bool ActivityStore::tombstoneQuickCapture(const QuickCapture &capture) {
    const std::optional<RawEvent> event = matchingQuickCaptureEvent(capture);
    if (!event) return false;
    const std::string target = "event:" + event->id.uuidString();
    const auto tombstoned = ZurevEdaveCore::StateOperationResolver::tombstonedObjectIDs(v2Store().allStateOperations());
    if (!tombstoned.contains(target)) {
        if (v2Store().rawEvents(std::vector<Uuid>{event->id}).empty()) return false;
        const auto device = v2Store().localDeviceIdentifier();
        if (!device) return false;
        const auto stored = v2Store().appendStateOperationsAtomically(
            {ZurevEdaveCore::OperationCatalogue::quickCaptureTombstoneDraft(event->id, *device)});
        if (!stored || stored->empty()) return false;
    }
    const std::string key = event->id.lowercaseString();
    const V2Store::SharedRecords records = v2Store().sharedUserRecordList();
    for (const ZurevEdaveCore::TavikSharedStateRecord &record : *records) {
        if (record.kind != ZurevEdaveCore::TavikSharedStateRecordKind::quickCaptureMetadata ||
            record.logicalKey != key || record.status != "current")
            continue;
        if (auto metadata = record.quickCaptureMetadata()) {
            metadata->eventID = event->id;
            metadata->updatedAt = Date::now();
            if (auto deleted = ZurevEdaveCore::TavikSharedStateRecord::quickCaptureMetadata(*metadata, "deleted"))
                (void)v2Store().persistSharedUserRecord(*deleted);
        }
        break;
    }
    return true;
}

bool ActivityStore::generateDiagnosticTestEvent() {
    RawEvent event;
    event.id = Uuid::random();
    event.timestamp = Date::now();
    event.recordedAt = event.timestamp;
    event.observedTimeZoneIdentifier = ZurevEdavePlatform::Calendar::current().timeZoneIdentifier();
    event.source = RawEventSource::manual;
    event.kind = RawEventKind::quickCapture;
    event.payload.text = "Developer Diagnostics test event";
    return v2Store().insertRawEvent(event);
}

std::int64_t ActivityStore::rebuildDiagnosticProjections() {
    v2Store().rebuildDerivedState();
    std::vector<ZurevEdaveCore::TavikEvent> events;
    for (const RawEvent &event : v2Store().effectiveRawEvents())
        if (auto replica = event.replica()) events.push_back(std::move(*replica));
    const auto built = ZurevEdaveCore::SessionBuilder::build(events, 7200);
    ZurevEdavePlatform::Notifier::instance().postCanonicalSyncDidChange();
    return static_cast<std::int64_t>(built.size());
}

// MARK: Restore

void ActivityStore::restoreBackup(const std::vector<ActivitySession> &given) {
    const std::optional<fs::path> live = activityDirectory();
    if (!live) throw ActivityRestoreError("实时足迹目录不可用，无法恢复备份。");
    // The launch's sessions are projected before they are replaced.
    finishProjectionCheck();
    std::vector<ActivitySession> restored = given;
    std::stable_sort(restored.begin(), restored.end(),
                     [](const ActivitySession &a, const ActivitySession &b) { return a.start < b.start; });
    const fs::path parent = live->parent_path();
    const fs::path staging = parent / ("Activity-restore-" + Uuid::random().uuidString());
    const fs::path previous = parent / (std::string(ActivityDayFiles::setAsidePrefix) + Uuid::random().uuidString());

    LocalStorageProtection::ensurePrivateDirectory(staging);
    try {
        std::map<std::string, std::vector<ActivitySession>> days;
        for (const ActivitySession &session : restored)
            days[ActivityDayFiles::dayKey(session.start)].push_back(session);
        for (const auto &[key, day] : days)
            ActivityDayFiles::writeDayFile(day, ActivityDayFiles::dayFileURL(staging, key));
    } catch (...) {
        removeQuietly(staging);
        throw;
    }

    const bool wasTracking = isTracking_;
    if (wasTracking) stopTracking();
    // A write behind goes to the folder by its path: it lands before the swap.
    flushDayFiles();
    auto restartRecording = [&] {
        if (wasTracking && !isTracking_) startTracking(false);
    };
    bool movedAside = false;
    if (ZurevEdavePlatform::Files::fileExists(*live)) {
        try {
            moveItem(*live, previous);
            movedAside = true;
        } catch (...) {
            restartRecording();
            removeQuietly(staging);
            throw;
        }
    }
    try {
        moveItem(staging, *live);
    } catch (...) {
        if (movedAside) {
            std::error_code ignored;
            fs::rename(previous, *live, ignored);
        }
        restartRecording();
        removeQuietly(staging);
        throw;
    }
    if (movedAside) removeQuietly(previous);

    sessions_ = std::move(restored);
    // The sessions' events in transactions of a few hundred, not one each.
    constexpr std::size_t batch = 512;
    for (std::size_t first = 0; first < sessions_.size(); first += batch) {
        v2Store().writeTogether([&] {
            for (std::size_t index = first; index < std::min(sessions_.size(), first + batch); ++index)
                persistV2Evidence(sessions_[index]);
            return true;
        });
    }
    relabelSessions();
    sessionsReplaced();
    dayStatsCache_.clear();
    storageSummary_ = "已恢复并加密保存 " + std::to_string(sessions_.size()) + " 段实时活动";
    restartRecording();
    removeQuietly(staging);
    publish();
}

}  // namespace ZurevEdaveMac

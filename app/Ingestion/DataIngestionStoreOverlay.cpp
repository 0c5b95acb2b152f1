// The phone data that reached the fact store by replication, laid over the
// export file's data: per day the newest sleep or exercise snapshot wins
// unless the file is newer; a replicated mood decision always wins; quick
// notes are the union of both, keyed by id; deleted captures are listed.

#include <algorithm>

#include "app/Domain/RawEvent.h"
#include "app/Ingestion/DataIngestionStore.h"
#include "app/Models/ZazarData.h"
#include "app/Storage/V2Store.h"
#include "core/StateOperationResolver.h"
#include "platform/Text.h"
#include "platform/Uuid.h"

namespace ZurevEdaveMac {

using ZurevEdavePlatform::Date;
using ZurevEdavePlatform::Json;

namespace {

const Date distantPast(-63113904000.0);

bool isHealthSource(const std::string &source) {
    return source == "healthkit" || source == "legacy-icloud";
}

bool isQuickCaptureKind(const std::string &kind) {
    return kind == "quickCapture" || kind == "manual.quickCapture" || kind == "manual.note";
}

bool isDayKey(const std::string &text) {
    return ZurevEdavePlatform::Text::characterCount(text) == 10 && ZazarEntry::dateFormatter().date(text).has_value();
}

// A note is known by its id whichever day it is filed under; a UUID id in
// any case is one id.
std::string noteKey(const std::string &id) {
    if (const auto uuid = ZurevEdavePlatform::Uuid::parse(id)) return uuid->uuidString();
    return id;
}

template <class Entry>
struct Stamped {
    Entry entry;
    Date stamp;
};

template <class Entry>
void seed(std::map<std::string, Stamped<Entry>> &byDay, const std::vector<Entry> &entries, Date stamp) {
    for (const Entry &entry : entries) {
        if (isDayKey(entry.date)) byDay[entry.date] = {entry, stamp};
    }
}

template <class Entry>
void offer(std::map<std::string, Stamped<Entry>> &byDay, const std::string &day, Entry entry, Date recordedAt) {
    auto it = byDay.find(day);
    const Date current = it == byDay.end() ? distantPast : it->second.stamp;
    if (recordedAt >= current) byDay[day] = {std::move(entry), recordedAt};
}

template <class Entry>
std::vector<Entry> sortedByDay(const std::map<std::string, Stamped<Entry>> &byDay) {
    std::vector<Entry> entries;
    for (const auto &[day, stamped] : byDay) entries.push_back(stamped.entry);
    return entries;  // the map's keys are the dates, already ascending
}

}  // namespace

IngestedUserData DataIngestionStore::replicatedIOSUserData(const IngestedUserData &data) {
    return replicatedIOSUserData(v2Store(), data);
}

IngestedUserData DataIngestionStore::replicatedIOSUserData(V2Store &store, const IngestedUserData &data) {
    IngestedUserData result = data;
    // Only the phone's records are read, by their kinds through an index, not
    // the year of this Mac's sessions around them; likewise only the removal
    // and mood fields of the operation log.
    const ZurevEdaveCore::TavikTextSet removed = store.removedEventTargets();
    const std::vector<RawEvent> stored = store.storedRawEventsOfKinds(
        {"health.sleep.snapshot", "health.exercise.snapshot", "quickCapture", "manual.quickCapture", "manual.note"});
    std::vector<RawEvent> events;
    for (const RawEvent &event : stored)
        if (!removed.contains("event:" + event.id.uuidString())) events.push_back(event);
    const ZurevEdaveCore::StateResolution resolution =
        ZurevEdaveCore::StateOperationResolver::resolve(store.stateOperations("mood:", "score"));

    Date fileStamp = distantPast;
    if (data.sourceUpdatedAt) {
        if (std::optional<Date> parsed = parseISODate(*data.sourceUpdatedAt)) fileStamp = *parsed;
    }
    std::map<std::string, Stamped<IngestedSleepNight>> sleepByDay;
    std::map<std::string, Stamped<IngestedExerciseDay>> exerciseByDay;
    seed(sleepByDay, data.sleepNights, fileStamp);
    seed(exerciseByDay, data.exerciseDays, fileStamp);
    std::map<std::string, IngestedQuickNote> notesByID;
    for (const IngestedQuickNote &note : data.quickNotes) notesByID[noteKey(note.id)] = note;

    for (const RawEvent &event : events) {
        if (!isHealthSource(event.persistedSource()) || !event.payload.metrics) continue;
        const RawEventMetrics &metrics = *event.payload.metrics;
        const std::string day = localDayKey(event.timestamp, event.observedTimeZoneIdentifier);
        const std::string kind = event.persistedKind();
        if (kind == "health.sleep.snapshot" && metrics.sleepHours) {
            offer(
                sleepByDay, day,
                IngestedSleepNight{day, *metrics.sleepHours, static_cast<double>(metrics.deepSleepMinutes.value_or(0)),
                                   static_cast<double>(metrics.remSleepMinutes.value_or(0)),
                                   static_cast<double>(metrics.awakeMinutes.value_or(0))},
                event.recordedAt);
        } else if (kind == "health.exercise.snapshot") {
            offer(exerciseByDay, day,
                  IngestedExerciseDay{day, metrics.steps.value_or(0), metrics.distanceKm.value_or(0),
                                      metrics.activeEnergyKcal.value_or(0)},
                  event.recordedAt);
        }
    }

    for (const RawEvent &event : events) {
        if (!isQuickCaptureKind(event.persistedKind()) || !event.payload.text) continue;
        const std::string text = ZurevEdavePlatform::Text::trimmed(*event.payload.text);
        if (text.empty()) continue;
        const std::string id = event.id.uuidString();
        // A note keeps the day it was filed under, which its event names
        // when that is not the day it was written on.
        const std::string day = event.payload.dayKey && isDayKey(*event.payload.dayKey)
                                    ? *event.payload.dayKey
                                    : localDayKey(event.timestamp, event.observedTimeZoneIdentifier);
        notesByID[id] = {id, day, text, event.timestamp, std::string(replicatedNoteSource)};
    }

    for (const auto &[field, operation] : resolution.currentByField) {
        if (!operation.targetID.starts_with("mood:") || operation.fieldKey != "score") continue;
        try {
            const Json payload = ZurevEdavePlatform::parseJson(ZurevEdavePlatform::stringOf(operation.payload));
            if (operation.operationType == "mood.score.set") {
                const auto day = ZurevEdavePlatform::JsonRead::required<std::string>(payload, "day");
                result.moodScores[day] = ZurevEdavePlatform::JsonRead::required<std::int64_t>(payload, "score");
            } else if (operation.operationType == "mood.score.reset") {
                result.moodScores.erase(ZurevEdavePlatform::JsonRead::required<std::string>(payload, "day"));
            }
        } catch (const std::exception &) {
            // An undecodable decision is skipped.
        }
    }

    result.sleepNights = sortedByDay(sleepByDay);
    result.exerciseDays = sortedByDay(exerciseByDay);
    result.quickNotes.clear();
    for (auto &[id, note] : notesByID) result.quickNotes.push_back(std::move(note));
    std::stable_sort(result.quickNotes.begin(), result.quickNotes.end(),
                     [](const IngestedQuickNote &a, const IngestedQuickNote &b) {
                         return a.date != b.date ? a.date < b.date : a.id < b.id;
                     });

    std::vector<std::string> deleted;
    for (const RawEvent &event : stored) {
        if (!isQuickCaptureKind(event.persistedKind())) continue;
        if (removed.contains("event:" + event.id.uuidString())) deleted.push_back(event.id.uuidString());
    }
    result.tombstonedQuickCaptureIDs = std::move(deleted);

    // The newest recording of any kind that is not removed.
    if (const std::optional<Date> latest = store.latestRecordedAt(removed); latest && *latest > result.syncedAt)
        result.syncedAt = *latest;
    return result;
}

}  // namespace ZurevEdaveMac

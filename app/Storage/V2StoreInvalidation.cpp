// Invalidating generated AI artifact revisions when evidence they did not see
// arrives, when an input they rest on is removed, on the developer's request,
// and in the late passes after replicated data came in. An invalidation is a
// replicated "artifact.stale" operation, so it holds on every device; only
// generated revisions are ever invalidated.

#include <charconv>
#include <functional>
#include <map>
#include <set>

#include "app/Models/ZazarData.h"
#include "app/Storage/V2Store.h"
#include "app/Storage/V2StoreInternal.h"
#include "core/AnalyticalFreshness.h"
#include "core/OperationCatalogue.h"
#include "core/StateOperationResolver.h"
#include "platform/Calendar.h"

namespace ZurevEdaveMac {

using namespace ZurevEdaveCore;
using ZurevEdavePlatform::Date;
using ZurevEdavePlatform::Uuid;
namespace Catalogue = OperationCatalogue;
namespace Keys = V2StoreKeys;

namespace {

std::uint64_t sequenceOf(const DeviceSequenceMap &sequences, const std::string &device) {
    auto found = sequences.find(device);
    return found == sequences.end() ? 0 : found->second;
}

// A dependency with both bounds whose half-open range holds the moment.
bool coversMoment(const TavikArtifactRevision &revision, Date moment) {
    for (const auto &dependency : revision.dependencies)
        if (dependency.rangeStart && dependency.rangeEnd && *dependency.rangeStart <= moment &&
            moment < *dependency.rangeEnd)
            return true;
    return false;
}

// The kinds of event whose content a request can send: app sessions and
// their titles, pages, quick notes, named places. A day's figures (steps,
// sleep, screen time, of whatever source) reach a request only through the
// day's diary entry, whose own change invalidates, and a kind this version
// does not know is read by no request it makes; their arrival leaves every
// result as it was.
bool sentByRequests(const std::string &kind) {
    for (RawEventKind sent : {RawEventKind::appForeground, RawEventKind::windowTitle, RawEventKind::urlVisit,
                              RawEventKind::quickCapture, RawEventKind::locationUpdate})
        if (kind == toString(sent)) return true;
    return false;
}

// The event is stored data this revision's frontier does not include although
// it falls in one of its time ranges and is of a kind its request could send.
bool eventBearsOn(const TavikArtifactRevision &revision, const V2Store::EventMoment &event) {
    if (!event.originDeviceID || !sentByRequests(event.kind)) return false;
    return sequenceOf(revision.inputFrontier.sequences, event.originDeviceID->rawValue) < event.originSequence &&
           coversMoment(revision, event.timestamp);
}

bool operationUnseen(const TavikArtifactRevision &revision, const StateOperation &operation) {
    return sequenceOf(revision.inputFrontier.operationSequences, operation.actorDeviceID.rawValue) <
           operation.originSequence;
}

// What of a request's input an operation changes: nothing, something every
// request of any period reads (rules, memories, places, an unreadable
// payload), or what lies in the given half-open spans of time (a day's
// journal and mood, a month's letter, a note or annotation at its moment;
// equal ends name one moment).
struct OperationReach {
    bool everything = false;
    std::vector<ZurevEdavePlatform::DateInterval> spans;

    static OperationReach all() { return {true, {}}; }
    static OperationReach none() { return {}; }
    static OperationReach span(Date start, Date end) { return {false, {{start, end}}}; }
};

// The stored moment of an event, nothing when it is not stored here.
using EventTime = std::function<std::optional<Date>(const Uuid &)>;

ZurevEdavePlatform::Calendar diaryCalendar() {
    return ZurevEdavePlatform::Calendar::withTimeZone(ZazarEntry::dateFormatter().timeZoneIdentifier());
}

OperationReach dayReach(std::string_view dayKey) {
    auto start = diaryCalendar().parseDayKey(dayKey);
    if (!start) return OperationReach::all();
    auto day = diaryCalendar().dayInterval(*start);
    return OperationReach::span(day.start, day.end);
}

OperationReach monthReach(std::string_view monthKey) {
    auto start = diaryCalendar().parseDayKey(std::string(monthKey) + "-01");
    if (!start) return OperationReach::all();
    auto month = diaryCalendar().monthInterval(*start);
    return OperationReach::span(month.start, month.end);
}

// An operation on an event whose moment is not known here reaches every result.
OperationReach eventReach(const std::optional<Uuid> &id, const EventTime &eventTime) {
    if (!id) return OperationReach::all();
    auto moment = eventTime(*id);
    if (!moment) return OperationReach::all();
    return OperationReach::span(*moment, *moment);
}

std::optional<Uuid> eventTargetID(std::string_view target) {
    if (!target.starts_with(Catalogue::eventTargetPrefix)) return std::nullopt;
    return Uuid::parse(target.substr(Catalogue::eventTargetPrefix.size()));
}

// An annotation's target starts with its session's start in whole seconds
// since 1970.
OperationReach annotationReach(std::string_view target) {
    const auto bar = target.find('|');
    if (bar == std::string_view::npos) return OperationReach::all();
    std::int64_t seconds = 0;
    const char *end = target.data() + bar;
    auto [rest, error] = std::from_chars(target.data(), end, seconds);
    if (error != std::errc() || rest != end) return OperationReach::all();
    Date moment = Date::fromUnix(static_cast<double>(seconds));
    return OperationReach::span(moment, moment);
}

OperationReach recordReach(const StateOperation &operation, const EventTime &eventTime) {
    auto record = decodeSharedStateRecord(operation.payload);
    if (!record) return OperationReach::all();
    switch (record->kind.caseValue()) {
        case TavikSharedStateRecordKind::journalEntry:
            if (auto content = record->journalEntryContent()) return dayReach(content->dayKey);
            return OperationReach::all();
        case TavikSharedStateRecordKind::monthlyLetter:
            if (auto content = record->monthlyLetterContent()) return monthReach(content->monthKey);
            return OperationReach::all();
        case TavikSharedStateRecordKind::monthlyLetterDraft:
            if (auto content = record->monthlyLetterDraftContent()) return monthReach(content->monthKey);
            return OperationReach::all();
        case TavikSharedStateRecordKind::quickCaptureMetadata:
            if (auto content = record->quickCaptureMetadata()) return eventReach(content->eventID, eventTime);
            return OperationReach::all();
        default:
            return OperationReach::all();
    }
}

OperationReach reachOf(const StateOperation &operation, const EventTime &eventTime) {
    namespace Type = StateOperationType;
    const std::string &type = operation.operationType;
    const std::string_view target = operation.targetID;
    if (!TavikStateOperationFreshness::changesAnalyticalState(operation)) return OperationReach::none();
    // Which devices are retired is read by no request.
    if (type == Type::deviceLifecycleSet) return OperationReach::none();
    if (type == Type::moodScoreSet || type == Type::moodScoreReset) {
        if (!target.starts_with(Catalogue::moodTargetPrefix)) return OperationReach::all();
        return dayReach(target.substr(Catalogue::moodTargetPrefix.size()));
    }
    if (type == Type::timelineAnnotationSet) return annotationReach(target);
    if (type == Type::objectTombstone) {
        if (auto id = eventTargetID(target)) return eventReach(id, eventTime);
        return OperationReach::all();
    }
    if (type == Type::sharedRecordUpsert) return recordReach(operation, eventTime);
    return OperationReach::all();
}

// A revision without a bounded range is tied to no period and reads whatever
// the operation changed.
bool reaches(const OperationReach &reach, const TavikArtifactRevision &revision) {
    if (reach.everything) return true;
    if (reach.spans.empty()) return false;
    bool bounded = false;
    for (const auto &dependency : revision.dependencies) {
        if (!dependency.rangeStart || !dependency.rangeEnd) continue;
        bounded = true;
        const Date start = *dependency.rangeStart;
        const Date end = *dependency.rangeEnd;
        for (const auto &span : reach.spans)
            if (start <= span.start ? span.start < end : start < span.end) return true;
    }
    return !bounded;
}

bool isGenerated(const TavikArtifactRevision &revision) {
    return revision.userState == ArtifactUserState::generated;
}

}  // namespace

bool V2Store::markArtifactsStale(const std::vector<TavikArtifactRevision> &revisions, const std::string &cause) {
    Lock lock(mutex_);
    if (revisions.empty()) return true;
    auto device = localDeviceID();
    if (!device) return false;
    const auto invalidated = invalidatedAmong(revisions);
    for (const auto &revision : revisions) {
        if (invalidated.count(revision.id) > 0) continue;
        // One transaction per revision: what was appended before a failure stays.
        auto appended = appendStateOperationsAtomically({Catalogue::artifactStaleDraft(revision.id, cause, *device)});
        if (!appended || appended->empty()) return false;
    }
    // Only the marked revisions' keys can change their canonical revision.
    return rebuildCanonicalArtifactPointers(revisions);
}

bool V2Store::invalidateArtifacts(const RawEvent &event) {
    return invalidateArtifacts(std::vector<EventMoment>{EventMoment::of(event)});
}

bool V2Store::invalidateArtifacts(const std::vector<EventMoment> &events) {
    Lock lock(mutex_);
    // Imports run this for every batch: the revisions are read once, only
    // those whose ranges meet the events' time, and without a revision an
    // event could bear on, the log of invalidations is not read at all.
    std::optional<Date> earliest, latest;
    for (const auto &event : events) {
        if (!event.originDeviceID || event.originSequence == 0 || !sentByRequests(event.kind)) continue;
        if (!earliest || event.timestamp < *earliest) earliest = event.timestamp;
        if (!latest || *latest < event.timestamp) latest = event.timestamp;
    }
    if (!earliest) return true;
    const std::vector<TavikArtifactRevision> generated = generatedArtifactRevisionsMeeting(*earliest, *latest, false);
    if (generated.empty()) return true;
    std::optional<TavikTextSet> invalidated;
    bool succeeded = true;
    for (const auto &event : events) {
        if (!event.originDeviceID || event.originSequence == 0) continue;
        std::vector<TavikArtifactRevision> candidates;
        for (const auto &revision : generated)
            if (eventBearsOn(revision, event)) candidates.push_back(revision);
        if (candidates.empty()) continue;
        if (!invalidated) invalidated = invalidatedAmong(generated);
        std::erase_if(candidates, [&](const auto &revision) { return invalidated->count(revision.id) > 0; });
        if (candidates.empty()) continue;
        if (markArtifactsStale(candidates, Catalogue::eventCause(event.id))) {
            for (const auto &revision : candidates) invalidated->insert(revision.id);
        } else {
            succeeded = false;
            invalidated.reset();
        }
    }
    return succeeded;
}

bool V2Store::invalidateArtifacts(const StateOperation &operation) {
    Lock lock(mutex_);
    const OperationReach reach = reachOf(operation, [this](const Uuid &id) -> std::optional<Date> {
        auto events = storedRawEvents({id});
        if (events.empty()) return std::nullopt;
        return events.front().timestamp;
    });
    if (!reach.everything && reach.spans.empty()) return true;
    // A change inside a span reads only the results whose ranges meet it, and
    // those tied to no period: not every result of the history.
    std::vector<TavikArtifactRevision> read;
    if (reach.everything) {
        read = allArtifactRevisions();
    } else {
        Date start = reach.spans.front().start, end = reach.spans.front().end;
        for (const auto &span : reach.spans) {
            if (span.start < start) start = span.start;
            if (end < span.end) end = span.end;
        }
        read = generatedArtifactRevisionsMeeting(start, end, true);
    }
    std::vector<TavikArtifactRevision> candidates;
    for (auto &revision : read)
        if (isGenerated(revision) && operationUnseen(revision, operation) && reaches(reach, revision))
            candidates.push_back(std::move(revision));
    if (candidates.empty()) return true;
    const auto invalidated = invalidatedAmong(candidates);
    std::erase_if(candidates, [&](const auto &revision) { return invalidated.count(revision.id) > 0; });
    return markArtifactsStale(candidates, Catalogue::operationCause(operation.id));
}

bool V2Store::invalidateArtifactsDependingOn(const std::string &dependencyType, const std::string &dependencyID) {
    Lock lock(mutex_);
    std::vector<TavikArtifactRevision> candidates;
    for (auto &revision : allArtifactRevisions()) {
        if (!isGenerated(revision)) continue;
        for (const auto &dependency : revision.dependencies)
            if (dependency.type == dependencyType && dependency.id == dependencyID) {
                candidates.push_back(std::move(revision));
                break;
            }
    }
    return markArtifactsStale(candidates, Catalogue::dependencyCause(dependencyType, dependencyID));
}

std::int64_t V2Store::invalidateGeneratedArtifactsForDiagnostics() {
    Lock lock(mutex_);
    const auto invalidated = invalidatedArtifactIDs();
    std::vector<TavikArtifactRevision> candidates;
    for (auto &revision : allArtifactRevisions())
        if (isGenerated(revision) && revision.status != ArtifactStatus::stale && invalidated.count(revision.id) == 0)
            candidates.push_back(std::move(revision));
    if (candidates.empty()) return 0;
    if (!markArtifactsStale(candidates, std::string(Catalogue::developerDiagnosticsCause))) return 0;
    return static_cast<std::int64_t>(candidates.size());
}

bool V2Store::reconcileLateArtifactEvents() {
    Lock lock(mutex_);
    std::vector<TavikArtifactRevision> generated;
    for (auto &revision : allArtifactRevisions())
        if (isGenerated(revision)) generated.push_back(std::move(revision));
    if (generated.empty()) return true;
    const auto invalidated = invalidatedArtifactIDs();
    const std::vector<EventMoment> events = allEventMoments();
    // An event already run through the trigger has invalidated every revision
    // it bears on; finding it again for a later revision changes nothing.
    std::set<Uuid> triggered;
    for (const auto &revision : generated) {
        if (invalidated.count(revision.id) > 0) continue;
        for (const auto &event : events) {
            if (!eventBearsOn(revision, event)) continue;
            if (triggered.insert(event.id).second && !invalidateArtifacts(std::vector<EventMoment>{event}))
                return false;
            break;
        }
    }
    return rebuildCanonicalArtifactPointers();
}

bool V2Store::reconcileLateArtifactOperations() {
    Lock lock(mutex_);
    const auto current = StateOperationResolver::currentAnalyticalOperations(allStateOperations());
    const auto invalidated = invalidatedArtifactIDs();
    // Event moments are looked up once, only when an operation names an event.
    std::optional<std::map<Uuid, Date>> moments;
    const EventTime eventTime = [&](const Uuid &id) -> std::optional<Date> {
        if (!moments) {
            moments.emplace();
            for (const auto &event : allEventMoments()) moments->emplace(event.id, event.timestamp);
        }
        auto found = moments->find(id);
        if (found == moments->end()) return std::nullopt;
        return found->second;
    };
    std::vector<std::optional<OperationReach>> reachByOperation(current.size());
    for (const auto &revision : allArtifactRevisions()) {
        if (!isGenerated(revision) || invalidated.count(revision.id) > 0) continue;
        for (std::size_t index = 0; index < current.size(); ++index) {
            const auto &operation = current[index];
            if (!operationUnseen(revision, operation)) continue;
            if (!reachByOperation[index]) reachByOperation[index] = reachOf(operation, eventTime);
            if (!reaches(*reachByOperation[index], revision)) continue;
            if (!markArtifactsStale({revision}, Catalogue::operationCause(operation.id))) return false;
            break;
        }
    }
    return true;
}

// MARK: Checks after the writers' COMMIT

void V2Store::checkArtifactsAfterStoringRawEvent(const RawEvent &stored) {
    Lock lock(mutex_);
    if (!invalidateArtifacts(stored)) return;  // the flag stays set; reconciliation repeats the check
    if (!saveSyncValue("0", Keys::pendingEventInvalidation)) setLastError("无法完成本机 Event 的 Artifact 失效核对");
}

void V2Store::checkArtifactsAfterAppending(const std::vector<StateOperation> &inserted) {
    Lock lock(mutex_);
    for (const auto &operation : inserted)
        if (TavikStateOperationFreshness::changesAnalyticalState(operation) &&
            !TavikStateOperationFreshness::defersAnalyticalInvalidation(operation))
            invalidateArtifacts(operation);  // a failed check is repeated by the late pass
}

}  // namespace ZurevEdaveMac

#include "app/AI/TimelineDigestInputs.h"

#include <QCoreApplication>
#include <QThreadPool>
#include <QTimer>

#include <atomic>
#include <filesystem>
#include <mutex>

#include "app/AI/AIAssistantStore.h"
#include "app/Analysis/ContextAssembler.h"
#include "app/Capture/ActivityFusionEngine.h"
#include "app/Diary/SnapshotMerge.h"
#include "app/Diary/ZazarStore.h"
#include "app/Storage/LegacyDatabase.h"
#include "app/Storage/V2Store.h"
#include "app/Storage/V2StoreWorkerRead.h"
#include "platform/Bytes.h"
#include "platform/Text.h"

namespace ZurevEdaveMac {

using ZurevEdavePlatform::Calendar;
using ZurevEdavePlatform::Date;
using ZurevEdavePlatform::DateInterval;

namespace TimelineDigestInputs {

DailyAnalysisEvidence gather(const ZazarStore &diary, IngestionActivitySource *activity, AppDatabase *legacy,
                             Date day) {
    DailyAnalysisEvidence inputs = gatherInMemory(diary, activity, day);
    if (legacy) inputs.browserVisits = legacy->chromeVisits(inputs.dayKey);
    return inputs;
}

DailyAnalysisEvidence gatherInMemory(const ZazarStore &diary, IngestionActivitySource *activity, Date day) {
    DailyAnalysisEvidence inputs;
    inputs.day = day;
    inputs.dayKey = ZazarEntry::dateFormatter().string(day);
    for (const ZazarEntry &entry : diary.entries())
        if (entry.date == inputs.dayKey) inputs.entries.push_back(entry);
    if (activity) inputs.sessions = activity->liveSessions(day);
    // The captures of the day's entry, or of the placeholder entry that
    // carries the day key when the diary has no entry.
    inputs.captures = diary.captures(diary.entry(day));
    inputs.annotations = diary.timelineAnnotations();
    return inputs;
}

DateInterval dayInterval(Date day, const Calendar &calendar) {
    DateInterval interval = calendar.dayInterval(day);
    if (!(interval.end > interval.start)) interval = {day, Date(day.secondsSince2001() + 86'400)};
    return interval;
}

namespace {

AIPromptContext::TimelineFingerprintInput fingerprintInput(V2Store &facts, bool includePlaceNames, Date now,
                                                           const DailyAnalysisEvidence &inputs,
                                                           const Calendar &calendar) {
    const DateInterval interval = dayInterval(inputs.day, calendar);
    AIPromptContext::TimelineFingerprintInput input;
    input.dayKey = inputs.dayKey;
    input.normalizedSessions = ActivityTimelineEngine::normalizedSessions(inputs.sessions, interval);
    input.entries = inputs.entries;
    input.captures = SnapshotMerge::sortedForDisplay(inputs.captures);
    input.annotations = inputs.annotations;
    input.browserVisits = inputs.browserVisits;
    if (includePlaceNames) {
        for (RawEvent &event : facts.rawEvents(interval.start, interval.end)) {
            if (event.kind != RawEventKind::locationUpdate) continue;
            if (!event.payload.locationName || event.payload.locationName->empty()) continue;
            const std::optional<double> accuracy = event.payload.horizontalAccuracy;
            if (!accuracy || !(*accuracy >= 0 && *accuracy <= 500)) continue;
            input.locationEvents.push_back(std::move(event));
        }
    }
    std::string rules;
    bool first = true;
    for (const std::string &line : ContextAssembler::activeRuleLines(facts, now)) {
        if (!first) rules += "|";
        rules += line;
        first = false;
    }
    input.ruleFingerprint = AIPromptContext::stableDigest(rules);
    return input;
}

}  // namespace

AIPromptContext::TimelineFingerprintInput fingerprintInput(AIAssistantStore &ai, const DailyAnalysisEvidence &inputs,
                                                           const Calendar &calendar) {
    return fingerprintInput(ai.analysisStore(), ai.includePlaceNames(), ai.now(), inputs, calendar);
}

std::string fingerprint(AIAssistantStore &ai, const DailyAnalysisEvidence &inputs, const Calendar &calendar) {
    return ai.makeTimelineFingerprint(fingerprintInput(ai, inputs, calendar));
}

FingerprintSettings fingerprintSettings(const AIAssistantStore &ai) {
    return {{ai.includeTitles(), ai.includeBrowserHistory(), ai.includePlaceNames()}, ai.now()};
}

std::string fingerprint(V2Store &facts, const FingerprintSettings &settings, const DailyAnalysisEvidence &inputs,
                        const Calendar &calendar) {
    const AIPromptContext::TimelineFingerprintInput input =
        fingerprintInput(facts, settings.switches.includePlaceNames, settings.now, inputs, calendar);
    return AIPromptContext::timelineFingerprint(
        input, settings.switches, ContextAssembler::confirmedMemoryLines(facts, ContextAssembler::memoryLineLimit));
}

std::optional<TimelineDigest> storedDigest(V2Store &facts, const std::string &dayKey) {
    const auto decoded = [](std::string_view text) -> std::optional<TimelineDigest> {
        try {
            return TimelineDigest::decode(text);
        } catch (const std::exception &) {
            return std::nullopt;
        }
    };
    const std::string key = "timelineDigest|d-" + dayKey;
    if (auto revision =
            facts.canonicalArtifactRevision(key, ZurevEdaveCore::TavikArtifactKind::semanticTimeline)) {
        const std::string text = ZurevEdavePlatform::stringOf(revision->content);
        if (ZurevEdavePlatform::Text::isValidUtf8(text)) {
            std::optional<TimelineDigest> digest = decoded(text);
            if (digest && digest->dayKey == dayKey) return digest;
        }
    }
    const std::optional<V2Store::AnalysisRunRecord> stored = facts.latestAnalysisRun(key);
    if (!stored) return std::nullopt;
    const std::string text = stored->digestJSON.value_or(stored->run.outputText);
    if (text.empty() || text.starts_with(AIAssistantStore::unverifiedMark)) return std::nullopt;
    return decoded(text);
}

bool isStale(AIAssistantStore &ai, const DailyAnalysisEvidence &inputs, const Calendar &calendar) {
    if (!ai.timelineDigest(inputs.dayKey)) return false;
    return isStale(ai, inputs.dayKey, fingerprint(ai, inputs, calendar));
}

bool isStale(const AIAssistantStore &ai, const std::string &dayKey, const std::string &currentFingerprint) {
    const std::optional<TimelineDigest> digest = ai.timelineDigest(dayKey);
    return digest && digest->sourceFingerprint != currentFingerprint;
}

}  // namespace TimelineDigestInputs

// What the reads share with their worker: the older database, which the
// reads' going takes from the worker, and the newest ask.
struct TimelineDigestReads::Shared {
    std::mutex legacyLock;
    AppDatabase *legacy = nullptr;
    // A read of an older ask does no work.
    std::atomic<std::uint64_t> latest = 0;

    void readVisits(DailyAnalysisEvidence &inputs) {
        const std::lock_guard hold(legacyLock);
        if (legacy) inputs.browserVisits = legacy->chromeVisits(inputs.dayKey);
    }
};

TimelineDigestReads::TimelineDigestReads(AIAssistantStore *ai, AppDatabase *legacy, QObject *parent)
    : QObject(parent), ai_(ai), shared_(std::make_shared<Shared>()) {
    shared_->legacy = legacy;
}

TimelineDigestReads::~TimelineDigestReads() {
    shared_->latest.fetch_add(1);
    // A read of the older database under way ends first; none begins after.
    const std::lock_guard hold(shared_->legacyLock);
    shared_->legacy = nullptr;
}

std::uint64_t TimelineDigestReads::ask(DailyAnalysisEvidence inputs) {
    Answer asked;
    asked.number = shared_->latest.fetch_add(1) + 1;
    asked.inputs = std::move(inputs);
    asked_ = std::move(asked);
    start();
    return asked_->number;
}

void TimelineDigestReads::cancel() {
    if (!asked_) return;
    asked_.reset();
    shared_->latest.fetch_add(1);
}

namespace {

bool asksSomething(const std::optional<TimelineDigest> &digest) {
    return digest && digest->clarifications && !digest->clarifications->empty();
}

// The day's kept digest when no live one came (a run kept under the day's
// key that names another day is not the day's), and the user's records for a
// digest that asks something; false when nothing more is to be read.
bool readDigest(TimelineDigestReads::Answer &answer, V2Store &facts) {
    if (!answer.digest) {
        answer.digest = TimelineDigestInputs::storedDigest(facts, answer.inputs.dayKey);
        if (answer.digest && answer.digest->dayKey != answer.inputs.dayKey) answer.digest.reset();
    }
    if (!asksSomething(answer.digest)) return false;
    answer.userRecords = facts.sharedUserRecordList();
    return true;
}

}  // namespace

void TimelineDigestReads::start() {
    ++reads_;
    auto answer = std::make_shared<Answer>(*asked_);
    const std::uint64_t number = answer->number;
    // The live digest is the AI store's memory; only the kept one is read.
    if (readsDigest_ && ai_) answer->digest = ai_->timelineDigest(answer->inputs.dayKey);
    const std::optional<std::filesystem::path> facts = ai_ ? ai_->analysisStore().databaseURL() : std::nullopt;
    if (!facts) {
        // A fact store without a file (never the application's) is read here.
        QTimer::singleShot(0, this, [this, number, answer] { back(number, answer, false, false); });
        return;
    }
    const TimelineDigestInputs::FingerprintSettings settings = TimelineDigestInputs::fingerprintSettings(*ai_);
    V2StoreWorkerRead::start(
        this, *facts, V2StoreWorkerRead::pageReadBusyMilliseconds,
        [shared = shared_, answer, settings, calendar = Calendar::current(),
         readsDigest = readsDigest_](V2Store &reader) {
            if (shared->latest.load() != answer->number) return true;
            if (readsDigest && !readDigest(*answer, reader)) return !reader.lastError();
            shared->readVisits(answer->inputs);
            answer->fingerprint = TimelineDigestInputs::fingerprint(reader, settings, answer->inputs, calendar);
            return !reader.lastError();
        },
        [this, number, answer](const V2StoreWorkerRead::Result &result) {
            back(number, answer, result.outcome != V2StoreWorkerRead::Outcome::failed,
                 result.outcome == V2StoreWorkerRead::Outcome::locked);
        });
}

void TimelineDigestReads::back(std::uint64_t number, std::shared_ptr<Answer> answer, bool read, bool locked) {
    // Asked for something else since, or no more.
    if (!asked_ || asked_->number != number) return;
    if (locked) {
        // The newest ask then, which may be a later one that met the lock too.
        V2StoreWorkerRead::retryAfterLock(this, retryPending_, [this] {
            if (asked_) start();
        });
        return;
    }
    // A store that does not open or read gives what the window's own gives.
    if (!read && ai_) {
        if (!readsDigest_ || readDigest(*answer, ai_->analysisStore())) {
            if (answer->inputs.browserVisits.empty()) shared_->readVisits(answer->inputs);
            answer->fingerprint = TimelineDigestInputs::fingerprint(*ai_, answer->inputs);
        }
    }
    asked_.reset();
    Q_EMIT delivered(*answer);
}

}  // namespace ZurevEdaveMac

#include "app/Presentation/DayFigureKeeper.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <unordered_map>

#include "app/Capture/ActivityFusionEngine.h"
#include "app/Capture/ActivityStore.h"
#include "app/Diary/ZazarStore.h"
#include "app/Storage/SQLiteStatement.h"
#include "app/Storage/SQLiteWaitLimit.h"
#include "app/Storage/V2Store.h"
#include "app/Support/BackgroundWork.h"
#include "platform/Notifier.h"
#include "platform/Text.h"

#include <sqlcipher/sqlite3.h>

namespace ZurevEdaveMac {

using ZurevEdavePlatform::Calendar;
using ZurevEdavePlatform::Date;

namespace {

// Copying days' sessions for the worker stops for this turn once this much
// of the frame is spent; the rest follows with the next batch.
constexpr qint64 batchBudgetMs = 4;

template <typename T>
void combine(std::size_t &digest, const T &value) {
    digest ^= std::hash<T>{}(value) + 0x9e3779b97f4a7c15ULL + (digest << 6) + (digest >> 2);
}

// Of everything the review part reads of its sessions.
std::size_t sessionsDigest(const std::vector<ActivitySession> &sessions) {
    std::size_t digest = sessions.size();
    for (const ActivitySession &session : sessions) {
        combine(digest, session.id.uuidString());
        combine(digest, session.appName);
        combine(digest, session.bundleID);
        combine(digest, session.windowTitle.value_or(std::string("\x1e")));
        combine(digest, session.category);
        combine(digest, session.start.secondsSince2001());
        combine(digest, session.end.secondsSince2001());
        combine(digest, session.originDeviceID.value_or(std::string("\x1e")));
    }
    return digest;
}

// The first entry of each day, as the store's statistics find it; indexed only when asked.
class EntryIndex {
public:
    explicit EntryIndex(const ZazarStore &diary) : diary_(diary) {}
    const ZazarEntry *operator()(const std::string &key) {
        if (!indexed_) {
            indexed_ = true;
            for (const ZazarEntry &entry : diary_.entries()) byDay_.try_emplace(entry.date, &entry);
        }
        const auto found = byDay_.find(key);
        return found != byDay_.end() ? found->second : nullptr;
    }

private:
    const ZazarStore &diary_;
    std::unordered_map<std::string_view, const ZazarEntry *> byDay_;
    bool indexed_ = false;
};

}  // namespace

// The worker's connection to the fact store, kept from batch to batch (its
// opening derives the key) and used by one batch at a time; a sync, or a lock
// met, starts a fresh one.
struct DayFigureKeeper::FactsReader {
    std::unique_ptr<V2Store> store;
};

namespace {

// Other devices' sessions of a batch's days, read on the worker over the
// keeper's reader, opened at the first read.
class OtherDevicesReader {
public:
    // `reader` is the kept connection, none when nothing is to be read.
    OtherDevicesReader(std::unique_ptr<V2Store> *reader, std::optional<std::filesystem::path> facts,
                       std::optional<std::string> localDevice)
        : reader_(reader), facts_(std::move(facts)), localDevice_(std::move(localDevice)), limit_(factsReaderBusyMilliseconds) {}

    // A store without a connection or a device identity has none, as has
    // one that could not be read.
    std::vector<ActivitySession> operator()(Date from, Date to) {
        if (reader_ == nullptr || !facts_ || !localDevice_ || locked_) return {};
        std::unique_ptr<V2Store> &store = *reader_;
        if (!store) {
            store = V2Store::openReader(*facts_, factsReaderBusyMilliseconds);
            locked_ = factsReaderMetLock(*store);
        }
        if (store->db() == nullptr) return {};
        std::vector<ActivitySession> sessions = ActivityStore::otherDeviceSessions(*store, *localDevice_, from, to);
        locked_ = factsReaderMetLock(*store);
        return locked_ ? std::vector<ActivitySession>{} : sessions;
    }
    // Another process held the store's locks: the reads that met them and
    // those after gave none.
    bool locked() const { return locked_; }

private:
    std::unique_ptr<V2Store> *reader_;
    std::optional<std::filesystem::path> facts_;
    std::optional<std::string> localDevice_;
    SQLiteWaitLimit::Scope limit_;
    bool locked_ = false;
};

// The review part of a want, without the live time it includes.
unsigned reviewParts(unsigned parts) {
    return (parts & DayFigureKeeper::reviewPart) == DayFigureKeeper::reviewPart ? unsigned(DayFigureKeeper::reviewPart)
                                                                              : parts & DayFigureKeeper::livePart;
}

}  // namespace

bool factsReaderMetLock(const V2Store &reader) {
    if (sqlite3 *db = reader.db()) {
        const int code = sqlite3_extended_errcode(db) & 0xff;
        return code == SQLITE_BUSY || code == SQLITE_LOCKED || code == SQLITE_PROTOCOL;
    }
    const std::string busy = storageFailureText(SQLITE_BUSY, 0).value_or("");
    return !busy.empty() && reader.lastError().value_or("").find(busy) != std::string::npos;
}

ReviewDayFigures ReviewDayFigures::make(const std::vector<ActivitySession> &sessions, Date day,
                                        const Calendar &calendar, Date until, bool whole) {
    ReviewDayFigures figures;
    // The letter counts this computer's sessions; another device's carry their origin.
    std::vector<ActivitySession> local;
    for (const ActivitySession &session : sessions)
        if (!session.originDeviceID) local.push_back(session);
    figures.live = MonthlyLetterWriting::liveDay(local, calendar.dayInterval(day), until);
    if (!whole) return figures;
    const LocalReview own = LocalReview::make(day, day, {}, sessions, {}, calendar);
    figures.duration = own.duration;
    figures.categories = own.categories;
    // The sessions come by start: those that began before the day first.
    const auto begun = std::partition_point(sessions.begin(), sessions.end(),
                                            [&](const ActivitySession &session) { return session.start < day; });
    std::vector<ActivitySession> carried;
    for (auto it = sessions.begin(); it != begun; ++it) {
        if (!(it->end > day)) continue;
        carried.push_back(*it);
        carried.back().start = day;
    }
    const std::vector<ActivitySession> started(begun, sessions.end());
    const auto count = [](const std::vector<ActivitySession> &list, std::int64_t &sessionCount,
                          std::int64_t &titleCount, std::int64_t &characters) {
        sessionCount = static_cast<std::int64_t>(list.size());
        for (const ActivitySession &session : list) {
            if (!session.windowTitle || session.windowTitle->empty()) continue;
            ++titleCount;
            characters += static_cast<std::int64_t>(ZurevEdavePlatform::Text::characterCount(*session.windowTitle));
        }
    };
    count(started, figures.sessionCount, figures.titleCount, figures.titleCharacters);
    count(carried, figures.carriedCount, figures.carriedTitleCount, figures.carriedTitleCharacters);
    ReviewPeriod single;
    single.start = calendar.startOfDay(day);
    single.end = single.start;
    figures.switching = ReviewFigures::busiestSwitchDay(started, single, calendar);
    if (!carried.empty()) {
        carried.insert(carried.end(), started.begin(), started.end());
        figures.switchingAsFirst = ReviewFigures::busiestSwitchDay(carried, single, calendar);
    }
    return figures;
}

// One day handed to the worker, with copies of what its parts are made of.
struct DayFigureKeeper::Job {
    std::string key;
    std::string slot;
    Date date;
    Calendar calendar = Calendar::current();
    std::uint64_t revision = 0;
    std::string running;
    std::string timeZone;
    unsigned parts = 0;
    // The progress part.
    std::string pipeline;
    std::optional<ZazarEntry> entry;
    std::vector<ActivitySession> stored;
    std::optional<ActivitySession> active;
    ProgressDayFigures progress;
    // The review part: every session reaching into the day from a second
    // before it; this computer's copied here, other devices' read on the worker.
    std::uint64_t otherDevices = 0;
    Date from;
    Date to;
    std::vector<ActivitySession> sessions;
    // Of the kept review part, when it would serve the day but for another device's sessions.
    std::optional<std::size_t> keptDigest;
    std::size_t digest = 0;
    // The sessions are those the kept review part was made of: nothing was made.
    bool unchanged = false;
    ReviewDayFigures review;
};

struct DayFigureKeeper::Batch {
    std::vector<Job> jobs;
    // The running session counts up to this moment.
    Date asOf;
    std::uint64_t diaryRevision = 0;
    // Where other devices' sessions are read, and this device's identity.
    std::optional<std::filesystem::path> facts;
    std::optional<std::string> localDevice;
    std::shared_ptr<FactsReader> reader;
    // The fact store was found locked: some days lack other devices' sessions.
    bool factsLocked = false;
};

namespace {

// One keeper per activity store while a page holds it.
std::map<const ActivityStore *, std::weak_ptr<DayFigureKeeper>> &keepers() {
    static std::map<const ActivityStore *, std::weak_ptr<DayFigureKeeper>> made;
    return made;
}

}  // namespace

std::shared_ptr<DayFigureKeeper> DayFigureKeeper::of(ActivityStore *activity, ZazarStore *diary) {
    std::weak_ptr<DayFigureKeeper> &slot = keepers()[activity];
    if (std::shared_ptr<DayFigureKeeper> kept = slot.lock(); kept && kept->diary_ == diary) return kept;
    std::shared_ptr<DayFigureKeeper> made(new DayFigureKeeper(activity, diary));
    slot = made;
    return made;
}

DayFigureKeeper::DayFigureKeeper(ActivityStore *activity, ZazarStore *diary) : activity_(activity), diary_(diary) {
    // Entries arrive through these two; the progress part compares its day's
    // entry again only after one of them.
    connect(diary_, &ZazarStore::dataChanged, this, [this] { ++diaryRevision_; });
    connect(diary_, &ZazarStore::localStateChanged, this, [this] { ++diaryRevision_; });
    // A sync may bring other devices' sessions of any day, or a store read
    // again after a restore or a lock: the next batch opens the store anew.
    connect(&ZurevEdavePlatform::Notifier::instance(), &ZurevEdavePlatform::Notifier::canonicalSyncDidChange, this,
            [this] {
                ++otherDevicesRevision_;
                reader_.reset();
            });
}

DayFigureKeeper::~DayFigureKeeper() {
    // A batch still on the worker stops at its next day.
    cancelled_->store(true);
    auto &made = keepers();
    if (const auto found = made.find(activity_); found != made.end() && found->second.expired()) made.erase(found);
}

bool DayFigureKeeper::ask(const QObject *page, std::vector<Want> days, Date asOf, const Calendar &calendar) {
    Asked &asked = pages_[page];
    // The running session counts up to the moment the latest page's inputs changed.
    if (asked.asOf != asOf || asked.days.empty()) asOf_ = asOf;
    asked.asOf = asOf;
    asked.calendar = calendar;
    asked.parts.clear();
    for (const Want &want : days) asked.parts[slot(calendar, want.key)] |= want.parts;
    asked.days = std::move(days);
    rescan_ = true;
    pump();
    return isReady(page);
}

void DayFigureKeeper::forget(const QObject *page) {
    pages_.erase(page);
    waitingPages_.erase(page);
}

std::string DayFigureKeeper::slot(const Calendar &calendar, const std::string &key) {
    return calendar.timeZoneIdentifier() + '\x1f' + key;
}

const DayFigureKeeper::KeptDay &DayFigureKeeper::day(const QObject *page, const std::string &key) const {
    return days_.at(slot(pages_.at(page).calendar, key));
}

int DayFigureKeeper::madeCount(const QObject *page, unsigned parts) const {
    const auto found = pages_.find(page);
    if (found == pages_.end()) return 0;
    const auto count = found->second.made.find(parts);
    return count != found->second.made.end() ? count->second : 0;
}

std::uint64_t DayFigureKeeper::changes(const QObject *page, unsigned parts) const {
    const auto found = pages_.find(page);
    if (found == pages_.end()) return 0;
    const auto count = found->second.changes.find(parts);
    return count != found->second.changes.end() ? count->second : 0;
}

void DayFigureKeeper::scan() {
    rescan_ = false;
    stale_.clear();
    waitingPages_.clear();
    const ActivityStore &activity = *activity_;
    const std::optional<ActivitySession> &active = activity.activeSession();
    EntryIndex entryOf{*diary_};
    // The parts of each day found fresh, and where the stale ones wait.
    std::map<std::string, unsigned> fresh;
    std::map<std::string, std::size_t> queued;
    for (const auto &[page, asked] : pages_) {
        const std::string zone = asked.calendar.timeZoneIdentifier();
        for (const Want &want : asked.days) {
            std::string at = slot(asked.calendar, want.key);
            if (const auto known = fresh.find(at); known != fresh.end() && (known->second & want.parts) == want.parts)
                continue;
            std::string running;
            if (active && active->start < want.date.addingSeconds(2 * 86400.0) &&
                std::max(active->end, asOf_) > want.date.addingSeconds(-86400.0))
                running = activity.runningFingerprint(asked.calendar.dayInterval(want.date), asOf_);
            unsigned missing = want.parts;
            const auto kept = days_.find(at);
            if (kept != days_.end() && kept->second.revision == activity.dayRevision(want.key) &&
                kept->second.running == running && kept->second.timeZone == zone && kept->second.date == want.date) {
                KeptDay &day = kept->second;
                missing = 0;
                if (want.parts & progressPart) {
                    bool served = day.made & progressPart;
                    // The diary entry is compared only after the diary changed.
                    if (served && day.diaryRevision != diaryRevision_) {
                        served = ActivityStore::pipelineFingerprint(entryOf(want.key)) == day.pipeline;
                        if (served) day.diaryRevision = diaryRevision_;
                    }
                    if (!served) missing |= progressPart;
                }
                if (const unsigned review = reviewParts(want.parts)) {
                    if ((day.made & review) != review || day.otherDevices != otherDevicesRevision_) missing |= review;
                }
            }
            if (missing == 0) {
                fresh[at] |= want.parts;
                continue;
            }
            waitingPages_.insert(page);
            if (const auto waiting = queued.find(at); waiting != queued.end()) {
                stale_[waiting->second].want.parts |= missing;
                continue;
            }
            queued.emplace(std::move(at), stale_.size());
            stale_.push_back(Pending{Want{want.key, want.date, missing}, asked.calendar});
        }
    }
}

void DayFigureKeeper::pump() {
    // The batch on the worker scans again when it is back.
    if (inFlight_) return;
    if (rescan_ || stale_.empty()) scan();
    if (stale_.empty()) return;
    ActivityStore &activity = *activity_;
    // The days of the year before today come with the store's background
    // read; it announces them when they are in, and the pages ask again.
    for (const Pending &pending : stale_)
        if (!activity.hasLoaded(pending.want.date.addingSeconds(-1))) return;

    auto batch = std::make_shared<Batch>();
    batch->asOf = asOf_;
    batch->diaryRevision = diaryRevision_;
    const std::optional<ActivitySession> &active = activity.activeSession();
    EntryIndex entryOf{*diary_};
    QElapsedTimer spent;
    spent.start();
    while (!stale_.empty()) {
        Pending pending = std::move(stale_.front());
        stale_.pop_front();
        Job job;
        job.calendar = std::move(pending.calendar);
        const ZurevEdavePlatform::DateInterval interval = job.calendar.dayInterval(pending.want.date);
        job.key = std::move(pending.want.key);
        job.slot = slot(job.calendar, job.key);
        job.date = pending.want.date;
        job.parts = pending.want.parts;
        job.revision = activity.dayRevision(job.key);
        job.running = activity.runningFingerprint(interval, asOf_);
        job.timeZone = job.calendar.timeZoneIdentifier();
        const auto kept = days_.find(job.slot);
        const bool sameDay = kept != days_.end() && kept->second.revision == job.revision &&
                             kept->second.running == job.running && kept->second.timeZone == job.timeZone &&
                             kept->second.date == job.date;
        if (job.parts & progressPart) {
            const ZazarEntry *entry = entryOf(job.key);
            job.pipeline = ActivityStore::pipelineFingerprint(entry);
            if (entry) job.entry = *entry;
            job.stored = activity.storedSessionCopies(interval);
            if (!job.running.empty()) job.active = active;
        }
        if (const unsigned review = reviewParts(job.parts)) {
            job.otherDevices = otherDevicesRevision_;
            // From a second before the day: a session reaching in from before
            // it keeps a start before the day.
            job.from = interval.start.addingSeconds(-1);
            job.to = interval.end;
            job.sessions = activity.localSessionCopies(job.from, job.to);
            // A kept part that would serve the day but for another device's
            // sessions is made again only when its sessions differ.
            if (sameDay && (kept->second.made & review) == review) job.keptDigest = kept->second.digest;
        }
        batch->jobs.push_back(std::move(job));
        if (spent.elapsed() >= batchBudgetMs) break;
    }
    // Other devices' sessions are read on the worker, never here: the store
    // is named by its file, which a reader there opens.
    const bool readsOthers = std::any_of(batch->jobs.begin(), batch->jobs.end(),
                                         [](const Job &job) { return reviewParts(job.parts) != 0; });
    if (readsOthers && activity.v2Store().db() != nullptr) {
        if (!localDevice_)
            if (const auto device = activity.v2Store().localDeviceIdentifier()) localDevice_ = device->rawValue;
        batch->facts = activity.v2Store().databaseURL();
        batch->localDevice = localDevice_;
        if (!reader_) reader_ = std::make_shared<FactsReader>();
        batch->reader = reader_;
    }
    inFlight_ = true;
    QPointer<DayFigureKeeper> self(this);
    startInBackground([self, batch, cancelled = cancelled_] {
        OtherDevicesReader others(batch->reader ? &batch->reader->store : nullptr, batch->facts, batch->localDevice);
        for (Job &job : batch->jobs) {
            if (cancelled->load()) return;
            if (job.parts & progressPart) {
                const std::vector<ActivitySession> live =
                    ActivitySessionSnapshot::day(job.date, job.stored, job.active, batch->asOf, job.calendar);
                job.progress =
                    ProgressDayFigures::of(ActivityFusionEngine::dayStats(job.key, job.entry, live, job.calendar));
                job.stored = {};
            }
            if (const unsigned review = reviewParts(job.parts)) {
                // A store found locked gives the day without them, made again once it answers.
                job.sessions = ActivityStore::joinedSessions(std::move(job.sessions), others(job.from, job.to));
                job.digest = sessionsDigest(job.sessions);
                job.unchanged = job.keptDigest == job.digest;
                if (!job.unchanged)
                    job.review = ReviewDayFigures::make(job.sessions, job.date, job.calendar, batch->asOf,
                                                        review == reviewPart);
                job.sessions = {};
            }
        }
        batch->factsLocked = others.locked();
        // Posted to the application object, which outlives every keeper.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, batch] {
                if (self) self->deliver(batch);
            },
            Qt::QueuedConnection);
    });
}

void DayFigureKeeper::deliver(const std::shared_ptr<Batch> &batch) {
    inFlight_ = false;
    for (Job &job : batch->jobs) {
        auto [kept, added] = days_.try_emplace(job.slot);
        KeptDay &day = kept->second;
        // Other inputs than those the kept parts were made of: those not made now go.
        if (added || day.revision != job.revision || day.running != job.running || day.timeZone != job.timeZone ||
            day.date != job.date) {
            day.made = 0;
            day.date = job.date;
            day.revision = job.revision;
            day.running = job.running;
            day.timeZone = job.timeZone;
        }
        unsigned made = 0;
        unsigned changed = 0;
        if (job.parts & progressPart) {
            made |= progressPart;
            if (!(day.made & progressPart) || !(day.progress == job.progress)) changed |= progressPart;
            day.pipeline = std::move(job.pipeline);
            day.diaryRevision = batch->diaryRevision;
            day.progress = std::move(job.progress);
            day.made |= progressPart;
        }
        if (const unsigned review = reviewParts(job.parts)) {
            if (job.unchanged && (day.made & review) == review) {
                // Still of the sessions they were made of: they serve the new inputs as they are.
                day.otherDevices = job.otherDevices;
            } else {
                made |= review;
                if ((day.made & review) != review || !(day.review == job.review)) changed |= review;
                day.made = (day.made & ~unsigned(reviewPart)) | review;
                day.otherDevices = job.otherDevices;
                day.digest = job.digest;
                day.review = std::move(job.review);
            }
        }
        // Counted for every page asking for the day with a part made.
        for (auto &[page, asked] : pages_) {
            const auto wanted = asked.parts.find(job.slot);
            if (wanted == asked.parts.end()) continue;
            if (wanted->second & made) ++asked.made[wanted->second];
            if (wanted->second & changed) ++asked.changes[wanted->second];
        }
    }
    // Days no page asks for go when there are more than the bound.
    if (days_.size() > keptDays) {
        std::erase_if(days_, [&](const auto &kept) {
            return std::none_of(pages_.begin(), pages_.end(),
                                [&](const auto &page) { return page.second.parts.contains(kept.first); });
        });
    }
    // Days made without other devices' sessions are made again once the
    // store answers: asked after a pause, as a sync would.
    if (batch->factsLocked) {
        reader_.reset();
        SQLiteWaitLimit::reportLockMet();
    }
    if (batch->factsLocked && !lockedRetry_) {
        lockedRetry_ = true;
        QTimer::singleShot(factsLockedRetryMilliseconds, this, [this] {
            lockedRetry_ = false;
            ++otherDevicesRevision_;
            rescan_ = true;
            pump();
        });
    }
    rescan_ = true;
    pump();
    Q_EMIT delivered();
}

}  // namespace ZurevEdaveMac

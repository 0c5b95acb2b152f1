#include "app/Capture/ActivityStore.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <set>
#include <span>
#include <thread>
#include <unordered_map>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QTimer>

#include <sqlcipher/sqlite3.h>

#include "app/Capture/ActivityClassifier.h"
#include "app/Capture/ActivityV2Projection.h"
#include "app/Capture/ActivityDayFileWriter.h"
#include "app/Capture/ActivityDayFiles.h"
#include "app/Models/ZazarData.h"
#include "app/Storage/ActivityProjectionDigests.h"
#include "app/Storage/SQLiteStatement.h"
#include "app/Storage/SQLiteWaitLimit.h"
#include "app/Storage/V2Store.h"
#include "app/Support/YieldingWork.h"
#include "app/Support/BackgroundWork.h"
#include "platform/Calendar.h"
#include "platform/Text.h"

namespace ZurevEdaveMac {

using ZurevEdavePlatform::Date;

namespace {

int minutesSetting(const ZurevEdavePlatform::UserDefaults &defaults, const char *key, int fallback) {
    const auto value = defaults.get(key);
    if (!value) return fallback;
    if (const auto *integer = value->as<std::int64_t>()) return static_cast<int>(*integer);
    return fallback;
}

}  // namespace

// The days before today, read on a thread of their own after the launch.
struct ActivityStore::BackgroundLoad {
    std::vector<std::filesystem::path> files;
    ActivityDayFiles::DayFilesRead read;
    // The positions of the sessions only a desktop entry may label.
    std::vector<std::size_t> unnamed;
    double longest = 0;
    // Files set aside by the read's thread, which also removes the days past
    // the kept year: after a long pause that is many files, none the window's.
    std::size_t quarantined = 0;
    // Today's file as a write leaves it, read after the year: the day's first
    // switch merges into it instead of reading a busy day on the window's thread.
    std::filesystem::path todayFile;
    std::optional<ActivityDayFiles::WrittenDay> today;
    // Set at a quit: the read ends between two files.
    std::atomic<bool> stop{false};
    std::thread thread;
};

ActivityStore::ActivityStore(Environment environment, QObject *parent)
    : QObject(parent), environment_(std::move(environment)) {
    preferences_ = environment_.preferences ? environment_.preferences : ZurevEdavePlatform::UserDefaults::standard();
    if (environment_.workspace) {
        workspace_ = environment_.workspace;
    } else {
        ownedWorkspace_ = makeSystemWorkspace();
        workspace_ = ownedWorkspace_.get();
    }
    titleReads_->workspace = workspace_;
    pauseScheduleEnabled_ = preferences_->boolValue(pauseEnabledKey).value_or(false);
    pauseStartMinutes_ = minutesSetting(*preferences_, pauseStartKey, 1320);
    pauseEndMinutes_ = minutesSetting(*preferences_, pauseEndKey, 420);
    capturesTitles_ = preferences_->boolValue(capturesTitlesKey).value_or(false);
    accessibilityGranted_ = workspace_->isTrusted();
    loadCategoryOverrides();
    dayFileWriter_ = std::make_unique<ActivityDayFileWriter>(
        [this] {
            QMetaObject::invokeMethod(
                this, [this] { takeDayFileOutcomes(); }, Qt::QueuedConnection);
        },
        environment_.dayFileWriteStarts);
    loadStoredSessions();
    if (preferences_->boolValue(enabledKey).value_or(false)) startTracking(false);
    refreshPauseState();
}

ActivityStore::~ActivityStore() {
    removeObservers();
    {
        const std::lock_guard lock(titleReads_->mutex);
        titleReads_->workspace = nullptr;
    }
    // Every session handed over reaches its file; what it came to has no one
    // left to show it.
    dayFileWriter_->waitUntilWritten();
    // The read only reads: it is called off, waited for, and what it read
    // is dropped; the files stay as they were.
    if (backgroundLoad_) {
        backgroundLoad_->stop = true;
        backgroundLoad_->thread.join();
    }
}

Date ActivityStore::now() const {
    // Sessions are kept in whole seconds: the day files hold whole seconds,
    // and evidence written from a fractional time would differ from the same
    // session read back at the next launch.
    const Date raw = environment_.clock ? environment_.clock() : Date::now();
    return Date(std::floor(raw.secondsSince2001()));
}

void ActivityStore::publish() {
    Q_EMIT changed();
}

V2Store &ActivityStore::v2Store() {
    if (!v2Store_) {
        if (environment_.v2Store) {
            v2Store_ = environment_.v2Store;
        } else {
            ownedV2Store_ = std::make_unique<V2Store>();
            v2Store_ = ownedV2Store_.get();
        }
    }
    return *v2Store_;
}

const std::optional<std::filesystem::path> &ActivityStore::activityDirectory() {
    if (!directoryResolved_) {
        directoryResolved_ = true;
        auto resolution = ActivityDayFiles::resolveActivityDirectory(environment_.activityDirectory);
        activityDirectory_ = resolution.folder;
        directoryFailure_ = resolution.storageSummary;
        if (resolution.storageSummary) storageSummary_ = *resolution.storageSummary;
    }
    return activityDirectory_;
}

std::string ActivityStore::v2ErrorText() {
    return v2Store().lastError().value_or("未知错误");
}

// MARK: Recording

void ActivityStore::startTracking(bool showPermissionPrompt) {
    if (isTracking_) return;
    isTracking_ = true;
    preferences_->set(enabledKey, true);
    if (showPermissionPrompt && capturesTitles_ && !accessibilityGranted_) {
        accessibilityGranted_ = workspace_->isTrusted();
        startTitleSampling();
    }
    registerObservers();
    if (auto front = workspace_->frontmostApplication()) activeSession_ = newSession(*front);
    storageSummary_ = "事件驱动记录已开启；片段会在应用切换或退出后保存。";
    startPauseTimer();
    startTitleSampling();
    refreshPauseState();
    publish();
}

void ActivityStore::stopTracking() {
    if (!isTracking_) return;
    closeActiveSession();
    removeObservers();
    isTracking_ = false;
    activeSession_.reset();
    preferences_->set(enabledKey, false);
    delete pauseTimer_;
    pauseTimer_ = nullptr;
    delete titleTimer_;
    titleTimer_ = nullptr;
    isCurrentlyPaused_ = false;
    storageSummary_ = "已停止 macOS 实时记录。";
    publish();
}

std::string ActivityStore::trackingSummary() const {
    if (!isTracking_) return "实时记录已暂停";
    if (!capturesTitles_) return "正在保存应用切换片段（未记录窗口标题）";
    if (accessibilityGranted_) return "正在保存应用切换片段，标题每 25 秒刷新一次";
    return "正在保存应用切换片段（辅助功能未授权，读不到标题）";
}

void ActivityStore::registerObservers() {
    removeObservers();
    QPointer<ActivityStore> self(this);
    // Workspace moments are handled after their delivery returns, on the
    // main thread, and only while the store exists.
    auto later = [self](auto action) {
        QMetaObject::invokeMethod(
            self.data(),
            [self, action] {
                if (self) action(*self);
            },
            Qt::QueuedConnection);
    };
    auto onApplication = [this, later](auto signal, void (ActivityStore::*handler)(const RunningApplication &)) {
        observers_.push_back(connect(workspace_, signal, this, [later, handler](const RunningApplication &application) {
            later([handler, application](ActivityStore &store) { (store.*handler)(application); });
        }));
    };
    auto onMoment = [this, later](auto signal, void (ActivityStore::*handler)()) {
        observers_.push_back(connect(workspace_, signal, this, [later, handler] {
            later([handler](ActivityStore &store) { (store.*handler)(); });
        }));
    };
    onApplication(&Workspace::didActivateApplication, &ActivityStore::handleActivation);
    onApplication(&Workspace::didDeactivateApplication, &ActivityStore::handleDeactivation);
    onApplication(&Workspace::didTerminateApplication, &ActivityStore::handleTermination);
    onMoment(&Workspace::willSleep, &ActivityStore::closeActiveSession);
    onMoment(&Workspace::screensDidSleep, &ActivityStore::closeActiveSession);
    onMoment(&Workspace::didWake, &ActivityStore::startSessionAfterWake);
    onMoment(&Workspace::screensDidWake, &ActivityStore::startSessionAfterWake);
    onMoment(&Workspace::sessionDidBecomeActive, &ActivityStore::startSessionAfterWake);
    onMoment(&Workspace::sessionDidResignActive, &ActivityStore::closeActiveSession);
    if (auto *application = QCoreApplication::instance()) {
        // Synchronously, so the running session is stored before the process ends.
        observers_.push_back(connect(application, &QCoreApplication::aboutToQuit, this, [this] {
            closeActiveSession();
            flushDayFiles();
            removeObservers();
        }));
        if (auto *gui = qobject_cast<QGuiApplication *>(application)) {
            observers_.push_back(
                connect(gui, &QGuiApplication::applicationStateChanged, this, [later](Qt::ApplicationState state) {
                    if (state == Qt::ApplicationActive)
                        later([](ActivityStore &store) { store.refreshAccessibility(); });
                }));
        }
    }
}

void ActivityStore::removeObservers() {
    for (const QMetaObject::Connection &connection : observers_) disconnect(connection);
    observers_.clear();
}

void ActivityStore::handleActivation(const RunningApplication &application) {
    if (!isTracking_ || isCurrentlyPaused_) return;
    switchTo(application);
}

void ActivityStore::handleDeactivation(const RunningApplication &application) {
    if (!isTracking_) return;
    if (application.bundleIdentifier && activeSession_ && *application.bundleIdentifier == activeSession_->bundleID) {
        closeActiveSession();
        refreshPauseState();
    }
}

void ActivityStore::handleTermination(const RunningApplication &application) {
    if (!isTracking_) return;
    if (application.bundleIdentifier && activeSession_ && *application.bundleIdentifier == activeSession_->bundleID)
        closeActiveSession();
}

void ActivityStore::switchTo(const RunningApplication &application) {
    if (isCurrentlyPaused_) return;
    if (activeSession_) {
        if (application.bundleIdentifier && *application.bundleIdentifier == activeSession_->bundleID) return;
        closeActiveSession();
    }
    activeSession_ = newSession(application);
    publish();
}

std::optional<ActivitySession> ActivityStore::newSession(const RunningApplication &application) {
    const std::string appName = application.localizedName.value_or("未知应用");
    if (!ActivityClassifier::isRecordable(appName, application.bundleIdentifier)) return std::nullopt;
    const std::optional<std::string> title = currentTitle(application);
    ActivitySession session;
    session.id = ZurevEdavePlatform::Uuid::random();
    session.appName = appName;
    session.bundleID = application.bundleIdentifier.value_or(appName);
    if (capturesTitles_) session.windowTitle = title;
    session.category = ActivityClassifier::category(appName, title);
    session.start = now();
    session.end = session.start;
    return effectiveSession(std::move(session));
}

void ActivityStore::closeActiveSession() {
    if (!activeSession_) return;
    ActivitySession session = *activeSession_;
    session.end = std::max(session.start, now());
    activeSession_.reset();
    titleSamplePending_.reset();
    if (session.end.secondsSince(session.start) >= 1) appendSegments(splitAtDayBoundary(session));
    publish();
}

void ActivityStore::startSessionAfterWake() {
    if (!isTracking_ || isCurrentlyPaused_ || activeSession_) return;
    if (auto front = workspace_->frontmostApplication()) {
        activeSession_ = newSession(*front);
        publish();
    }
}

std::vector<ActivitySession> ActivityStore::splitAtDayBoundary(const ActivitySession &session) const {
    std::vector<ActivitySession> result;
    if (!(session.end > session.start)) return result;
    const auto calendar = ZurevEdavePlatform::Calendar::current();
    ActivitySession rest = session;
    while (true) {
        const Date next =
            calendar.dateByAdding(ZurevEdavePlatform::CalendarComponent::day, 1, rest.start).value_or(rest.end);
        const Date boundary = calendar.startOfDay(next);
        if (rest.end <= boundary || !(boundary > rest.start)) {
            result.push_back(rest);
            break;
        }
        ActivitySession piece = rest;
        piece.end = boundary;
        result.push_back(piece);
        rest.start = boundary;
        rest.id = ZurevEdavePlatform::Uuid::random();
    }
    return result;
}

void ActivityStore::appendSegments(const std::vector<ActivitySession> &segments) {
    if (segments.empty()) return;
    // A day not loaded yet is rebuilt from all of its sessions, not the new one alone.
    for (const ActivitySession &segment : segments) waitForSessionsFrom(segment.start);
    // The days as the last switch stored them, when nothing changed since.
    const std::string zone = projectionTimeZone();
    std::optional<ProjectedDays> known = std::exchange(projectedDays_, std::nullopt);
    if (known && (known->revision != sessionsRevision_ || known->zone != zone)) known.reset();
    std::set<std::string> dayKeys;
    for (const ActivitySession &segment : segments) dayKeys.insert(ActivityDayFiles::dayKey(segment.start));
    // The touched days as the fact store may hold them: their rows are
    // brought to the new sessions by writing only what differs.
    std::map<std::string, std::vector<ActivitySession>> before;
    for (const std::string &key : dayKeys) {
        const auto [first, last] = dayRange(key);
        before[key].assign(sessions_.begin() + static_cast<std::ptrdiff_t>(first),
                           sessions_.begin() + static_cast<std::ptrdiff_t>(last));
    }
    // A stored copy of the session, whole or clipped, starts inside its span:
    // only those sessions are looked at, not the year before them.
    const auto spanBegin = std::partition_point(sessions_.begin(), sessions_.end(), [&](const ActivitySession &s) {
        return s.start < segments.front().start;
    });
    const auto spanEnd = std::partition_point(
        spanBegin, sessions_.end(), [&](const ActivitySession &s) { return !(segments.back().end < s.start); });
    sessions_.erase(std::remove_if(spanBegin, spanEnd,
                                   [&](const ActivitySession &s) { return s.id == segments.front().id; }),
                    spanEnd);
    for (const ActivitySession &segment : segments) insertByStart(segment);
    // A piece ends on its own day, or at the midnight that starts the next.
    std::set<std::string> changedDays = dayKeys;
    for (const ActivitySession &segment : segments) changedDays.insert(ActivityDayFiles::dayKey(segment.end));
    daysChanged(changedDays);
    std::optional<std::string> failure;
    std::vector<bool> written;
    for (const ActivitySession &segment : segments) {
        written.push_back(persistDayFile(segment));
        if (!written.back() && !failure) failure = storageSummary_;
    }
    // The switch's evidence and rows are one transaction.
    bool projected = false;
    ProjectedDays stored;
    const bool committed = v2Store().writeTogether([&] {
        // A session whose event is missing is not saved either: its text stays.
        for (std::size_t index = 0; index < segments.size(); ++index)
            if (written[index] && !persistV2Evidence(segments[index]) && !failure) failure = storageSummary_;
        projected = true;
        for (const std::string &key : dayKeys) {
            const std::string *was = nullptr;
            if (known)
                if (const auto found = known->digests.find(key); found != known->digests.end()) was = &found->second;
            std::optional<std::string> digest;
            projected = reprojectDay(key, before[key], was, &digest) && projected;
            if (digest) stored.digests[key] = std::move(*digest);
        }
        return true;
    });
    projected = committed && projected;
    if (projected) {
        stored.revision = sessionsRevision_;
        stored.zone = zone;
        projectedDays_ = std::move(stored);
    }
    if (!projected) failure = "V2 事实库投影写入失败：" + v2ErrorText();
    lastSavedAt_ = now();
    lastSavedApp_ = segments.front().appName;
    for (const std::string &key : dayKeys) dayStatsCache_.erase(key);
    // Saved is told once the day files are written, if nothing else was told meanwhile.
    awaitedSummary_.reset();
    if (failure)
        storageSummary_ = *failure;
    else
        awaitedSummary_ = storageSummary_;
    publish();
}

bool ActivityStore::persistDayFile(const ActivitySession &session) {
    const std::optional<std::filesystem::path> &folder = activityDirectory();
    if (!folder) {
        // A folder that could not be made is as much a failed write as a file.
        if (directoryFailure_) storageSummary_ = *directoryFailure_;
        if (directoryFailure_) writeFailure_ = directoryFailure_;
        return false;
    }
    // Sealing, writing and syncing a busy day's file is a wait on the disk:
    // the switch goes on, and what the write came to is told when it is made.
    dayFileWriter_->persist(*folder, session);
    return true;
}

std::string ActivityStore::savedSummary() const {
    return "已加密保存 " + std::to_string(sessions_.size()) + " 段实时活动（最近 365 天）";
}

void ActivityStore::takeDayFileOutcomes() {
    const std::vector<ActivityDayFiles::PersistOutcome> outcomes = dayFileWriter_->takeOutcomes();
    if (outcomes.empty()) return;
    const std::string summary = storageSummary_;
    const std::optional<std::string> failure = writeFailure_;
    for (const ActivityDayFiles::PersistOutcome &outcome : outcomes) {
        if (outcome.written) {
            // Saved, in place of the text the switch left or a failure now over.
            if ((awaitedSummary_ && storageSummary_ == *awaitedSummary_) ||
                (writeFailure_ && storageSummary_ == *writeFailure_))
                storageSummary_ = savedSummary();
            writeFailure_.reset();
            continue;
        }
        if (!outcome.storageSummary) continue;
        storageSummary_ = *outcome.storageSummary;
        writeFailure_ = outcome.storageSummary;
    }
    awaitedSummary_.reset();
    // Only what the status line shows: the pages that follow the sessions
    // are not made again for a file that landed.
    if (storageSummary_ != summary || writeFailure_ != failure) Q_EMIT storageChanged();
}

void ActivityStore::flushDayFiles() {
    dayFileWriter_->waitUntilWritten();
    takeDayFileOutcomes();
}

void ActivityStore::loadStoredSessions() {
    const std::optional<std::filesystem::path> &folder = activityDirectory();
    if (!folder) return;
    std::optional<std::vector<std::filesystem::path>> files = ActivityDayFiles::dayFiles(*folder);
    if (!files) return;
    // Today's file (and any later one) at once: the first page shows today.
    // The year before it is read on another thread and joined when read.
    const Date at = now();
    const std::string today = ActivityDayFiles::dayKey(at);
    const auto firstRecent = std::partition_point(files->begin(), files->end(), [&](const std::filesystem::path &url) {
        return url.filename().string() < today;
    });
    std::vector<std::filesystem::path> recent(firstRecent, files->end());
    files->erase(firstRecent, files->end());
    ActivityDayFiles::DayFilesRead read = ActivityDayFiles::readDayFiles(recent, at);
    quarantinedAtLaunch_ = ActivityDayFiles::tidyDayFiles(read);
    sessions_ = std::move(read.sessions);
    relabelSessions();
    sessionsReplaced();
    storageSummary_ = ActivityDayFiles::loadSummary(sessions_.size(), quarantinedAtLaunch_, 0);
    if (files->empty()) {
        startProjectionCheck(quarantinedAtLaunch_, storageSummary_);
        return;
    }
    loadedFrom_ = ZurevEdavePlatform::Calendar::current().startOfDay(at);
    backgroundLoad_ = std::make_unique<BackgroundLoad>();
    BackgroundLoad *load = backgroundLoad_.get();
    load->files = std::move(*files);
    load->todayFile = ActivityDayFiles::dayFileURL(*folder, today);
    // Everything that walks the year runs on that thread: reading, labelling
    // by the names and the user's choices, and storage with room for today's
    // sessions and the switches of days to come, so the year is never moved
    // again on this one (a move of every session costs a frame many times over).
    const std::size_t room = sessions_.size() + spareSessions;
    load->thread = std::thread([this, load, at, room, overrides = categoryOverrides_] {
        load->read = ActivityDayFiles::readDayFiles(load->files, at, room, &load->stop);
        if (load->read.stopped) return;
        load->quarantined = ActivityDayFiles::tidyDayFiles(load->read);
        for (std::size_t index = 0; index < load->read.sessions.size(); ++index) {
            ActivitySession &session = load->read.sessions[index];
            const auto chosen = overrides.find(ZurevEdavePlatform::Text::lowercased(session.bundleID));
            session.category = chosen != overrides.end()
                                   ? chosen->second
                                   : ActivityClassifier::category(session.appName, session.windowTitle);
            // Only the desktop entry can tell more; it is asked on the store's thread.
            if (chosen == overrides.end() && session.category == ActivityCategoryText::other)
                load->unnamed.push_back(index);
            load->longest = std::max(load->longest, session.end.secondsSince(session.start));
        }
        if (!load->stop.load(std::memory_order_relaxed))
            load->today = ActivityDayFiles::readWrittenDay(load->todayFile);
        QMetaObject::invokeMethod(
            this,
            [this, load] {
                if (backgroundLoad_.get() == load) finishLoading();
            },
            Qt::QueuedConnection);
    });
}

void ActivityStore::finishLoading() {
    if (!backgroundLoad_) return;
    const std::unique_ptr<BackgroundLoad> load = std::move(backgroundLoad_);
    load->thread.join();
    // A write since then keeps its own; persist takes this one only while
    // the file is still the one read.
    dayFileWriter_->adopt(std::move(load->today));
    joinLoadedSessions(*load, load->quarantined);
}

void ActivityStore::waitForSessionsFrom(Date from) {
    if (backgroundLoad_ && from < loadedFrom_) finishLoading();
}

void ActivityStore::joinLoadedSessions(BackgroundLoad &load, std::size_t quarantinedFiles) {
    std::vector<ActivitySession> &loaded = load.read.sessions;
    // Few applications: each one's desktop entry is asked once.
    std::map<std::string, std::string> desktop;
    for (const std::size_t index : load.unnamed) {
        ActivitySession &session = loaded[index];
        auto found = desktop.find(session.bundleID);
        if (found == desktop.end())
            found = desktop.emplace(session.bundleID, desktopFallback(session.bundleID, session.category)).first;
        session.category = found->second;
    }
    // A day file holds the sessions starting on its day, and a session kept
    // now starts today or later (one on an earlier day waited for the read):
    // only the read's last sessions can be copies of kept ones, which win.
    const std::size_t before = sessions_.size();
    if (!sessions_.empty()) {
        std::set<ZurevEdavePlatform::Uuid> kept;
        for (const ActivitySession &session : sessions_) kept.insert(session.id);
        const auto tail = std::partition_point(loaded.begin(), loaded.end(), [&](const ActivitySession &session) {
            return session.start < sessions_.front().start;
        });
        loaded.erase(std::remove_if(tail, loaded.end(),
                                    [&](const ActivitySession &session) { return kept.contains(session.id); }),
                     loaded.end());
    }
    // The files come before today's in day order, as one load reads them.
    const bool inOrder = loaded.empty() || sessions_.empty() || !(sessions_.front().start < loaded.back().start);
    loaded.insert(loaded.end(), std::make_move_iterator(sessions_.begin()), std::make_move_iterator(sessions_.end()));
    if (!inOrder) stableSortByStart(loaded);
    sessions_.swap(loaded);
    longestStored_ = std::max(longestStored_, load.longest);
    sessionsChanged();
    // The day at the year's edge as the launch before loaded it, labelled as
    // the loaded sessions are: its projection was made from that.
    std::map<std::string, std::vector<ActivitySession>> trimmed = std::move(load.read.trimmedDays);
    for (auto &[key, day] : trimmed)
        for (ActivitySession &session : day) session.category = categoryOf(session);
    // The status line counted today's sessions; it now counts the year.
    const std::size_t quarantined = quarantinedAtLaunch_ + quarantinedFiles;
    const std::string summary = ActivityDayFiles::loadSummary(sessions_.size(), quarantined, 0);
    if (storageSummary_ == ActivityDayFiles::loadSummary(before, quarantinedAtLaunch_, 0)) storageSummary_ = summary;
    startProjectionCheck(quarantined, summary, std::move(trimmed));
    publish();
}

void ActivityStore::checkProjectionAgain() {
    if (isCheckingProjection()) return;
    startProjectionCheck(quarantinedAtLaunch_, storageSummary_);
}

void ActivityStore::startProjectionCheck(std::size_t quarantinedFiles, const std::string &loadSummary,
                                         std::map<std::string, std::vector<ActivitySession>> trimmedDays) {
    // The fact store is brought up to the loaded sessions after the launch.
    ProjectionCheck check;
    check.quarantinedFiles = quarantinedFiles;
    check.loadSummary = loadSummary;
    check.trimmedDays = std::move(trimmedDays);
    check.generation = ++projectionGeneration_;
    projectionCheck_ = std::move(check);
    readProjectionDigests();
}

// MARK: Sessions by day

std::pair<std::size_t, std::size_t> ActivityStore::dayRange(const std::string &dayKey, std::size_t from) const {
    // Day keys rise with the start, so the day is found by halving: a few
    // keys are formatted, not one per stored session.
    const auto begin = sessions_.begin() + static_cast<std::ptrdiff_t>(std::min(from, sessions_.size()));
    const auto first = std::partition_point(begin, sessions_.end(), [&](const ActivitySession &session) {
        return ActivityDayFiles::dayKey(session.start) < dayKey;
    });
    const auto last = std::partition_point(first, sessions_.end(), [&](const ActivitySession &session) {
        return ActivityDayFiles::dayKey(session.start) == dayKey;
    });
    return {static_cast<std::size_t>(first - sessions_.begin()), static_cast<std::size_t>(last - sessions_.begin())};
}

void ActivityStore::insertByStart(const ActivitySession &session) {
    const auto at = std::upper_bound(sessions_.begin(), sessions_.end(), session.start,
                                     [](Date start, const ActivitySession &stored) { return start < stored.start; });
    sessions_.insert(at, session);
    longestStored_ = std::max(longestStored_, session.end.secondsSince(session.start));
}

void ActivityStore::daysChanged(const std::set<std::string> &dayKeys) {
    ++sessionsRevision_;
    for (const std::string &key : dayKeys) dayRevisions_[key] = sessionsRevision_;
}

std::uint64_t ActivityStore::dayRevision(const std::string &dayKey) const {
    const auto found = dayRevisions_.find(dayKey);
    return found != dayRevisions_.end() ? found->second : allDaysRevision_;
}

void ActivityStore::sessionsReplaced() {
    longestStored_ = 0;
    for (const ActivitySession &session : sessions_)
        longestStored_ = std::max(longestStored_, session.end.secondsSince(session.start));
    sessionsChanged();
}

// MARK: Projection

std::string ActivityStore::projectionTimeZone() const {
    return ZazarEntry::dateFormatter().timeZoneIdentifier();
}

void ActivityStore::ensureV2Evidence(const ActivitySession &session) {
    (void)v2Store().insertRawEvent(ActivityV2Projection::rawEvent(session, capturesTitles_, now()));
}

bool ActivityStore::projectDay(const std::string &dayKey, const std::vector<ActivitySession> &day, bool withEvidence) {
    bool projected = false;
    const bool committed = v2Store().writeTogether([&] {
        if (withEvidence)
            for (const ActivitySession &session : day) ensureV2Evidence(session);
        projected = ActivityV2Projection::rebuildDay(day, v2Store()) &&
                    v2Store().setActivityProjectionDigest(dayKey, ActivityV2Projection::dayDigest(day, projectionTimeZone()));
        return true;
    });
    return committed && projected;
}

bool ActivityStore::reprojectDay(const std::string &dayKey, const std::vector<ActivitySession> &previous,
                                 const std::string *previousDigest, std::optional<std::string> *digest) {
    const auto [first, last] = dayRange(dayKey);
    // The day as it stands, read in place: a busy day is thousands of sessions.
    const std::span<const ActivitySession> day(sessions_.data() + first, last - first);
    const std::string zone = projectionTimeZone();
    const std::optional<std::string> stored = v2Store().activityProjectionDigest(dayKey);
    if (previousDigest ? stored != *previousDigest : stored != ActivityV2Projection::dayDigest(previous, zone))
        return projectDay(dayKey, std::vector<ActivitySession>(day.begin(), day.end()), true);
    std::string now = ActivityV2Projection::dayDigest(day, zone);
    if (!ActivityV2Projection::updateDay(previous, day, v2Store()) ||
        !v2Store().setActivityProjectionDigest(dayKey, now))
        return false;
    if (digest) *digest = std::move(now);
    return true;
}

struct ActivityStore::ProjectionDigestsRead {
    std::optional<std::map<std::string, std::string>> digests;
    bool taken = false;  // a lock held elsewhere stopped the read
};

void ActivityStore::readProjectionDigests() {
    const std::uint64_t generation = projectionCheck_->generation;
    // A store that is not open has no digests to read: every day is written
    // (and fails as its writes do).
    const std::optional<std::filesystem::path> url =
        v2Store().db() != nullptr ? v2Store().databaseURL() : std::nullopt;
    if (!url) {
        projectionDigestsRead(generation, ProjectionDigestsRead{std::map<std::string, std::string>{}, false});
        return;
    }
    QPointer<ActivityStore> self(this);
    startInBackground([self, generation, url = *url] {
        auto read = std::make_shared<ProjectionDigestsRead>();
        {
            SQLiteWaitLimit::Scope limit(projectionReadBusyMilliseconds);
            const std::unique_ptr<V2Store> reader = V2Store::openReader(url, projectionReadBusyMilliseconds);
            std::optional<std::string> failure = reader->lastError();
            if (reader->db() != nullptr) {
                read->digests = readActivityProjectionDigests(reader->db());
                if (!read->digests) failure = sqliteMessage(reader->db(), "");
            }
            // The store's Chinese text for a lock held elsewhere, also inside the refused opening's.
            const std::string taken = storageFailureText(SQLITE_BUSY, 0).value_or("");
            read->taken = !read->digests && failure && failure->find(taken) != std::string::npos;
        }
        // Posted to the application object, which outlives every store.
        if (QCoreApplication *application = QCoreApplication::instance())
            QMetaObject::invokeMethod(
                application,
                [self, generation, read] {
                    if (self) self->projectionDigestsRead(generation, *read);
                },
                Qt::QueuedConnection);
    });
}

void ActivityStore::projectionDigestsRead(std::uint64_t generation, const ProjectionDigestsRead &read) {
    if (!projectionCheck_ || projectionCheck_->generation != generation || projectionCheck_->digests) return;
    if (read.taken) {
        QTimer::singleShot(projectionReadRetryMilliseconds, this, [this, generation] {
            if (projectionCheck_ && projectionCheck_->generation == generation && !projectionCheck_->digests)
                readProjectionDigests();
        });
        return;
    }
    // A store that could not be read otherwise is checked as one without
    // digests: every day is written again.
    projectionCheck_->digests = read.digests.value_or(std::map<std::string, std::string>{});
    scheduleProjectionCheck();
}

void ActivityStore::scheduleProjectionCheck() {
    if (!projectionCheck_) return;
    const std::uint64_t generation = projectionCheck_->generation;
    // A few milliseconds per turn of the event loop, behind whatever else is
    // queued: painting, input and the day's capture go first. The work goes
    // with this store.
    YieldingWork::post(this, [this, generation] {
        if (!projectionCheck_ || projectionCheck_->generation != generation) return;
        continueProjectionCheck(0.004);
    });
}

void ActivityStore::finishProjectionCheck() {
    finishLoading();
    if (projectionCheck_) continueProjectionCheck(-1);
}

void ActivityStore::continueProjectionCheck(double budgetSeconds) {
    ProjectionCheck &check = *projectionCheck_;
    const auto started = std::chrono::steady_clock::now();
    // Asked for the whole check now, before the worker came back.
    if (!check.digests) check.digests = v2Store().activityProjectionDigests();
    const std::string zone = projectionTimeZone();
    std::size_t from = 0;
    while (true) {
        // The next day with sessions at or after the cursor.
        std::size_t first = from;
        if (!check.nextDay.empty()) {
            first = static_cast<std::size_t>(
                std::partition_point(sessions_.begin() + static_cast<std::ptrdiff_t>(from), sessions_.end(),
                                     [&](const ActivitySession &session) {
                                         return ActivityDayFiles::dayKey(session.start) < check.nextDay;
                                     }) -
                sessions_.begin());
        }
        if (first >= sessions_.size()) break;
        const std::string key = ActivityDayFiles::dayKey(sessions_[first].start);
        const std::size_t last = dayRange(key, first).second;
        const std::span<const ActivitySession> day(sessions_.data() + first, last - first);
        auto stored = check.digests->find(key);
        if (stored == check.digests->end() || stored->second != ActivityV2Projection::dayDigest(day, zone)) {
            bool written = false;
            if (const auto trimmed = check.trimmedDays.find(key); trimmed != check.trimmedDays.end()) {
                // The day at the year's edge, which the moving edge trims at
                // every launch: when its rows were made from what its file
                // held, only the rows that differ are written.
                const bool committed = v2Store().writeTogether([&] {
                    written = reprojectDay(key, trimmed->second);
                    return true;
                });
                written = committed && written;
            } else {
                written = projectDay(key, std::vector<ActivitySession>(day.begin(), day.end()), true);
            }
            if (!written) ++check.failedDays;
        }
        // The day after: any key above this one ('~' follows every digit).
        check.nextDay = key + "~";
        from = last;
        if (budgetSeconds >= 0 &&
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() >= budgetSeconds) {
            scheduleProjectionCheck();
            return;
        }
    }
    endProjectionCheck();
}

void ActivityStore::endProjectionCheck() {
    const ProjectionCheck check = std::move(*projectionCheck_);
    projectionCheck_.reset();
    // Days that could not be written are said as the load would have said them.
    if (check.failedDays > 0 && storageSummary_ == check.loadSummary) {
        storageSummary_ = ActivityDayFiles::loadSummary(sessions_.size(), check.quarantinedFiles, check.failedDays);
        publish();
    }
}

// MARK: Pause schedule

void ActivityStore::setPauseSchedule(bool enabled, std::optional<int> startMinutes, std::optional<int> endMinutes) {
    pauseScheduleEnabled_ = enabled;
    preferences_->set(pauseEnabledKey, enabled);
    if (startMinutes) pauseStartMinutes_ = std::clamp(*startMinutes, 0, 1439);
    if (endMinutes) pauseEndMinutes_ = std::clamp(*endMinutes, 0, 1439);
    preferences_->set(pauseStartKey, pauseStartMinutes_);
    preferences_->set(pauseEndKey, pauseEndMinutes_);
    refreshPauseState();
    publish();
}

std::string ActivityStore::pauseWindowLabel() const {
    auto two = [](int value) { return (value < 10 ? "0" : "") + std::to_string(value); };
    return two(pauseStartMinutes_ / 60) + ":" + two(pauseStartMinutes_ % 60) + "–" + two(pauseEndMinutes_ / 60) + ":" +
           two(pauseEndMinutes_ % 60);
}

bool ActivityStore::isWithinPauseWindow() const {
    const auto components = ZurevEdavePlatform::Calendar::current().components(now());
    const int minute = components.hour.value_or(0) * 60 + components.minute.value_or(0);
    const int start = pauseStartMinutes_;
    const int end = pauseEndMinutes_;
    if (start == end) return false;
    if (start < end) return start <= minute && minute < end;
    return minute >= start || minute < end;
}

void ActivityStore::refreshPauseState() {
    const bool wasPaused = isCurrentlyPaused_;
    if (isTracking_ && pauseScheduleEnabled_) {
        isCurrentlyPaused_ = isWithinPauseWindow();
        if (isCurrentlyPaused_) {
            closeActiveSession();
            if (!wasPaused) publish();
            return;
        }
    } else {
        isCurrentlyPaused_ = false;
    }
    if (wasPaused && isTracking_ && !activeSession_) startSessionAfterWake();
    if (wasPaused != isCurrentlyPaused_) publish();
}

void ActivityStore::startPauseTimer() {
    delete pauseTimer_;
    pauseTimer_ = new QTimer(this);
    pauseTimer_->setInterval(pauseCheckInterval * 1000);
    QPointer<ActivityStore> self(this);
    connect(pauseTimer_, &QTimer::timeout, this, [self] {
        QMetaObject::invokeMethod(
            self.data(),
            [self] {
                if (self) self->refreshPauseState();
            },
            Qt::QueuedConnection);
    });
    pauseTimer_->start();
}

// MARK: Automatic sync

std::shared_ptr<AutomaticSyncTarget> ActivityStore::syncSettingsStore() {
    if (!syncSettingsStore_ && environment_.makeSyncController)
        syncSettingsStore_ = environment_.makeSyncController(v2Store());
    return syncSettingsStore_;
}

void ActivityStore::startAutomaticSync() {
    if (syncTimer_) return;
    syncTimer_ = new QTimer(this);
    syncTimer_->setInterval(syncInterval * 1000);
    QPointer<ActivityStore> self(this);
    connect(syncTimer_, &QTimer::timeout, this, [self] {
        QMetaObject::invokeMethod(
            self.data(),
            [self] {
                if (self) self->runAutomaticSyncStep();
            },
            Qt::QueuedConnection);
    });
    syncTimer_->start();
    QTimer::singleShot(firstSyncDelayMs, this, [self] {
        if (self) self->runAutomaticSyncStep();
    });
}

bool ActivityStore::isAutomaticSyncScheduled() const {
    return syncTimer_ != nullptr;
}

void ActivityStore::runAutomaticSyncStep() {
    auto controller = syncSettingsStore();
    if (controller && controller->folderName()) controller->synchronize();
}

// MARK: Category overrides

void ActivityStore::loadCategoryOverrides() {
    const auto stored = preferences_->get(categoryOverridesKey);
    if (!stored) return;
    const auto *dictionary = stored->as<ZurevEdavePlatform::UserDefaultsValue::Dictionary>();
    if (!dictionary) return;
    std::map<std::string, std::string> loaded;
    for (const auto &[key, value] : *dictionary) {
        const auto *text = value.as<std::string>();
        if (!text) return;  // one damaged entry discards the whole map
        loaded[key] = *text;
    }
    categoryOverrides_ = std::move(loaded);
}

std::optional<std::string> ActivityStore::categoryOverride(const std::string &bundleID) const {
    auto found = categoryOverrides_.find(ZurevEdavePlatform::Text::lowercased(bundleID));
    if (found == categoryOverrides_.end()) return std::nullopt;
    return found->second;
}

std::string ActivityStore::categoryOf(const ActivitySession &session) const {
    if (auto chosen = categoryOverride(session.bundleID)) return *chosen;
    return desktopFallback(session.bundleID, ActivityClassifier::category(session.appName, session.windowTitle));
}

std::string ActivityStore::desktopFallback(const std::string &bundleID, std::string category) const {
    // Where the names tell nothing, the application's desktop entry may.
    if (category != ActivityCategoryText::other) return category;
    return ActivityClassifier::desktopCategory(workspace_->applicationCategories(bundleID)).value_or(std::move(category));
}

ActivitySession ActivityStore::effectiveSession(ActivitySession session) const {
    session.category = categoryOf(session);
    return session;
}

void ActivityStore::relabelSessions() {
    for (ActivitySession &session : sessions_) session.category = categoryOf(session);
    sessionsChanged();
}

void ActivityStore::setCategoryOverride(const std::optional<std::string> &category, const std::string &bundleID) {
    // The launch's sessions are projected with the categories they were loaded with.
    finishProjectionCheck();
    const std::string key = ZurevEdavePlatform::Text::lowercased(bundleID);
    if (category && !category->empty()) {
        categoryOverrides_[key] = *category;
    } else {
        categoryOverrides_.erase(key);
    }
    ZurevEdavePlatform::UserDefaultsValue::Dictionary stored;
    for (const auto &[k, v] : categoryOverrides_) stored[k] = v;
    preferences_->set(categoryOverridesKey, stored);
    dayStatsCache_.clear();
    relabelSessions();
    if (activeSession_) activeSession_ = effectiveSession(*activeSession_);
    publish();
}

std::optional<std::vector<CategoryAppOption>> ActivityStore::categoryAppOptions(std::size_t limit) {
    // Every stored session is summed once per change of the sessions, not at
    // every look of the settings page.
    if (categoryOptionsRevision_ != sessionsRevision_) sumCategoryOptions();
    if (!categoryOptionsRevision_) return std::nullopt;
    return std::vector<CategoryAppOption>(
        categoryOptions_.begin(),
        categoryOptions_.begin() + static_cast<std::ptrdiff_t>(std::min(limit, categoryOptions_.size())));
}

void ActivityStore::sumCategoryOptions() {
    // The year's sessions are not waited for: their read publishes once
    // joined, and they are summed then. One sum at a time.
    if (isLoading() || categoryOptionsSumming_) return;
    categoryOptionsSumming_ = sessionsRevision_;
    categoryParts_ = std::make_shared<std::vector<CategoryPart>>();
    categoryParts_->reserve(sessions_.size());
    copyCategoryParts();
}

void ActivityStore::copyCategoryParts() {
    if (!categoryOptionsSumming_ || !categoryParts_) return;
    if (isLoading()) {
        // A restore or a new read replaces the sessions: it publishes once
        // done, and the sum is asked again then.
        categoryOptionsSumming_.reset();
        categoryParts_.reset();
        return;
    }
    if (*categoryOptionsSumming_ != sessionsRevision_) {
        // The sessions changed between two slices: the copy starts again.
        categoryOptionsSumming_ = sessionsRevision_;
        categoryParts_->clear();
    }
    // Only what the sum reads is copied, a slice per turn: a year of
    // sessions copied at once would hold the window for tens of
    // milliseconds. The lowering, the sums and the order are made on the
    // worker.
    std::vector<CategoryPart> &copied = *categoryParts_;
    const std::size_t end = std::min(sessions_.size(), copied.size() + categorySliceSessions);
    for (std::size_t index = copied.size(); index < end; ++index) {
        const ActivitySession &session = sessions_[index];
        copied.push_back({session.bundleID, session.appName, session.end.secondsSince(session.start)});
    }
    if (end < sessions_.size()) {
        YieldingWork::post(this, [this] { copyCategoryParts(); });
        return;
    }
    const std::shared_ptr<const std::vector<CategoryPart>> parts = std::move(categoryParts_);
    const std::uint64_t revision = *categoryOptionsSumming_;
    QPointer<ActivityStore> self(this);
    startInBackground([self, parts, revision] {
        std::map<std::string, double> totals;
        std::map<std::string, std::string> names;
        // Few applications, many sessions: each spelling is lowered once.
        std::unordered_map<std::string, std::string> lowered;
        for (const CategoryPart &part : *parts) {
            auto known = lowered.find(part.bundleID);
            if (known == lowered.end())
                known = lowered.emplace(part.bundleID, ZurevEdavePlatform::Text::lowercased(part.bundleID)).first;
            const std::string &key = known->second;
            totals[key] += part.seconds > 0 ? part.seconds : 0;
            names[key] = part.appName;
        }
        std::vector<std::pair<std::string, double>> pairs(totals.begin(), totals.end());
        std::stable_sort(pairs.begin(), pairs.end(), [](const auto &a, const auto &b) { return a.second > b.second; });
        auto options = std::make_shared<std::vector<CategoryAppOption>>();
        for (const auto &[key, seconds] : pairs) options->push_back({key, names[key], seconds});
        // Posted to the application object, which outlives the store.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, options, revision] {
                if (!self) return;
                self->categoryOptionsSumming_.reset();
                self->categoryOptions_ = std::move(*options);
                self->categoryOptionsRevision_ = revision;
                // The sessions changed while it was made: summed again.
                if (revision != self->sessionsRevision_) self->sumCategoryOptions();
                Q_EMIT self->categoryAppOptionsChanged();
            },
            Qt::QueuedConnection);
    });
}

}  // namespace ZurevEdaveMac

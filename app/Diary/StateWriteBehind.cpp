#include "app/Diary/StateWriteBehind.h"

#include <utility>

#include "app/Diary/ZazarStore.h"
#include "app/Storage/LocalStorageProtection.h"
#include "app/Storage/StateEncryption.h"
#include "platform/Bytes.h"
#include "platform/Files.h"

namespace ZurevEdaveMac {

namespace {

namespace Files = ZurevEdavePlatform::Files;

std::mutex writeHookMutex;
std::function<void()> writeHook;

void announceWrite() {
    std::function<void()> hook;
    {
        std::lock_guard lock(writeHookMutex);
        hook = writeHook;
    }
    if (hook) hook();
}

template <class T>
void mergeKeys(std::map<std::string, std::optional<T>> &into, std::map<std::string, std::optional<T>> &&later) {
    for (auto &[key, value] : later) into.insert_or_assign(key, std::move(value));
}

template <class T>
void applyKeys(std::optional<std::map<std::string, T>> &section, std::map<std::string, std::optional<T>> &changes) {
    if (!section) section.emplace();
    for (auto &[key, value] : changes) {
        if (value)
            section->insert_or_assign(key, std::move(*value));
        else
            section->erase(key);
    }
}

// Every part present, as the store writes its state: a whole state given
// without some part (an older file read back) then takes changes the way the
// store's own state would.
void normalize(UserState &state) {
    state.version = UserState::currentVersion;
    if (!state.quickCaptures) state.quickCaptures.emplace();
    if (!state.monthlyLetters) state.monthlyLetters.emplace();
    if (!state.timelineAnnotations) state.timelineAnnotations.emplace();
    if (!state.dailyGoals) state.dailyGoals.emplace();
    if (!state.journalDrafts) state.journalDrafts.emplace();
    if (!state.letterDrafts) state.letterDrafts.emplace();
    if (!state.letterDraftUpdatedAt) state.letterDraftUpdatedAt.emplace();
    if (!state.letterDraftDeletedAt) state.letterDraftDeletedAt.emplace();
}

void apply(UserState &state, StateWriteBehind::Changes &changes) {
    for (auto &[key, value] : changes.entries) {
        if (value)
            state.entries.insert_or_assign(key, std::move(*value));
        else
            state.entries.erase(key);
    }
    applyKeys(state.quickCaptures, changes.quickCaptures);
    applyKeys(state.timelineAnnotations, changes.timelineAnnotations);
    applyKeys(state.dailyGoals, changes.dailyGoals);
    applyKeys(state.journalDrafts, changes.journalDrafts);
    state.dismissedDrafts = std::move(changes.dismissedDrafts);
    state.careAcknowledgments = std::move(changes.careAcknowledgments);
    state.autoDraftPaused = changes.autoDraftPaused;
    state.draftPausedUntil = changes.draftPausedUntil;
    state.savedQueries = std::move(changes.savedQueries);
}

}  // namespace

void StateWriteBehind::Changes::merge(Changes &&later) {
    mergeKeys(entries, std::move(later.entries));
    mergeKeys(quickCaptures, std::move(later.quickCaptures));
    mergeKeys(timelineAnnotations, std::move(later.timelineAnnotations));
    mergeKeys(dailyGoals, std::move(later.dailyGoals));
    mergeKeys(journalDrafts, std::move(later.journalDrafts));
    dismissedDrafts = std::move(later.dismissedDrafts);
    careAcknowledgments = std::move(later.careAcknowledgments);
    autoDraftPaused = later.autoDraftPaused;
    draftPausedUntil = later.draftPausedUntil;
    savedQueries = std::move(later.savedQueries);
}

StateWriteBehind::StateWriteBehind(std::filesystem::path folder, std::function<void()> finished)
    : folder_(std::move(folder)), finished_(std::move(finished)) {}

StateWriteBehind::~StateWriteBehind() {
    {
        std::unique_lock lock(mutex_);
        idle_.wait(lock, [this] { return !writing_ && !(pendingWhole_ || pendingChanges_); });
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void StateWriteBehind::start() {
    if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
}

void StateWriteBehind::seed(UserState state) {
    forget();
    std::lock_guard lock(mutex_);
    state_ = std::move(state);
    hasBase_ = true;
}

void StateWriteBehind::writeWhole(UserState state) {
    {
        std::lock_guard lock(mutex_);
        pendingWhole_ = std::move(state);
        pendingChanges_.reset();
        start();
    }
    hasBase_ = true;
    wake_.notify_one();
}

void StateWriteBehind::writeChanges(Changes changes) {
    {
        std::lock_guard lock(mutex_);
        if (pendingChanges_)
            pendingChanges_->merge(std::move(changes));
        else
            pendingChanges_ = std::move(changes);
        start();
    }
    wake_.notify_one();
}

void StateWriteBehind::flush() {
    std::unique_lock lock(mutex_);
    if (lastFailure_ && !writing_ && !wanted()) retry_ = true;
    if (wanted()) {
        start();
        wake_.notify_one();
    }
    idle_.wait(lock, [this] { return !writing_ && !wanted(); });
    if (lastFailure_) std::rethrow_exception(lastFailure_);
}

void StateWriteBehind::forget() {
    std::unique_lock lock(mutex_);
    pendingWhole_.reset();
    pendingChanges_.reset();
    retry_ = false;
    idle_.wait(lock, [this] { return !writing_; });
    state_.reset();
    text_.clear();
    lastFailure_ = nullptr;
    hasBase_ = false;
}

std::optional<StateWriteBehind::Outcome> StateWriteBehind::takeOutcome() {
    std::lock_guard lock(mutex_);
    if (takenSerial_ == finishedSerial_) return std::nullopt;
    takenSerial_ = finishedSerial_;
    return Outcome{finishedSerial_, lastFailure_};
}

std::uint64_t StateWriteBehind::writesFinished() const {
    std::lock_guard lock(mutex_);
    return finishedSerial_;
}

void StateWriteBehind::setWriteHook(std::function<void()> hook) {
    std::lock_guard lock(writeHookMutex);
    writeHook = std::move(hook);
}

void StateWriteBehind::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || wanted(); });
        if (!wanted()) return;
        std::optional<UserState> whole = std::move(pendingWhole_);
        std::optional<Changes> changes = std::move(pendingChanges_);
        pendingWhole_.reset();
        pendingChanges_.reset();
        retry_ = false;
        writing_ = true;
        lock.unlock();

        std::exception_ptr failure;
        try {
            announceWrite();
            if (whole) state_ = std::move(*whole);
            if (changes && state_) {
                normalize(*state_);
                apply(*state_, *changes);
            }
            if (state_) {
                // Only the records changed since the last write are encoded again.
                const ZurevEdavePlatform::Bytes sealed =
                    StateEncryption::encrypt(ZurevEdavePlatform::bytesOf(text_.encode(*state_)));
                if (!Files::fileExists(folder_)) std::filesystem::create_directories(folder_);
                const std::filesystem::path target = folder_ / ZazarStore::stateFileName;
                Files::atomicWrite(target, sealed);
                LocalStorageProtection::protectFile(target);
            }
        } catch (...) {
            failure = std::current_exception();
        }

        lock.lock();
        writing_ = false;
        lastFailure_ = failure;
        ++finishedSerial_;
        lock.unlock();
        idle_.notify_all();
        if (finished_) finished_();
        lock.lock();
    }
}

}  // namespace ZurevEdaveMac

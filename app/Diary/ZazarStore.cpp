#include "app/Diary/ZazarStore.h"

#include "app/Diary/ZazarStoreContents.h"

#include <system_error>

#include <QMetaObject>

#include "app/Support/UserFacingError.h"
#include "app/Storage/LocalStorageProtection.h"
#include "app/Storage/StateEncryption.h"
#include "platform/Crypto.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/UserDefaults.h"

namespace ZurevEdaveMac {

namespace {

namespace Files = ZurevEdavePlatform::Files;
using ZurevEdavePlatform::Bytes;
using ZurevEdavePlatform::Date;

constexpr int noSupportFolderCode = 1;
constexpr int unreadableStateCode = 30;
constexpr const char *noSupportFolderText = "无法访问应用支持目录";
constexpr const char *unreadableStateText = "本地状态文件格式不正确，无法读取。为避免覆盖，已停止写入。";

// The text shown for a local state that could not be read.
std::string readFailureMessage(const std::exception &error) {
    if (const auto *sealed = dynamic_cast<const StateEncryptionError *>(&error)) {
        switch (sealed->kind()) {
            case StateEncryptionError::Kind::keychainStatus:
                return "无法访问系统钥匙串。请退出后在“钥匙串访问”中允许本应用，再重新打开。";
            case StateEncryptionError::Kind::malformedFile:
                return unreadableStateText;
            case StateEncryptionError::Kind::decryptionFailed:
                return "本地日记解密失败，内容没有显示。可能是文件损坏，或更换过加密密钥。";
        }
    }
    // A wrong key or altered bytes surface from the cipher itself.
    if (const auto *crypto = dynamic_cast<const ZurevEdavePlatform::Crypto::CryptoError *>(&error);
        crypto && crypto->kind() == ZurevEdavePlatform::Crypto::CryptoError::Kind::authenticationFailure) {
        return "本地日记解密失败，内容没有显示。可能是文件损坏，或更换过加密密钥。";
    }
    return UserFacingError::message(error);
}

std::string textOf(const Bytes &bytes) {
    return std::string(bytes.begin(), bytes.end());
}

std::map<std::string, Date> stampedSet(const std::set<std::string> &keys, Date now) {
    std::map<std::string, Date> stamped;
    for (const std::string &key : keys) stamped.emplace(key, now);
    return stamped;
}

std::set<std::string> keysOf(const std::optional<std::map<std::string, Date>> &stamped) {
    std::set<std::string> keys;
    if (stamped)
        for (const auto &[key, date] : *stamped) keys.insert(key);
    return keys;
}

}  // namespace

ZazarStore::ZazarStore(std::optional<std::filesystem::path> supportDirectory, QObject *parent)
    : QObject(parent), configuredSupportDirectory_(std::move(supportDirectory)) {
    // Whether the connected file still exists is left to the load.
    if (std::optional<std::string> path =
            ZurevEdavePlatform::UserDefaults::standard()->stringValue(std::string(externalSourceKey)))
        externalSourceURL_ = std::filesystem::path(*path);
    loadLocalState();
    loadExternalOrBundledSnapshot();
    watchExternalSnapshot();
}

ZazarStore::~ZazarStore() {
    stopQuickCaptureMigration();
    closeSnapshotLoads();
    // The last edits reach the file before the store goes; a failure has
    // nobody left to show it to.
    if (stateWriter_) {
        try {
            stateWriter_->flush();
        } catch (...) {
        }
        stateWriter_.reset();
    }
}

const std::optional<std::filesystem::path> &ZazarStore::supportDirectory() {
    if (supportDirectoryComputed_) return supportDirectory_;
    supportDirectoryComputed_ = true;
    const std::filesystem::path folder =
        configuredSupportDirectory_ ? *configuredSupportDirectory_ : ZurevEdavePlatform::Paths::storeFolder();
    try {
        LocalStorageProtection::ensurePrivateDirectory(folder);
        supportDirectory_ = folder;
    } catch (const std::exception &error) {
        localStateReadFailed_ = true;
        setLoadError("本地状态目录权限设置失败：" + UserFacingError::message(error));
    }
    return supportDirectory_;
}

bool ZazarStore::hasPersistentLocalEdits() const {
    return !overrides_.empty() || !quickCaptures_.empty() || !monthlyLetters_.empty() || !letterDrafts_.empty() ||
           !letterDraftDeletedAt_.empty() || !savedQueries_.empty() || !timelineAnnotations_->empty() ||
           !dailyGoals_.empty() || !journalDrafts_.empty();
}

void ZazarStore::loadLocalState() {
    const std::optional<std::filesystem::path> &folder = supportDirectory();
    if (!folder) return;
    const std::filesystem::path sealedPath = *folder / stateFileName;
    const std::filesystem::path legacyPath = *folder / legacyStateFileName;

    if (Files::fileExists(sealedPath)) {
        try {
            const Bytes opened = StateEncryption::decrypt(Files::readRegularFile(sealedPath, StateEncryption::stateFileByteLimit));
            UserState state = UserState::decode(textOf(opened));
            assignLocalEdits(state);
            // The write behind starts from the state read, so an edit hands
            // over only what it changed.
            stateWriter(*folder).seed(std::move(state));
            Q_EMIT localStateChanged();
            setHasLocalChanges(hasPersistentLocalEdits());
            setIsEncrypted(true);
        } catch (const std::exception &error) {
            localStateReadFailed_ = true;
            setLoadError(readFailureMessage(error));
        }
        return;
    }
    if (!Files::fileExists(legacyPath)) return;

    try {
        const UserState state = UserState::decode(textOf(Files::readRegularFile(legacyPath, StateEncryption::stateFileByteLimit)));
        assignLocalEdits(state);
        Q_EMIT localStateChanged();
        setHasLocalChanges(hasPersistentLocalEdits());
        persist(StateParts{});
        // The sealed copy must be on disk before the legacy file goes.
        flushState();
    } catch (const std::exception &error) {
        localStateReadFailed_ = true;
        setLoadError("旧版本地日记迁移失败：" + UserFacingError::message(error));
        return;
    }
    // The sealed copy is authoritative now; a legacy file left behind is never
    // read again.
    std::error_code ignored;
    std::filesystem::remove(legacyPath, ignored);
    setIsEncrypted(true);
}

void ZazarStore::assignLocalEdits(const UserState &state) {
    overrides_ = state.entries;
    quickCaptures_.replace(state.quickCaptures.value_or(std::map<std::string, std::vector<QuickCapture>>{}));
    noteMergeInputsChanged();
    letterDrafts_ = state.letterDrafts.value_or(decltype(letterDrafts_){});
    letterDraftUpdatedAt_ = state.letterDraftUpdatedAt.value_or(decltype(letterDraftUpdatedAt_){});
    letterDraftDeletedAt_ = state.letterDraftDeletedAt.value_or(decltype(letterDraftDeletedAt_){});
    monthlyLetters_ = state.monthlyLetters.value_or(decltype(monthlyLetters_){});
    savedQueries_ = state.savedQueries.value_or(decltype(savedQueries_){});
    timelineAnnotations_ =
        std::make_shared<TimelineAnnotations>(state.timelineAnnotations.value_or(TimelineAnnotations{}));
    journalDrafts_ = state.journalDrafts.value_or(decltype(journalDrafts_){});
    dismissedDrafts_ = keysOf(state.dismissedDrafts);
    careAcknowledgments_ = keysOf(state.careAcknowledgments);
    autoDraftPaused_ = state.autoDraftPaused.value_or(false);
    draftPausedUntil_ = state.draftPausedUntil;
    dailyGoals_ = state.dailyGoals.value_or(decltype(dailyGoals_){});
}

UserState ZazarStore::buildState(const StateParts &parts) const {
    const Date now = Date::now();
    UserState state;
    state.version = UserState::currentVersion;
    state.entries = parts.overrides.value_or(overrides_);
    state.quickCaptures = parts.quickCaptures.value_or(quickCaptures_.get());
    state.dismissedDrafts = stampedSet(dismissedDrafts_, now);
    state.careAcknowledgments = stampedSet(careAcknowledgments_, now);
    state.autoDraftPaused = autoDraftPaused_;
    state.draftPausedUntil = draftPausedUntil_;
    state.monthlyLetters = parts.monthlyLetters.value_or(monthlyLetters_);
    state.savedQueries = parts.savedQueries.value_or(savedQueries_);
    state.timelineAnnotations = parts.timelineAnnotations.value_or(*timelineAnnotations_);
    state.dailyGoals = parts.dailyGoals.value_or(dailyGoals_);
    state.journalDrafts = parts.journalDrafts.value_or(journalDrafts_);
    state.letterDrafts = parts.letterDrafts.value_or(letterDrafts_);
    state.letterDraftUpdatedAt = parts.letterDraftUpdatedAt.value_or(letterDraftUpdatedAt_);
    state.letterDraftDeletedAt = parts.letterDraftDeletedAt.value_or(letterDraftDeletedAt_);
    return state;
}

void ZazarStore::requireWritableState() {
    if (!supportDirectory()) throw ZazarStoreError(noSupportFolderCode, noSupportFolderText);
    if (localStateReadFailed_) throw ZazarStoreError(unreadableStateCode, unreadableStateText);
}

void ZazarStore::persist(const StateParts &parts, WriteFailureText failureText) {
    requireWritableState();
    writeWhole(buildState(parts));
    writeFailureText_ = std::move(failureText);
}

void ZazarStore::persistCurrentState(WriteFailureText failureText) {
    persist(StateParts{}, std::move(failureText));
}

void ZazarStore::persistChanges(StateWriteBehind::Changes changes) {
    requireWritableState();
    StateWriteBehind &writer = stateWriter(*supportDirectory_);
    if (wholeWriteNeeded_ || !writer.hasBase()) {
        writeWhole(buildState(StateParts{}));
        return;
    }
    const Date now = Date::now();
    changes.dismissedDrafts = stampedSet(dismissedDrafts_, now);
    changes.careAcknowledgments = stampedSet(careAcknowledgments_, now);
    changes.autoDraftPaused = autoDraftPaused_;
    changes.draftPausedUntil = draftPausedUntil_;
    changes.savedQueries = savedQueries_;
    writer.writeChanges(std::move(changes));
    writeFailureText_ = {};
    setIsEncrypted(true);
}

void ZazarStore::persist(const UserState &state, bool bypassReadFailure) {
    const std::optional<std::filesystem::path> &folder = supportDirectory();
    if (!folder) throw ZazarStoreError(noSupportFolderCode, noSupportFolderText);
    if (localStateReadFailed_ && !bypassReadFailure) throw ZazarStoreError(unreadableStateCode, unreadableStateText);
    writeWhole(state);
    flushState();
}

void ZazarStore::writeWhole(UserState state) {
    stateWriter(*supportDirectory_).writeWhole(std::move(state));
    wholeWriteNeeded_ = false;
    writeFailureText_ = {};
    setIsEncrypted(true);
}

StateWriteBehind &ZazarStore::stateWriter(const std::filesystem::path &folder) {
    if (!stateWriter_) {
        // The writing thread only hands the news over; it is read here, on
        // the store's thread, unless a flush took it first. The thread ends
        // in the store's destructor, and an event still queued goes with the
        // store.
        stateWriter_ = std::make_unique<StateWriteBehind>(folder, [this] {
            QMetaObject::invokeMethod(this, [this] { takeWriteOutcome(); }, Qt::QueuedConnection);
        });
    }
    return *stateWriter_;
}

ZazarStore::WriteFailureText ZazarStore::failureWith(const char *prefix) {
    return [prefix](const std::exception &error) { return prefix + UserFacingError::message(error); };
}

void ZazarStore::flushState() {
    if (!stateWriter_) return;
    try {
        stateWriter_->flush();
    } catch (...) {
        takeWriteOutcome();
        throw;
    }
    takeWriteOutcome();
}

void ZazarStore::takeWriteOutcome() {
    if (!stateWriter_) return;
    const std::optional<StateWriteBehind::Outcome> outcome = stateWriter_->takeOutcome();
    if (!outcome) return;
    if (outcome->failure) {
        std::string text;
        try {
            std::rethrow_exception(outcome->failure);
        } catch (const std::exception &error) {
            text = writeFailureText_ ? writeFailureText_(error) : UserFacingError::message(error);
        } catch (...) {
            text = UserFacingError::message(outcome->failure);
        }
        writeFailed_ = true;
        setSaveState(JournalSaveState{JournalSaveState::Failed{text}});
        Q_EMIT stateWriteFailed(QString::fromStdString(text));
    } else if (writeFailed_) {
        writeFailed_ = false;
        setSaveState(JournalSaveState{JournalSaveState::Saved{Date::now()}});
    }
}

ZazarStoreContents ZazarStore::contents() const {
    ZazarStoreContents contents;
    contents.data = data_;
    contents.baseData = baseData_;
    contents.overrides = overrides_;
    contents.quickCaptures = quickCaptures_.get();
    contents.dailyGoals = dailyGoals_;
    contents.journalDrafts = journalDrafts_;
    contents.monthlyLetters = monthlyLetters_;
    contents.letterDrafts = letterDrafts_;
    contents.letterDraftUpdatedAt = letterDraftUpdatedAt_;
    contents.letterDraftDeletedAt = letterDraftDeletedAt_;
    contents.savedQueries = savedQueries_;
    contents.timelineAnnotations = *timelineAnnotations_;
    contents.dismissedDrafts = dismissedDrafts_;
    contents.careAcknowledgments = careAcknowledgments_;
    contents.autoDraftPaused = autoDraftPaused_;
    contents.hasLocalChanges = hasLocalChanges_;
    contents.externalSourceURL = externalSourceURL_;
    contents.externalSourceError = externalSourceError_;
    contents.externalSourceModifiedAt = externalSourceModifiedAt_;
    contents.localStateReadFailed = localStateReadFailed_;
    contents.isEncrypted = isEncrypted_;
    contents.loadError = loadError_;
    contents.saveState = saveState_;
    return contents;
}

void ZazarStore::replaceContents(const ZazarStoreContents &contents) {
    // The file is put back from outside: no write of the state replaced may
    // land after it, and the next write takes the whole state.
    if (stateWriter_) stateWriter_->forget();
    writeFailed_ = false;
    data_ = contents.data;
    forgetDerivedDays();
    baseData_ = contents.baseData;
    overrides_ = contents.overrides;
    quickCaptures_.replace(contents.quickCaptures);
    noteMergeInputsChanged();
    dailyGoals_ = contents.dailyGoals;
    journalDrafts_ = contents.journalDrafts;
    monthlyLetters_ = contents.monthlyLetters;
    letterDrafts_ = contents.letterDrafts;
    letterDraftUpdatedAt_ = contents.letterDraftUpdatedAt;
    letterDraftDeletedAt_ = contents.letterDraftDeletedAt;
    savedQueries_ = contents.savedQueries;
    timelineAnnotations_ = std::make_shared<TimelineAnnotations>(contents.timelineAnnotations);
    dismissedDrafts_ = contents.dismissedDrafts;
    careAcknowledgments_ = contents.careAcknowledgments;
    autoDraftPaused_ = contents.autoDraftPaused;
    setHasLocalChanges(contents.hasLocalChanges);
    externalSourceURL_ = contents.externalSourceURL;
    externalSourceError_ = contents.externalSourceError;
    externalSourceModifiedAt_ = contents.externalSourceModifiedAt;
    localStateReadFailed_ = contents.localStateReadFailed;
    setIsEncrypted(contents.isEncrypted);
    setLoadError(contents.loadError);
    setSaveState(contents.saveState);
    Q_EMIT dataChanged();
    Q_EMIT localStateChanged();
    Q_EMIT externalSourceChanged();
}

void ZazarStore::replaceLocalState(const UserState &state, const std::optional<ZazarData> &baseData,
                                   std::optional<std::filesystem::path> externalSource) {
    // Assigned without the change hooks: the restored edits are not news to
    // replication.
    externalSourceURL_ = std::move(externalSource);
    assignLocalEdits(state);
    if (baseData) baseData_ = baseData;
    externalSourceError_.reset();
    setHasLocalChanges(hasPersistentLocalEdits());
    Q_EMIT localStateChanged();
    Q_EMIT externalSourceChanged();
    persist(state, true);
    localStateReadFailed_ = false;
}

void ZazarStore::setSaveState(JournalSaveState state) {
    if (saveState_ == state) return;
    saveState_ = std::move(state);
    Q_EMIT saveStateChanged();
}

void ZazarStore::setLoadError(std::optional<std::string> message) {
    if (loadError_ == message) return;
    loadError_ = std::move(message);
    Q_EMIT loadErrorChanged();
}

void ZazarStore::setIsEncrypted(bool value) {
    if (isEncrypted_ == value) return;
    isEncrypted_ = value;
    Q_EMIT isEncryptedChanged();
}

void ZazarStore::setHasLocalChanges(bool value) {
    if (hasLocalChanges_ == value) return;
    hasLocalChanges_ = value;
    Q_EMIT hasLocalChangesChanged();
}

}  // namespace ZurevEdaveMac

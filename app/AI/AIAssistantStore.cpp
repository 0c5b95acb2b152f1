#include "app/AI/AIAssistantStore.h"

#include <cmath>

#include <QDateTime>
#include <QLocale>
#include <QTimer>

#include "app/AI/AIEndpoint.h"
#include "app/AI/AIKeychain.h"
#include "app/Analysis/ContextAssembler.h"
#include "app/Storage/V2Store.h"
#include "platform/Calendar.h"
#include "core/SharedUserStateArtifactKey.h"
#include "platform/Json.h"
#include "platform/Text.h"
#include "platform/UserDefaults.h"
#include "platform/Uuid.h"

namespace ZurevEdaveMac {

namespace {

using ZurevEdavePlatform::Bytes;
using ZurevEdavePlatform::Date;
using ZurevEdavePlatform::Text::trimmed;
namespace Keys = AISettingsKeys;

bool blank(std::string_view text) {
    return trimmed(text).empty();
}

// Every provider's default endpoint and default model, in table order: a
// value equal to one of them was not typed by the user.
bool isSomeProviderDefault(const std::string &value) {
    for (AIProvider provider : allAIProviders) {
        if (value == AIProviders::defaultEndpoint(provider) || value == AIProviders::defaultModel(provider))
            return true;
    }
    return false;
}

std::string newProfileID() {
    return ZurevEdavePlatform::Uuid::random().uuidString();
}

}  // namespace

AIAssistantStore::AIAssistantStore(Environment environment, QObject *parent)
    : QObject(parent), environment_(std::move(environment)) {
    preferences_ = environment_.userDefaults ? environment_.userDefaults : ZurevEdavePlatform::UserDefaults::standard();
    transport_ = environment_.transport ? environment_.transport : new HttpTransport(this);

    includeTitles_ = preferences_->boolValue(Keys::includeTitles).value_or(false);
    includeBrowserHistory_ = preferences_->boolValue(Keys::includeBrowserHistory).value_or(false);
    includePlaceNames_ = preferences_->boolValue(Keys::includePlaceNames).value_or(false);
    allowRemoteAnalysis_ = preferences_->boolValue(Keys::allowRemoteAnalysis).value_or(false);

    loadProfiles();
    connect(this, &AIAssistantStore::analysisJobRecoveryRequested, this, [this] { resumeRecoverableAnalysisJobs(); });

    std::optional<std::string> selection;
    if (std::optional<std::string> stored = preferences_->stringValue(Keys::selectedProfile)) {
        for (const AIProfile &profile : profiles_) {
            if (profile.id == *stored) selection = *stored;
        }
    }
    if (!selection && !profiles_.empty()) selection = profiles_.front().id;
    // The notice about unreadable profile data outlives this first selection.
    std::optional<std::string> notice = modelMessage_;
    setSelectedProfileID(selection);
    modelMessage_ = notice;

    hasAPIKey_ = selectedProfileID_ && AISecureKeyStore::hasKey(*selectedProfileID_);

    if (std::optional<Bytes> data = preferences_->bytesValue(Keys::lastRequest)) {
        try {
            lastRequestRecord_ =
                AIRequestRecord::fromJson(ZurevEdavePlatform::parseJson(ZurevEdavePlatform::stringOf(*data)));
        } catch (const std::exception &) {
            lastRequestRecord_.reset();
        }
    }

    setLastAutomaticAnalysisDate(preferences_->stringValue(Keys::lastAutomaticAnalysisDate));
}

AIAssistantStore::~AIAssistantStore() = default;

Date AIAssistantStore::now() const {
    return environment_.clock ? environment_.clock() : Date::now();
}

V2Store &AIAssistantStore::analysisStore() {
    if (environment_.v2Store) return *environment_.v2Store;
    if (!ownedAnalysisStore_) ownedAnalysisStore_ = std::make_unique<V2Store>();
    return *ownedAnalysisStore_;
}

// MARK: Consent

void AIAssistantStore::storeBool(const char *key, bool value) {
    preferences_->set(key, value);
    publish();
}

void AIAssistantStore::setIncludeTitles(bool value) {
    includeTitles_ = value;
    storeBool(Keys::includeTitles, value);
}

void AIAssistantStore::setIncludeBrowserHistory(bool value) {
    includeBrowserHistory_ = value;
    storeBool(Keys::includeBrowserHistory, value);
}

void AIAssistantStore::setIncludePlaceNames(bool value) {
    includePlaceNames_ = value;
    storeBool(Keys::includePlaceNames, value);
}

void AIAssistantStore::setAllowRemoteAnalysis(bool value) {
    allowRemoteAnalysis_ = value;
    storeBool(Keys::allowRemoteAnalysis, value);
    // A task of its own: the switch returns before any job is looked at.
    if (value) QTimer::singleShot(0, this, [this] { Q_EMIT analysisJobRecoveryRequested(); });
}

// MARK: Profiles

void AIAssistantStore::loadProfiles() {
    if (std::optional<Bytes> data = preferences_->bytesValue(Keys::profiles)) {
        std::vector<AIProfile> decoded;
        try {
            decoded = profilesFromJson(ZurevEdavePlatform::parseJson(ZurevEdavePlatform::stringOf(*data)));
        } catch (const std::exception &) {
            decoded.clear();
        }
        if (!decoded.empty()) {
            for (AIProfile &profile : decoded) {
                std::string endpoint = trimmed(profile.endpoint);
                // Another scheme ("file:") is left as it is, to be refused, not
                // made the host of an "https://" address.
                if (!endpoint.empty() && !AIEndpoint::hasScheme(endpoint) && !AIEndpoint::hasOtherScheme(endpoint))
                    profile.endpoint = std::string(AIEndpoint::defaultScheme(profile.provider)) + endpoint;
            }
            setProfiles(std::move(decoded));
            return;
        }
        const auto seconds = static_cast<long long>(std::floor(now().unixSeconds()));
        preferences_->set(std::string(Keys::unreadableProfilesPrefix) + std::to_string(seconds), *data);
        modelMessage_ = std::string(unreadableProfilesNotice);
    }

    AIProvider provider = AIProvider::openAICompatible;
    if (std::optional<std::string> raw = preferences_->stringValue(Keys::legacyProvider)) {
        provider = parseAIProvider(*raw).value_or(AIProvider::openAICompatible);
    }
    AIProfile profile;
    profile.id = newProfileID();
    profile.name = std::string(defaultProfileName);
    profile.provider = provider;
    profile.endpoint =
        preferences_->stringValue(Keys::legacyEndpoint).value_or(std::string(AIProviders::defaultEndpoint(provider)));
    profile.model =
        preferences_->stringValue(Keys::legacyModel).value_or(std::string(AIProviders::defaultModel(provider)));
    setProfiles({std::move(profile)});
}

void AIAssistantStore::persistProfiles() {
    try {
        std::string json = ZurevEdavePlatform::encodeJson(profilesToJson(profiles_));
        preferences_->set(Keys::profiles, ZurevEdavePlatform::bytesOf(json));
    } catch (const std::exception &) {
    }
}

void AIAssistantStore::setProfiles(std::vector<AIProfile> profiles) {
    // The profiles are kept in plain settings: a user name and password in an
    // address (typed, or stored by an older version) are never kept.
    for (AIProfile &profile : profiles)
        if (std::optional<std::string> bare = AIEndpoint::withoutCredentials(profile.endpoint))
            profile.endpoint = std::move(*bare);
    profiles_ = std::move(profiles);
    persistProfiles();
    publish();
}

void AIAssistantStore::setSelectedProfileID(std::optional<std::string> id) {
    selectedProfileID_ = std::move(id);
    if (selectedProfileID_)
        preferences_->set(Keys::selectedProfile, *selectedProfileID_);
    else
        preferences_->remove(Keys::selectedProfile);
    availableModels_.clear();
    ++availableModelsRevision_;
    modelMessage_.reset();
    modelMessageReportsSuccess_ = false;
    apiKeyInput_.clear();
    hasAPIKey_ = AISecureKeyStore::hasKey(selectedProfileID_.value_or(std::string()));
    lastRequestRecord_.reset();
    publish();
}

std::optional<AIProfile> AIAssistantStore::activeProfile() const {
    if (selectedProfileID_) {
        for (const AIProfile &profile : profiles_) {
            if (profile.id == *selectedProfileID_) return profile;
        }
    }
    if (profiles_.empty()) return std::nullopt;
    return profiles_.front();
}

std::string AIAssistantStore::profileName() const {
    std::optional<AIProfile> profile = activeProfile();
    return profile ? profile->name : std::string(defaultProfileName);
}

AIProvider AIAssistantStore::provider() const {
    std::optional<AIProfile> profile = activeProfile();
    return profile ? profile->provider : AIProvider::openAICompatible;
}

std::string AIAssistantStore::endpoint() const {
    std::optional<AIProfile> profile = activeProfile();
    return profile ? profile->endpoint : std::string();
}

std::string AIAssistantStore::model() const {
    std::optional<AIProfile> profile = activeProfile();
    return profile ? profile->model : std::string();
}

void AIAssistantStore::updateActiveProfile(const std::function<void(AIProfile &)> &edit) {
    if (!selectedProfileID_) return;
    auto found = std::find_if(profiles_.begin(), profiles_.end(),
                              [&](const AIProfile &profile) { return profile.id == *selectedProfileID_; });
    if (found == profiles_.end()) return;
    const AIProfile before = *found;
    AIProfile edited = before;
    edit(edited);
    std::vector<AIProfile> list = profiles_;
    list[static_cast<std::size_t>(found - profiles_.begin())] = edited;
    setProfiles(std::move(list));
    hasAPIKey_ = AISecureKeyStore::hasKey(*selectedProfileID_);
    if (edited.provider != before.provider || edited.endpoint != before.endpoint || edited.model != before.model)
        lastRequestRecord_.reset();
    publish();
}

void AIAssistantStore::setProfileName(const std::string &name) {
    updateActiveProfile([&](AIProfile &profile) { profile.name = name; });
}

void AIAssistantStore::setProvider(AIProvider provider) {
    updateActiveProfile([&](AIProfile &profile) {
        if (profile.provider != provider) {
            if (profile.endpoint.empty() || isSomeProviderDefault(profile.endpoint))
                profile.endpoint = AIProviders::defaultEndpoint(provider);
            if (profile.model.empty() || isSomeProviderDefault(profile.model))
                profile.model = AIProviders::defaultModel(provider);
        }
        profile.provider = provider;
    });
}

void AIAssistantStore::setEndpoint(const std::string &endpoint) {
    // The user is told where a key goes; the profiles leave the credentials out.
    if (AIEndpoint::withoutCredentials(endpoint)) errorMessage_ = std::string(credentialsRefusedText);
    updateActiveProfile([&](AIProfile &profile) { profile.endpoint = endpoint; });
}

void AIAssistantStore::setModel(const std::string &model) {
    updateActiveProfile([&](AIProfile &profile) { profile.model = model; });
}

void AIAssistantStore::addProfile() {
    AIProfile base;
    if (std::optional<AIProfile> active = activeProfile()) {
        base = *active;
    } else {
        base.provider = AIProvider::openAICompatible;
        base.endpoint = AIProviders::defaultEndpoint(base.provider);
        base.model = AIProviders::defaultModel(base.provider);
    }
    AIProfile added;
    added.id = newProfileID();
    added.name = std::string(AIProviders::label(base.provider)) + " 方案 " + std::to_string(profiles_.size() + 1);
    added.provider = base.provider;
    added.endpoint = base.endpoint;
    added.model = base.model;
    std::vector<AIProfile> list = profiles_;
    list.push_back(added);
    setProfiles(std::move(list));
    setSelectedProfileID(added.id);
}

void AIAssistantStore::duplicateProfile() {
    std::optional<AIProfile> active = activeProfile();
    if (!active) return;
    AIProfile copy = *active;
    copy.id = newProfileID();
    copy.name += " 副本";
    std::vector<AIProfile> list = profiles_;
    list.push_back(copy);
    setProfiles(std::move(list));
    setSelectedProfileID(copy.id);
}

void AIAssistantStore::removeProfile() {
    std::optional<AIProfile> active = activeProfile();
    if (profiles_.size() < 2 || !active) return;
    std::vector<AIProfile> list;
    for (const AIProfile &profile : profiles_) {
        if (profile.id != active->id) list.push_back(profile);
    }
    setProfiles(std::move(list));
    setSelectedProfileID(profiles_.front().id);
    hasAPIKey_ = AISecureKeyStore::hasKey(selectedProfileID_.value_or(std::string()));
    publish();
}

// MARK: Keys

void AIAssistantStore::setAPIKeyInput(std::string text) {
    apiKeyInput_ = std::move(text);
    publish();
}

void AIAssistantStore::showKeyFileNotice() {
    if (std::optional<std::string> notice = AISecureKeyStore::takeSetAsideNotice()) {
        modelMessage_ = std::move(notice);
        modelMessageReportsSuccess_ = false;
    }
}

void AIAssistantStore::saveAPIKey() {
    std::string key = trimmed(apiKeyInput_);
    if (!selectedProfileID_ || key.empty()) return;
    try {
        AIKeychain::saveKey(key, *selectedProfileID_);
        hasAPIKey_ = true;
        apiKeyInput_.clear();
        errorMessage_.reset();
        lastRequestRecord_.reset();
    } catch (const std::exception &error) {
        errorMessage_ = AIKeychain::saveFailureText(error);
    }
    showKeyFileNotice();
    publish();
}

void AIAssistantStore::deleteAPIKey() {
    if (!selectedProfileID_) return;
    AIKeychain::deleteKey(*selectedProfileID_);
    hasAPIKey_ = false;
    apiKeyInput_.clear();
    answer_.reset();
    lastRequestRecord_.reset();
    showKeyFileNotice();
    publish();
}

// MARK: Published state

void AIAssistantStore::setLastAutomaticAnalysisDate(std::optional<std::string> dayKey) {
    lastAutomaticAnalysisDate_ = std::move(dayKey);
    if (lastAutomaticAnalysisDate_)
        preferences_->set(Keys::lastAutomaticAnalysisDate, *lastAutomaticAnalysisDate_);
    else
        preferences_->remove(Keys::lastAutomaticAnalysisDate);
    publish();
}

void AIAssistantStore::resetAnswer() {
    answer_.reset();
    errorMessage_.reset();
    lastQuestion_.reset();
    publish();
}

std::optional<AITaskState> AIAssistantStore::state(AITask task) const {
    auto found = taskStates_.find(task);
    if (found == taskStates_.end()) return std::nullopt;
    return found->second;
}

void AIAssistantStore::setTaskState(AITask task, AITaskState state) {
    taskStates_[task] = std::move(state);
    taskStateSetAt_[task] = ++taskStatesRevision_;
    publish();
}

void AIAssistantStore::discardTransientAnswer(AITask task) {
    auto found = taskStates_.find(task);
    if (found == taskStates_.end() || found->second.isArchived) return;
    taskStates_.erase(found);
    publish();
}

// MARK: Gates

bool AIAssistantStore::isConfigured() const {
    std::optional<AIProfile> profile = activeProfile();
    if (!profile || blank(profile->endpoint) || blank(profile->model)) return false;
    return AIProviders::isLocal(profile->provider) || hasAPIKey_;
}

bool AIAssistantStore::canTestConnection() const {
    std::optional<AIProfile> profile = activeProfile();
    if (!profile || blank(profile->endpoint) || blank(profile->model)) return false;
    return AIProviders::isLocal(profile->provider) || hasAPIKey_ || !apiKeyInput_.empty();
}

bool AIAssistantStore::isLocalAIEndpoint() const {
    std::optional<AIProfile> profile = activeProfile();
    return profile && AIEndpoint::isLocal(profile->endpoint);
}

bool AIAssistantStore::hasVerifiedConnection() const {
    if (!isConfigured() || !lastRequestRecord_ || !lastRequestRecord_->success) return false;
    std::optional<AIProfile> profile = activeProfile();
    return lastRequestRecord_->provider == AIProviders::label(profile->provider) &&
           lastRequestRecord_->model == profile->model;
}

bool AIAssistantStore::isDailyAnalysisPipelineRunning() const {
    for (AITask task : {AITask::timelineDigest, AITask::dailyOverview, AITask::analysisDaily}) {
        auto found = taskStates_.find(task);
        if (found != taskStates_.end() && found->second.isLoading) return true;
    }
    return false;
}

bool AIAssistantStore::needsCurrentDayRebuild(const std::string &dayKey) {
    using ZurevEdaveCore::ArtifactStatus;
    using ZurevEdaveCore::TavikAnalysisJobStatus;
    using ZurevEdaveCore::TavikArtifactKind;
    V2Store &store = analysisStore();
    ZurevEdaveCore::InputFrontier frontier;
    try {
        if (!store.db()) return false;
        frontier = store.currentInputFrontier();
    } catch (const std::exception &) {
        return false;
    }
    const std::string dailyKey = ZurevEdaveCore::TavikCanonicalArtifactKey::dailyReview(dayKey);
    const std::string digestKey = "timelineDigest|d-" + dayKey;

    auto isStale = [&](const std::string &key, TavikArtifactKind kind) {
        std::optional<ZurevEdaveCore::TavikArtifactRevision> revision = store.canonicalArtifactRevision(key, kind);
        return revision && revision->status == ArtifactStatus::stale;
    };
    if (isStale(dailyKey, TavikArtifactKind::dailyReview) || isStale(digestKey, TavikArtifactKind::semanticTimeline))
        return true;
    for (const ZurevEdaveCore::TavikAnalysisJob &job : store.analysisJobs()) {
        bool ours = (job.logicalKey == dailyKey && job.artifactType == TavikArtifactKind::dailyReview) ||
                    (job.logicalKey == digestKey && job.artifactType == TavikArtifactKind::semanticTimeline);
        bool open = job.status == TavikAnalysisJobStatus::queued || job.status == TavikAnalysisJobStatus::running;
        if (ours && open && job.inputFrontier == frontier) return true;
    }
    return false;
}

std::string AIAssistantStore::makeTimelineFingerprint(const AIPromptContext::TimelineFingerprintInput &input) {
    AIPromptContext::TimelineFingerprintSwitches switches{includeTitles_, includeBrowserHistory_, includePlaceNames_};
    return AIPromptContext::timelineFingerprint(
        input, switches, ContextAssembler::confirmedMemoryLines(analysisStore(), ContextAssembler::memoryLineLimit));
}

std::optional<std::string> AIAssistantStore::locationEvidenceTitle(const ZurevEdavePlatform::Uuid &id,
                                                                   const std::string &dayKey) {
    std::optional<ZurevEdavePlatform::Date> start = ZazarEntry::dateFormatter().date(dayKey);
    if (!start) return std::nullopt;
    auto calendar = ZurevEdavePlatform::Calendar::withTimeZone(ZazarEntry::dateFormatter().timeZoneIdentifier());
    ZurevEdavePlatform::DateInterval day = calendar.dayInterval(*start);
    return AIPromptContext::locationEvidenceTitle(id, analysisStore().rawEvents(day.start, day.end));
}

std::optional<std::string> AIAssistantStore::requestSummary() const {
    if (!lastRequestRecord_) return std::nullopt;
    const auto seconds = static_cast<qint64>(std::floor(lastRequestRecord_->date.unixSeconds()));
    QString time = QLocale::system().toString(QDateTime::fromSecsSinceEpoch(seconds).time(), QLocale::ShortFormat);
    return time.toStdString() + " · " + lastRequestRecord_->model + " · " +
           (lastRequestRecord_->success ? "成功" : "失败");
}

}  // namespace ZurevEdaveMac

#include "app/Views/Settings/AISettingsModel.h"

#include <algorithm>

#include "app/AI/AIAssistantStore.h"
#include "app/AI/AIProvider.h"

namespace ZurevEdaveMac {

namespace {

QString qs(const std::string &text) {
    return QString::fromStdString(text);
}

QString qs(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

AISettingsModel::AISettingsModel(AIAssistantStore &ai, QObject *parent) : QObject(parent), ai_(ai) {}

std::vector<AISettingsModel::Entry> AISettingsModel::profileEntries() const {
    std::vector<Entry> entries;
    for (const AIProfile &profile : ai_.profiles()) entries.push_back({qs(profile.name), qs(profile.id)});
    return entries;
}

QString AISettingsModel::selectedProfile() const {
    if (const std::optional<AIProfile> active = ai_.activeProfile()) return qs(active->id);
    return {};
}

bool AISettingsModel::canRemoveProfile() const {
    return ai_.profiles().size() >= 2;
}

QString AISettingsModel::profileName() const {
    return qs(ai_.profileName());
}

std::vector<AISettingsModel::Entry> AISettingsModel::providerEntries() {
    std::vector<Entry> entries;
    for (AIProvider provider : allAIProviders)
        entries.push_back({qs(AIProviders::label(provider)), qs(toString(provider))});
    return entries;
}

QString AISettingsModel::provider() const {
    return qs(toString(ai_.provider()));
}

QString AISettingsModel::endpoint() const {
    return qs(ai_.endpoint());
}

bool AISettingsModel::showsKeyRow() const {
    const std::optional<AIProfile> active = ai_.activeProfile();
    return !active || !AIProviders::isLocal(active->provider);
}

QString AISettingsModel::keyDetail() const {
    return ai_.hasAPIKey() ? QStringLiteral("已保存在本机加密文件") : QStringLiteral("尚未保存");
}

QString AISettingsModel::keyPlaceholder() const {
    return ai_.hasAPIKey() ? QStringLiteral("已保存") : QStringLiteral("粘贴 API Key");
}

QString AISettingsModel::keyInput() const {
    return qs(ai_.apiKeyInput());
}

bool AISettingsModel::showsRemoveKey() const {
    return ai_.hasAPIKey();
}

QString AISettingsModel::modelStatus() const {
    if (ai_.availableModels().empty()) return QStringLiteral("可以手动填写模型名称");
    return QStringLiteral("已获取 %1 个可用模型").arg(static_cast<qulonglong>(ai_.availableModels().size()));
}

bool AISettingsModel::showsModelMenu() const {
    return !ai_.availableModels().empty();
}

std::vector<AISettingsModel::Entry> AISettingsModel::modelMenuEntries() const {
    const std::vector<std::string> &models = ai_.availableModels();
    std::vector<Entry> entries;
    entries.reserve(models.size() + 1);
    entries.push_back(modelMenuHead());
    for (const std::string &id : models) entries.push_back({qs(id), qs(id)});
    return entries;
}

AISettingsModel::Entry AISettingsModel::modelMenuHead() const {
    const QString current = model();
    const std::vector<std::string> &models = ai_.availableModels();
    const bool listed = std::find(models.begin(), models.end(), current.toStdString()) != models.end();
    // The current model leads the menu: listed twice when it is in the list,
    // else as the entry that stands for a typed name.
    if (listed) return {current, current};
    return {current.isEmpty() ? QStringLiteral("选择可用模型") : QStringLiteral("手动输入：") + current,
            QString::fromLatin1(manualModel)};
}

std::uint64_t AISettingsModel::modelMenuRevision() const {
    return ai_.availableModelsRevision();
}

QString AISettingsModel::modelMenuSelection() const {
    const QString current = model();
    const std::vector<std::string> &models = ai_.availableModels();
    if (std::find(models.begin(), models.end(), current.toStdString()) != models.end()) return current;
    return current.isEmpty() ? QString() : QString::fromLatin1(manualModel);
}

QString AISettingsModel::model() const {
    return qs(ai_.model());
}

bool AISettingsModel::includesTitles() const {
    return ai_.includeTitles();
}

bool AISettingsModel::includesBrowserHistory() const {
    return ai_.includeBrowserHistory();
}

bool AISettingsModel::includesPlaceNames() const {
    return ai_.includePlaceNames();
}

bool AISettingsModel::isFetchingModels() const {
    return ai_.isLoadingModels();
}

bool AISettingsModel::isTesting() const {
    return ai_.isLoading();
}

bool AISettingsModel::canTest() const {
    return ai_.canTestConnection();
}

AISettingsModel::Badge AISettingsModel::badge() const {
    if (ai_.hasVerifiedConnection()) return {QStringLiteral("已验证可用"), StatusTone::positive};
    if (ai_.canTestConnection()) return {QStringLiteral("待验证"), StatusTone::attention};
    return {QStringLiteral("还需要 Key、地址和模型"), StatusTone::neutral};
}

std::optional<AISettingsModel::Line> AISettingsModel::modelMessageLine() const {
    const std::optional<std::string> &message = ai_.modelMessage();
    if (!message) return std::nullopt;
    // By the outcome, not the wording: the text for a refused key names no
    // failure but is one.
    return Line{qs(*message), ai_.modelMessageReportsSuccess() ? LineColor::ok : LineColor::error};
}

std::optional<AISettingsModel::Line> AISettingsModel::errorLine() const {
    if (const std::optional<std::string> &error = ai_.errorMessage()) return Line{qs(*error), LineColor::error};
    return std::nullopt;
}

std::optional<AISettingsModel::Line> AISettingsModel::summaryLine() const {
    if (const std::optional<std::string> summary = ai_.requestSummary())
        return Line{QStringLiteral("上次请求：") + qs(*summary), LineColor::tertiary};
    return std::nullopt;
}

void AISettingsModel::selectProfile(const QString &id) {
    for (const AIProfile &profile : ai_.profiles())
        if (qs(profile.id) == id) {
            ai_.setSelectedProfileID(profile.id);
            return;
        }
}

void AISettingsModel::addProfile() {
    ai_.addProfile();
}

void AISettingsModel::duplicateProfile() {
    ai_.duplicateProfile();
}

void AISettingsModel::removeProfile() {
    ai_.removeProfile();
}

void AISettingsModel::setProfileName(const QString &name) {
    ai_.setProfileName(name.toStdString());
}

void AISettingsModel::setProvider(const QString &caseName) {
    if (const std::optional<AIProvider> provider = parseAIProvider(caseName.toStdString())) ai_.setProvider(*provider);
}

void AISettingsModel::setEndpoint(const QString &endpoint) {
    ai_.setEndpoint(endpoint.toStdString());
}

void AISettingsModel::setKeyInput(const QString &key) {
    ai_.setAPIKeyInput(key.toStdString());
}

void AISettingsModel::saveKey() {
    ai_.saveAPIKey();
}

void AISettingsModel::removeKey() {
    ai_.deleteAPIKey();
}

void AISettingsModel::pickModel(const QString &value) {
    if (value == QLatin1String(manualModel)) return;
    ai_.setModel(value.toStdString());
}

void AISettingsModel::setModel(const QString &model) {
    ai_.setModel(model.toStdString());
}

void AISettingsModel::setIncludesTitles(bool on) {
    ai_.setIncludeTitles(on);
}

void AISettingsModel::setIncludesBrowserHistory(bool on) {
    ai_.setIncludeBrowserHistory(on);
}

void AISettingsModel::setIncludesPlaceNames(bool on) {
    ai_.setIncludePlaceNames(on);
}

void AISettingsModel::fetchModels() {
    if (ai_.isLoadingModels()) return;
    ai_.fetchAvailableModels();
}

void AISettingsModel::testConnection() {
    if (ai_.isLoading()) return;
    ai_.testConnection();
}

void AISettingsModel::clearAnswer() {
    ai_.resetAnswer();
}

}  // namespace ZurevEdaveMac

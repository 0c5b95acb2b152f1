#pragma once

// The AI connection page as values: the card's rows, menus, badge and result
// lines derived from the AI store on every call, and what its controls do to
// the store. It keeps nothing of its own: the typed key lives in the store.

#include <QObject>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

#include "app/Design/DesignSystem.h"

namespace ZurevEdaveMac {

class AIAssistantStore;

class AISettingsModel : public QObject {
    Q_OBJECT
public:
    // The model menu's entry for a model typed by hand; never stored.
    static constexpr const char *manualModel = "__manual__";

    struct Entry {
        QString label;
        QString value;
        friend bool operator==(const Entry &, const Entry &) = default;
    };
    struct Badge {
        QString text;
        StatusTone tone = StatusTone::neutral;
        friend bool operator==(const Badge &, const Badge &) = default;
    };
    enum class LineColor { ok, error, tertiary };
    struct Line {
        QString text;
        LineColor color;
        friend bool operator==(const Line &, const Line &) = default;
    };

    explicit AISettingsModel(AIAssistantStore &ai, QObject *parent = nullptr);
    AIAssistantStore &store() const { return ai_; }

    // Profiles: entries by name with the id as value.
    std::vector<Entry> profileEntries() const;
    QString selectedProfile() const;
    bool canRemoveProfile() const;
    QString profileName() const;
    // The thirteen providers by label, with the case name as value.
    static std::vector<Entry> providerEntries();
    QString provider() const;
    QString endpoint() const;

    // The key row: hidden for the local providers.
    bool showsKeyRow() const;
    QString keyDetail() const;
    QString keyPlaceholder() const;
    QString keyInput() const;
    bool showsRemoveKey() const;

    // The model row: one field while no list was fetched, else a menu and a field.
    QString modelStatus() const;
    bool showsModelMenu() const;
    std::vector<Entry> modelMenuEntries() const;
    // The menu's first entry, the only one that follows what is typed.
    Entry modelMenuHead() const;
    QString modelMenuSelection() const;
    // Changes when the listed models are replaced (not when a name is typed).
    std::uint64_t modelMenuRevision() const;
    QString model() const;

    bool includesTitles() const;
    bool includesBrowserHistory() const;
    bool includesPlaceNames() const;

    bool isFetchingModels() const;
    bool isTesting() const;
    bool canTest() const;
    Badge badge() const;
    // The model-list result, coloured by whether the fetch succeeded.
    std::optional<Line> modelMessageLine() const;
    std::optional<Line> errorLine() const;
    std::optional<Line> summaryLine() const;

    void selectProfile(const QString &id);
    void addProfile();
    void duplicateProfile();
    void removeProfile();
    void setProfileName(const QString &name);
    void setProvider(const QString &caseName);
    void setEndpoint(const QString &endpoint);
    void setKeyInput(const QString &key);
    void saveKey();
    void removeKey();
    // Writes the model unless the value is the manual entry.
    void pickModel(const QString &value);
    void setModel(const QString &model);
    void setIncludesTitles(bool on);
    void setIncludesBrowserHistory(bool on);
    void setIncludesPlaceNames(bool on);
    // Each does nothing while its request runs.
    void fetchModels();
    void testConnection();
    void clearAnswer();

private:
    AIAssistantStore &ai_;
};

}  // namespace ZurevEdaveMac

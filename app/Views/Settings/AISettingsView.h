#pragma once

// The AI connection page: one card that keeps named connection profiles and
// switches between them, edits the active profile's provider, endpoint and
// model, stores or removes its key, fetches the model list, chooses the
// context that may be sent, and tests the connection. Every field writes the
// store at each change; the card follows the store, at most once per turn of
// the event loop, without touching the field being typed in.

#include <QLineEdit>
#include <QPointer>

#include <cstdint>
#include <optional>

#include "app/Design/DesignSystem.h"
#include "app/Views/Settings/AISettingsModel.h"

namespace ZurevEdaveMac {

class AIAssistantStore;
class BusyActionButton;
class CoalescedRefresh;
class SettingsMenu;
class SettingsPage;
class TavikPanelRow;
class TavikSwitch;
class TavikText;

class AIConnectionCard : public TavikView {
    Q_OBJECT
public:
    explicit AIConnectionCard(AIAssistantStore &ai, QWidget *parent = nullptr);

    AISettingsModel &model() const { return *model_; }
    void flushRendering();
    int renderCount() const { return renders_; }

    SettingsMenu *profileMenu() const { return profiles_; }
    QAbstractButton *addButton() const { return add_; }
    QAbstractButton *duplicateButton() const { return duplicate_; }
    QAbstractButton *removeButton() const { return remove_; }
    QLineEdit *nameField() const { return name_; }
    SettingsMenu *providerMenu() const { return provider_; }
    QLineEdit *endpointField() const { return endpoint_; }
    TavikPanelRow *keyRow() const { return keyRow_; }
    QLineEdit *keyField() const { return key_; }
    QAbstractButton *saveKeyButton() const { return saveKey_; }
    QAbstractButton *removeKeyButton() const { return removeKey_; }
    TavikPanelRow *modelRow() const { return modelRow_; }
    QLineEdit *modelField() const { return modelField_; }
    SettingsMenu *modelMenu() const { return modelMenu_; }
    QLineEdit *manualModelField() const { return manualModel_; }
    TavikSwitch *titlesSwitch() const { return titles_; }
    TavikSwitch *browserSwitch() const { return browser_; }
    TavikSwitch *placesSwitch() const { return places_; }
    BusyActionButton *fetchButton() const { return fetch_; }
    BusyActionButton *testButton() const { return test_; }
    StatusBadge *badge() const { return badge_; }
    TavikText *modelMessage() const { return modelMessage_; }
    TavikText *errorMessage() const { return error_; }
    TavikText *summary() const { return summary_; }
    QAbstractButton *clearAnswerButton() const { return clearAnswer_; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    QWidget *makeRows(QWidget *parent);
    void render();

    AISettingsModel *model_;
    CoalescedRefresh *refresh_;
    SettingsMenu *profiles_ = nullptr;
    QAbstractButton *add_ = nullptr;
    QAbstractButton *duplicate_ = nullptr;
    QAbstractButton *remove_ = nullptr;
    QLineEdit *name_ = nullptr;
    SettingsMenu *provider_ = nullptr;
    QLineEdit *endpoint_ = nullptr;
    TavikPanelRow *keyRow_ = nullptr;
    QLineEdit *key_ = nullptr;
    QAbstractButton *saveKey_ = nullptr;
    QAbstractButton *removeKey_ = nullptr;
    TavikPanelRow *modelRow_ = nullptr;
    QLineEdit *modelField_ = nullptr;
    QWidget *modelMenuBox_ = nullptr;
    SettingsMenu *modelMenu_ = nullptr;
    QLineEdit *manualModel_ = nullptr;
    TavikSwitch *titles_ = nullptr;
    TavikSwitch *browser_ = nullptr;
    TavikSwitch *places_ = nullptr;
    BusyActionButton *fetch_ = nullptr;
    BusyActionButton *test_ = nullptr;
    StatusBadge *badge_ = nullptr;
    TavikText *modelMessage_ = nullptr;
    TavikText *error_ = nullptr;
    TavikText *summary_ = nullptr;
    QAbstractButton *clearAnswer_ = nullptr;
    // The model list the menu holds, by its revision: a typed name changes
    // only the menu's first entry.
    std::optional<std::uint64_t> modelMenuRevision_;
    int renders_ = 0;
};

class AISettingsView : public TavikView {
    Q_OBJECT
public:
    explicit AISettingsView(AIAssistantStore &ai, QWidget *parent = nullptr);
    static void registerPage();
    AIConnectionCard *card() const { return card_; }
    SettingsPage *scrollPage() const { return page_; }

private:
    SettingsPage *page_;
    AIConnectionCard *card_;
};

}  // namespace ZurevEdaveMac

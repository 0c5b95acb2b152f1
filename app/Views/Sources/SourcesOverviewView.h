#pragma once

// The page of the destination "sources": a header with "打开设置", the four
// source items and the strategy note. It draws its model's items, which
// follow the stores and the selected day's diary entry, and changes nothing;
// both of its buttons open the settings window.

#include <functional>
#include <optional>

#include "app/Design/DesignSystem.h"
#include "app/Models/ZazarData.h"
#include "app/Views/Sources/SourcesPageModel.h"
#include "platform/Date.h"

namespace ZurevEdaveMac {

class SourceHealthPanel;
struct ShellPageContext;

class SourcesOverviewView : public TavikView {
    Q_OBJECT
public:
    using Stores = SourcesPageModel::Stores;
    // Over stores without a diary: the items read the entry given.
    SourcesOverviewView(Stores stores, std::optional<ZazarEntry> entry, std::function<void()> onOpenSettings,
                        QWidget *parent = nullptr);
    // Takes the model over.
    SourcesOverviewView(SourcesPageModel *model, std::function<void()> onOpenSettings, QWidget *parent = nullptr);

    static QWidget *build(ShellPageContext &context);
    static void registerWithShell();

    void setEntry(std::optional<ZazarEntry> entry);
    SourceHealthPanel *panel() const { return panel_; }
    SourcesPageModel *model() const { return model_; }
    void flushRendering();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void render();
    SourcesPageModel *model_;
    SourceHealthPanel *panel_;
};

}  // namespace ZurevEdaveMac

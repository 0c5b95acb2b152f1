#pragma once

// The page of the destination "sources": a header with "打开设置", the four
// source items and the strategy note. Read-only: it follows the activity,
// ingestion and location stores and the selected day's diary entry, and
// changes nothing; both of its buttons open the settings window.

#include <functional>
#include <optional>

#include "app/Design/DesignSystem.h"
#include "app/Models/ZazarData.h"
#include "platform/Date.h"

namespace ZurevEdaveMac {

class ActivityStore;
class CoalescedRefresh;
class DataIngestionStore;
class LocationSourceStore;
class SourceHealthPanel;
struct ShellPageContext;

class SourcesOverviewView : public TavikView {
    Q_OBJECT
public:
    struct Stores {
        ActivityStore *activity = nullptr;
        DataIngestionStore *ingestion = nullptr;
        LocationSourceStore *location = nullptr;
        std::function<ZurevEdavePlatform::Date()> now;
    };
    SourcesOverviewView(Stores stores, std::optional<ZazarEntry> entry, std::function<void()> onOpenSettings,
                        QWidget *parent = nullptr);

    static QWidget *build(ShellPageContext &context);
    static void registerWithShell();

    void setEntry(std::optional<ZazarEntry> entry);
    SourceHealthPanel *panel() const { return panel_; }
    void flushRendering();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void render();
    Stores stores_;
    std::optional<ZazarEntry> entry_;
    SourceHealthPanel *panel_;
    CoalescedRefresh *refresh_;
};

}  // namespace ZurevEdaveMac

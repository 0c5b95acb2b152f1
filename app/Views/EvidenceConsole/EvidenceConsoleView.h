#pragma once

// The narrow column beside the page that lists the selected day's stretches
// still waiting for the user's word. A row opens its detail in the inspector,
// takes one sentence as the item's title or is marked as needing nothing.
// The queue is read again once per event-loop turn after its inputs change
// (diary, activity, AI store, day, the editor), and by a live tick at most
// every 60 seconds while today is shown; never inside a row's own handler.

#include <functional>
#include <optional>
#include <string>

#include "app/Design/DesignSystem.h"
#include "app/Views/EvidenceConsole/EvidenceConsoleModel.h"

class QLineEdit;
class QTimer;

namespace ZurevEdaveMac {

class CoalescedRefresh;
class TavikPanel;
class TavikScrollPage;

class EvidenceConsoleView : public TavikView {
    Q_OBJECT
public:
    using SelectItem = std::function<void(const ActivityTimelineItem &item, const std::string &focusID)>;

    static constexpr int liveTickMilliseconds = 60'000;

    EvidenceConsoleView(EvidenceConsoleModel::Stores stores, ZurevEdavePlatform::Date selectedDate,
                        SelectItem onSelectTimelineItem, QWidget *parent = nullptr);
    ~EvidenceConsoleView() override;

    EvidenceConsoleModel &model() { return *model_; }
    void setSelectedDate(ZurevEdavePlatform::Date date);
    void flushRendering();
    int renderCount() const { return renders_; }
    const EvidenceConsoleRender &lastRender() const { return data_; }
    TavikPanel *card() const { return card_; }
    QLineEdit *editor() const { return editor_; }
    QTimer *liveTick() const { return tick_; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void environmentChanged() override;

private:
    void render();
    QWidget *buildRow(const EvidenceConsoleRow &row, QWidget *parent);
    void updateTick();

    EvidenceConsoleModel *model_;
    SelectItem onSelect_;
    CoalescedRefresh *refresh_;
    QTimer *tick_;
    TavikScrollPage *page_;
    QWidget *frame_ = nullptr;
    TavikPanel *card_ = nullptr;
    QLineEdit *editor_ = nullptr;
    bool focusEditor_ = false;
    // The look changed since the card was made: it is made again.
    bool restyle_ = false;
    EvidenceConsoleRender data_;
    int renders_ = 0;
};

}  // namespace ZurevEdaveMac

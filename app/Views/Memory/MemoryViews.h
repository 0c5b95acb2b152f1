#pragma once

// The rows of the memory page and the list that builds them lazily: a long
// list (two thousand memories, years of archive days) builds its rows in
// blocks, each when it comes within one viewport height of the visible part
// of the page; a block not built yet holds its place at an estimated height.

#include <QPointer>

#include <functional>

#include "app/Design/DesignSystem.h"
#include "app/Domain/Memory.h"
#include "app/Library/MemoryArchive.h"
#include "app/Models/MonthlyLetter.h"

class QScrollArea;

namespace ZurevEdaveMac {

class LazyRowList : public TavikView {
    Q_OBJECT
public:
    static constexpr int blockSize = 30;
    // make(index, parent) builds row `index`; every row but the last gets a divider.
    LazyRowList(int count, std::function<QWidget *(int index, QWidget *parent)> make, double estimatedRowHeight,
                QScrollArea *area, QWidget *parent = nullptr);
    int count() const { return count_; }
    int builtRowCount() const { return built_; }

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildBlock(std::size_t block);
    void scheduleBuild();
    void buildNearVisible();

    int count_;
    std::function<QWidget *(int, QWidget *)> make_;
    double estimate_;
    QPointer<QScrollArea> area_;
    TavikStack *stack_;
    std::vector<QWidget *> blocks_;
    std::vector<bool> builtBlocks_;
    int built_ = 0;
    bool scheduled_ = false;
};

// One durable memory: icon, title, kind, confidence, body, status and "查看".
QWidget *durableMemoryRow(const Memory &memory, bool confirmed, std::size_t sourceCount,
                          std::function<void()> onInspect, QWidget *parent);
// One saved letter; the whole row opens it.
QWidget *reflectionRow(const MonthlyLetter &letter, std::function<void()> onInspect, QWidget *parent);
// One archive day; the whole row opens it.
QWidget *archiveRow(const MemoryArchiveDay &day, bool favorite, std::function<void()> onInspect, QWidget *parent);

}  // namespace ZurevEdaveMac

#pragma once

// The small views of the habit review page: the rhythm menu and panel, the
// evidence sections and panel, the example cell, the reply chip and the reply
// box. They draw what they are handed and report through callbacks or
// signals; every text from a model or a replicated record is plain text.

#include <QAbstractButton>
#include <QPlainTextEdit>

#include <functional>

#include "app/Design/Panels.h"
#include "app/Models/HabitReviewCadence.h"
#include "app/Models/HabitReviewModels.h"

class QMenu;

namespace ZurevEdaveMac {

class HabitPageModel;
class TavikText;

// The menu of the five cadences and three times, checked at the current ones
// as the page's model published them. With the chevron: the header's pill "回顾节奏 · …"; without:
// the link "更改频率 ↗".
class HabitCadenceMenu : public QAbstractButton {
    Q_OBJECT
public:
    HabitCadenceMenu(HabitPageModel &model, bool showsChevron, QWidget *parent = nullptr);
    // The menu as it opens now (rebuilt from the figures each time).
    QMenu *buildMenu();
    QString label() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();
    HabitPageModel &model_;
    bool showsChevron_;
};

// "你的回顾节奏": the summary, the hint, the next review and the menu link.
class HabitRhythmPanel : public TavikPanel {
    Q_OBJECT
public:
    explicit HabitRhythmPanel(HabitPageModel &model, QWidget *parent = nullptr);
    void refresh();
    TavikText *summaryText() const { return summary_; }
    TavikText *hintText() const { return hint_; }
    TavikText *nextText() const { return next_; }
    HabitCadenceMenu *menu() const { return menu_; }

private:
    HabitPageModel &model_;
    TavikText *summary_;
    TavikText *hint_;
    TavikText *next_;
    HabitCadenceMenu *menu_;
};

// A card's evidence sections with rules between them, then the timeline link.
class HabitEvidenceSections : public TavikView {
    Q_OBJECT
public:
    HabitEvidenceSections(const std::vector<HabitEvidenceSection> &sections, std::function<void()> onOpenTimeline,
                          QWidget *parent = nullptr);
    int ruleCount() const { return rules_; }

private:
    int rules_ = 0;
};

// The rail's panel "这条问题的依据" for the first pending card.
class HabitEvidencePanel : public TavikPanel {
    Q_OBJECT
public:
    HabitEvidencePanel(const HabitReviewCard &card, std::function<void()> onOpenTimeline, QWidget *parent = nullptr);
};

// One example instance: the app's symbol, "date · duration" and "place · app",
// each on one line.
class HabitExampleCell : public TavikView {
    Q_OBJECT
public:
    explicit HabitExampleCell(const HabitExample &example, QWidget *parent = nullptr);
    QString firstLine() const;
    QString secondLine() const;

private:
    TavikText *first_;
    TavikText *second_;
};

// A suggested reply: its text verbatim on a capsule. The button's own text
// holds the label with "&" doubled, so no letter becomes a mnemonic.
class HabitReplyChip : public QAbstractButton {
    Q_OBJECT
public:
    HabitReplyChip(const QString &reply, QWidget *parent = nullptr);
    QString reply() const { return reply_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString reply_;
};

// The reply box: Return sends, Shift+Return adds a line, and neither an
// input method's commit nor a Return that ends its composition sends.
class HabitReplyBox : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit HabitReplyBox(QWidget *parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void submitRequested();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;

private:
    int heightForLines(int lines) const;
    bool composing_ = false;
};

}  // namespace ZurevEdaveMac

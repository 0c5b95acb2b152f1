#pragma once

// The toast drawn at the top of the main window for the feedback centre's
// message: the kind's symbol and the text (at most two lines) in a capsule.

#include "app/Design/DesignSystem.h"
#include "app/Presentation/FeedbackCenter.h"

namespace ZurevEdaveMac {

struct FeedbackKindStyle {
    QString symbol;
    ThemeColor color;
};
FeedbackKindStyle feedbackKindStyle(FeedbackKind kind);

class TavikFeedbackBanner : public TavikView {
    Q_OBJECT
public:
    explicit TavikFeedbackBanner(const FeedbackMessage &message, QWidget *parent = nullptr);
    const FeedbackMessage &message() const { return message_; }
    // The next message in the same banner.
    void setMessage(const FeedbackMessage &message);
    TavikText *textView() const { return text_; }
    // The banner's size when at most `maxWidth` wide.
    QSize sizeFor(int maxWidth) const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    FeedbackMessage message_;
    TavikSymbol *symbol_;
    TavikText *text_;
    ShadowUnderlay *shadow_;
};

// Shows the centre's message at the top centre of `host`, 10 points below its
// top edge. One banner takes every message; without one it waits above the
// host's top edge, out of sight, rather than hidden.
class FeedbackBannerHost : public QObject {
    Q_OBJECT
public:
    FeedbackBannerHost(FeedbackCenter &center, QWidget *host);
    // The banner showing the centre's message; null while there is none.
    TavikFeedbackBanner *banner() const { return shown_ ? banner_ : nullptr; }
    void reposition();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void update();
    FeedbackCenter &center_;
    QWidget *host_;
    TavikFeedbackBanner *banner_ = nullptr;
    bool shown_ = false;
};

}  // namespace ZurevEdaveMac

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
// top edge, replacing the banner whenever a new message arrives.
class FeedbackBannerHost : public QObject {
    Q_OBJECT
public:
    FeedbackBannerHost(FeedbackCenter &center, QWidget *host);
    TavikFeedbackBanner *banner() const { return banner_; }
    void reposition();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void update();
    FeedbackCenter &center_;
    QWidget *host_;
    TavikFeedbackBanner *banner_ = nullptr;
};

}  // namespace ZurevEdaveMac

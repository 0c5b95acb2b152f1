#pragma once

// The review destination of the main window: the review of a period under
// the page header, on a scrolling page. It follows the selected day of the
// date context and the stores itself, and hands the AI reading's evidence
// to the shell's inspector.

#include "app/Design/DesignSystem.h"
#include "app/Presentation/PageRouting.h"
#include "app/Presentation/ReviewContentView.h"

namespace ZurevEdaveMac {

class TavikPage;

class ReviewPage : public TavikView {
    Q_OBJECT
public:
    ReviewPage(ReviewPageModel::Stores stores, ZurevEdavePlatform::Date selectedDate,
               ReviewContentView::RevealEvidence onRevealEvidence, QWidget *parent = nullptr);

    // The shell's builder: the page over the application's stores, or
    // nothing (the shell's empty page) while they are not open.
    static QWidget *build(ShellPageContext &context);
    static void registerWithShell();

    ReviewContentView *content() const { return content_; }
    TavikPage *scrollPage() const { return page_; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    TavikPage *page_;
    ReviewContentView *content_;
};

}  // namespace ZurevEdaveMac

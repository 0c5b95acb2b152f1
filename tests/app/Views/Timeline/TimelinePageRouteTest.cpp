// The shell's timeline destination: the page it builds follows the selected
// day itself, carries out the shell's requests when it comes on screen and
// hands the consumed requests back.

#include "TimelinePageTestSupport.h"

#include "app/Presentation/AppServices.h"
#include "app/Presentation/DateContext.h"
#include "app/Presentation/PageRouting.h"
#include "app/Views/Timeline/TimelinePage.h"
#include "app/Views/Timeline/TimelinePageRoute.h"

using namespace ZurevEdaveMac;
using namespace TimelinePageTest;

namespace {

class TimelinePageRouteTest : public PageFixture {};

}  // namespace

TEST_F(TimelinePageRouteTest, TheTimelineDestinationBuildsAPageThatFollowsTheShell) {
    registerTimelinePage();
    EXPECT_EQ(PageRouting::refreshPolicy(TavikDestination::timeline), PageRefresh::observesOwnInputs);

    DateContextStore dates(local("2026-03-01 12:00"), defaults, [this] { return clock; });
    AppServices services;
    services.defaults = defaults;
    services.dateContext = &dates;
    services.v2Store = facts.get();
    services.store = diary.get();
    services.activity = activity.get();
    services.ingestion = ingestion.get();
    services.ai = ai.get();
    services.feedback = feedback.get();

    bool itemRequestConsumed = false, journalRequestConsumed = false;
    ShellPageContext context(services, dates.selectedDate());
    context.journal = editor.get();
    context.requestedTimelineItemID = std::string("no-such-item");
    context.consumeTimelineItemRequest = [&] { itemRequestConsumed = true; };
    context.shouldExpandJournalEditor = true;
    context.consumeJournalRequest = [&] { journalRequestConsumed = true; };

    std::unique_ptr<QWidget> built(PageRouting::build(TavikDestination::timeline, context));
    auto *page = qobject_cast<TimelinePage *>(built.get());
    ASSERT_TRUE(page);
    EXPECT_FALSE(itemRequestConsumed) << "carried out when the page comes on screen";
    page->resize(900, 1200);
    page->show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(journalRequestConsumed);
    EXPECT_TRUE(page->model().isJournalExpanded());
    // Once the day's build arrived.
    EXPECT_TRUE(ZurevEdaveTest::waitUntil([&] { return itemRequestConsumed; })) << "an unknown item only resets the request";

    dates.setSelectedDate(local("2026-03-02 09:00"));
    EXPECT_EQ(page->model().dayKey(), "2026-03-02");
}

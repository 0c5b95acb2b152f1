// The Ask and memory pages as the shell builds them: from the shell's
// context, with its question kept across page switches, its day followed,
// and the items a page opens handed to the shell's inspector actions.

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>

#include "AskStoresFixture.h"
#include "app/Design/SharedUI.h"
#include "app/Presentation/AppServices.h"
#include "app/Presentation/DateContext.h"
#include "app/Presentation/PageRouting.h"
#include "app/Views/Ask/AskPage.h"
#include "app/Views/Memory/MemoryPage.h"

using namespace ZurevEdaveMac;
using namespace ZurevEdaveTest::Ask;
using ZurevEdavePlatform::Date;

namespace {

class AskMemoryRouteTest : public AskStoresFixture {
protected:
    void SetUp() override {
        AskStoresFixture::SetUp();
        AskPage::registerWithShell();
        MemoryPage::registerWithShell();
        dates = std::make_unique<DateContextStore>(clock, defaults, [this] { return clock; });
        services.defaults = defaults;
        services.feedback = feedback.get();
        services.dateContext = dates.get();
        services.v2Store = facts.get();
        services.store = store.get();
        services.activity = activity.get();
        services.ai = ai.get();
        services.location = location.get();
    }

    ShellPageContext context() {
        ShellPageContext made(services, clock);
        made.library = library.get();
        made.askQuery = kept;
        made.setAskQuery = [this](const QString &query) { kept = query; };
        made.navigate = [this](TavikDestination destination) { navigated.push_back(destination); };
        made.inspectMemory = [this](const Memory &memory) { inspected = memory.title; };
        return made;
    }

    AppServices services;
    std::unique_ptr<DateContextStore> dates;
    QString kept = QStringLiteral("这周主要做了什么？");
    std::vector<TavikDestination> navigated;
    std::string inspected;
};

}  // namespace

TEST_F(AskMemoryRouteTest, TheAskPageKeepsTheShellsQuestionAndFollowsTheDay) {
    search.open();
    ShellPageContext made = context();
    std::unique_ptr<QWidget> built(PageRouting::build(TavikDestination::ask, made));
    auto *page = qobject_cast<AskPage *>(built.get());
    ASSERT_TRUE(page);
    EXPECT_EQ(PageRouting::refreshPolicy(TavikDestination::ask), PageRefresh::observesOwnInputs);
    EXPECT_EQ(page->searchField()->text(), "这周主要做了什么？");
    built->resize(1000, 900);
    built->show();
    page->searchField()->lineEdit()->selectAll();
    QTest::keyClicks(page->searchField()->lineEdit(), QStringLiteral("where"));
    EXPECT_EQ(kept, "where") << "the shell keeps the text for the next page";

    page->model().ask(QStringLiteral("哪天去了图书馆？"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->model().isSearching(); }, 20'000));
    ASSERT_TRUE(page->model().answer());
    dates->setSelectedDate(clock.addingSeconds(-86'400));
    EXPECT_FALSE(page->model().answer()) << "another day brings the suggestions back";
    page->model().ask(QStringLiteral("哪天去了图书馆？"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->model().isSearching(); }, 20'000));
    page->flushRendering();
    QCoreApplication::processEvents();
    for (TavikButton *button : page->findChildren<TavikButton *>())
        if (button->isVisibleTo(page) && button->text() == "前往足迹") button->click();
    EXPECT_EQ(navigated, std::vector<TavikDestination>{TavikDestination::footprints});
}

TEST_F(AskMemoryRouteTest, TheMemoryPageHandsAnOpenedMemoryToTheInspector) {
    Memory kept = memory(3, "晨跑", clock.addingSeconds(-3600));
    ASSERT_TRUE(facts->insertMemory(kept));
    ShellPageContext made = context();
    std::unique_ptr<QWidget> built(PageRouting::build(TavikDestination::memory, made));
    auto *page = qobject_cast<MemoryPage *>(built.get());
    ASSERT_TRUE(page);
    built->resize(1000, 900);
    built->show();
    // The page reads the library on a worker.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !library->isRefreshing(); }, 5'000));
    QCoreApplication::processEvents();
    page->flushRendering();
    QList<TavikButton *> inspect = page->findChildren<TavikButton *>(QStringLiteral("memoryInspect"));
    ASSERT_EQ(inspect.size(), 1);
    inspect[0]->click();
    EXPECT_EQ(inspected, "晨跑");
}

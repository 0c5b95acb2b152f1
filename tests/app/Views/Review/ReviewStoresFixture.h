#pragma once

// Real stores in a folder of their own for the review page's tests: the Today
// fixture's stores with the review's clock (10 May 2026, noon in Shanghai), a
// toast and a memory library.

#include <gtest/gtest.h>

#include <functional>

#include "../Today/TodayStoresFixture.h"
#include "support/EventLoop.h"
#include "app/Design/DesignSystem.h"
#include "app/Library/MemoryLibraryStore.h"
#include "app/Presentation/FeedbackCenter.h"
#include "app/Presentation/ReviewPageModel.h"

namespace ZurevEdaveTest::Review {

using namespace ZurevEdaveTest::Today;

// What a person reads: the shown texts (a render's predecessors linger
// hidden until the loop deletes them).
inline QStringList visibleTexts(QWidget *root) {
    QStringList texts;
    for (ZurevEdaveMac::TavikText *view : root->findChildren<ZurevEdaveMac::TavikText *>())
        if (view->isVisibleTo(root)) texts << view->text();
    return texts;
}

inline ZurevEdavePlatform::Date reviewDay(const std::string &day, int hour = 12) {
    return shanghai().parseDayKey(day)->addingSeconds(hour * 3600.0);
}

class ReviewStoresFixture : public TodayStoresFixture {
protected:
    void SetUp() override {
        TodayStoresFixture::SetUp();
        clock = reviewDay("2026-05-10");
        feedback = std::make_unique<ZurevEdaveMac::FeedbackCenter>();
        library = std::make_unique<ZurevEdaveMac::MemoryLibraryStore>();
    }

    ZurevEdaveMac::ReviewPageModel::Stores reviewStores() {
        ZurevEdaveMac::ReviewPageModel::Stores stores;
        stores.store = store.get();
        stores.activity = activity.get();
        stores.ai = ai.get();
        stores.library = library.get();
        stores.feedback = feedback.get();
        stores.clock = [this] { return clock; };
        stores.calendar = [] { return shanghai(); };
        return stores;
    }

    // Capture on, three application switches two minutes apart, then off;
    // `afterEach` settles and reads what the test watches after each switch.
    void switchApplications(const std::function<void()> &afterEach) {
        const ZurevEdaveMac::RunningApplication editor{"Editor", "com.example.editor", 1};
        const ZurevEdaveMac::RunningApplication browser{"Browser", "com.example.browser", 2};
        workspace.setFrontmost(editor);
        activity->startTracking(false);
        for (const ZurevEdaveMac::RunningApplication *next : {&browser, &editor, &browser}) {
            clock = clock.addingSeconds(120);
            workspace.activate(*next);
            afterEach();
        }
        activity->stopTracking();
    }

    std::unique_ptr<ZurevEdaveMac::ReviewPageModel> makeReview(ZurevEdavePlatform::Date selected) {
        return std::make_unique<ZurevEdaveMac::ReviewPageModel>(reviewStores(), selected);
    }

    // A weekly reading of the period starting on `startKey`, as the pipeline restores it.
    void setWeekly(const std::string &answer, const std::string &startKey, bool archived = true) {
        ZurevEdaveMac::AITaskState state;
        state.task = ZurevEdaveMac::AITask::analysisWeekly;
        state.answer = answer;
        state.updatedAt = clock;
        state.isArchived = archived;
        if (archived) state.archivedRangeKey = "w-" + startKey;
        ai->setTaskState(ZurevEdaveMac::AITask::analysisWeekly, state);
    }

    // A written diary day: something a reading of its period sends.
    void writeDay(const std::string &key, const std::string &text = "写了一点今天的事。") {
        ZurevEdaveMac::ZazarEntry entry;
        entry.pageID = "local-" + key;
        entry.date = key;
        store->saveWriting(entry, text, 70);
    }

    // Once the model has taken in the stores' changes and the figures of the
    // period's days are those of the stores.
    static void settle(ZurevEdaveMac::ReviewPageModel &model, int timeoutMs = 30'000) {
        QCoreApplication::processEvents();
        ASSERT_TRUE(ZurevEdaveTest::waitUntil(
            [&] { return !model.isComputing() && !model.hasPendingStoreChanges(); }, timeoutMs));
    }

    std::string toast() const {
        return feedback->message() ? feedback->message()->text.toStdString() : std::string();
    }

    std::unique_ptr<ZurevEdaveMac::FeedbackCenter> feedback;
    std::unique_ptr<ZurevEdaveMac::MemoryLibraryStore> library;
};

}  // namespace ZurevEdaveTest::Review

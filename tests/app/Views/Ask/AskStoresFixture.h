#pragma once

// Real stores in a folder of their own for the Ask page's tests: the review
// fixture's stores with a memory library over the same fact store and a
// location source driven by hand, and a search that a test holds until it
// lets it finish.

#include <gtest/gtest.h>

#include <QTest>
#include <QThreadPool>

#include <condition_variable>
#include <mutex>

#include "../Review/ReviewStoresFixture.h"
#include "app/Ingestion/LocationProvider.h"
#include "app/Ingestion/LocationSourceStore.h"
#include "app/Library/MemorySearchEngine.h"
#include "app/Views/Ask/AskPageModel.h"
#include "app/Support/BackgroundWork.h"

namespace ZurevEdaveTest::Ask {

using namespace ZurevEdaveTest::Review;

// A search that waits, per question, until the test releases it; it answers
// with the real engine, or with a made answer when one is given.
class HeldSearch {
public:
    AskPageModel::Search function() {
        return [this](const AskPageModel::SearchInput &input) {
            std::unique_lock lock(mutex_);
            ++started_;
            released_.wait(lock, [&] { return open_ || releasedQuestions_.contains(input.question); });
            ++finished_;
            if (throws_) throw std::runtime_error("search failed");
            if (auto made = answers_.find(input.question); made != answers_.end()) return made->second;
            lock.unlock();
            return MemorySearchEngine::search(input.question, input.diary->entries, input.diary->captures,
                                              input.library->memories, input.library->reflections,
                                              input.library->sourceEpisodes, input.diary->annotations, *input.sessions,
                                              input.referenceDate, input.diary->dailyGoals, input.now);
        };
    }
    void release(const std::string &question) {
        std::lock_guard lock(mutex_);
        releasedQuestions_.insert(question);
        released_.notify_all();
    }
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        released_.notify_all();
    }
    void answer(const std::string &question, MemoryAnswer made) {
        std::lock_guard lock(mutex_);
        answers_[question] = std::move(made);
    }
    void setThrows(bool throws) {
        std::lock_guard lock(mutex_);
        throws_ = throws;
    }
    int started() {
        std::lock_guard lock(mutex_);
        return started_;
    }
    int finished() {
        std::lock_guard lock(mutex_);
        return finished_;
    }
    // Every worker has left the search before it goes.
    ~HeldSearch() {
        open();
        ZurevEdaveMac::backgroundPool()->waitForDone();
    }

private:
    std::mutex mutex_;
    std::condition_variable released_;
    std::set<std::string> releasedQuestions_;
    std::map<std::string, MemoryAnswer> answers_;
    bool open_ = false;
    bool throws_ = false;
    int started_ = 0;
    int finished_ = 0;
};

// The shown widgets of a type under root (a render's predecessors linger
// hidden until the loop deletes them), and the shown button with a text.
template <typename T>
QList<T *> shownOf(QWidget *root, const QString &name = {}) {
    QList<T *> found;
    for (T *view : root->findChildren<T *>(name))
        if (view->isVisibleTo(root)) found << view;
    return found;
}

inline ZurevEdaveMac::TavikButton *button(QWidget *root, const QString &text) {
    for (ZurevEdaveMac::TavikButton *b : shownOf<ZurevEdaveMac::TavikButton>(root))
        if (b->text() == text) return b;
    return nullptr;
}

inline ZazarEntry day(const std::string &key, const std::string &overview, const std::string &pageID = {}) {
    ZazarEntry entry;
    entry.pageID = pageID.empty() ? "page-" + key : pageID;
    entry.date = key;
    entry.overview = overview;
    return entry;
}

inline MemoryNote note(const std::string &id, const std::string &date, const std::string &text) {
    MemoryNote made;
    made.id = id;
    made.date = date;
    made.text = text;
    return made;
}

inline Memory memory(int serial, const std::string &title, Date createdAt) {
    Memory made;
    char digits[13];
    std::snprintf(digits, sizeof digits, "%012d", serial);
    made.id = ZurevEdavePlatform::Uuid::parse("ABCDEF00-0000-4000-8000-" + std::string(digits)).value();
    made.title = title;
    made.body = "关于" + title + "的长期观察。";
    made.kind = MemoryKind::habit;
    made.confidence = 70;
    made.createdAt = createdAt;
    return made;
}

class AskStoresFixture : public ReviewStoresFixture {
protected:
    void SetUp() override {
        ReviewStoresFixture::SetUp();
        openStores();
        library = std::make_unique<MemoryLibraryStore>(facts.get());
        LocationSourceStore::Environment environment;
        environment.v2Store = facts.get();
        auto provider = std::make_unique<ScriptedLocationProvider>();
        locationProvider = provider.get();
        environment.provider = std::move(provider);
        environment.clock = [this] { return clock; };
        location = std::make_unique<LocationSourceStore>(std::move(environment));
    }

    AskPageModel::Stores askStores(bool held = true) {
        AskPageModel::Stores stores;
        stores.store = store.get();
        stores.activity = activity.get();
        stores.ai = ai.get();
        stores.library = library.get();
        stores.location = location.get();
        stores.feedback = feedback.get();
        stores.clock = [this] { return clock; };
        if (held) stores.search = search.function();
        return stores;
    }

    std::unique_ptr<AskPageModel> makeAsk(bool held = true) {
        return std::make_unique<AskPageModel>(askStores(held), clock, QString());
    }

    // Asks and waits for the answer (the held search let through).
    static void askAndWait(AskPageModel &model, const QString &question) {
        model.ask(question);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !model.isSearching(); }, 20'000));
    }
    // Asks and waits until the held search has begun: the library's read
    // for the question has arrived.
    void askUntilSearched(AskPageModel &model, const QString &question) {
        const int before = search.started();
        model.ask(question);
        ASSERT_TRUE(QTest::qWaitFor([&] { return search.started() > before; }, 20'000));
    }

    HeldSearch search;
    ScriptedLocationProvider *locationProvider = nullptr;
    std::unique_ptr<LocationSourceStore> location;
};

}  // namespace ZurevEdaveTest::Ask

#pragma once

// Real stores in a folder of their own for the memory page's tests: the
// review fixture's stores, a memory library over the same fact store and user
// defaults that count what is written to them.

#include <gtest/gtest.h>

#include <QTest>

#include "../Ask/AskStoresFixture.h"
#include "app/Views/Memory/MemoryPageModel.h"
#include "platform/UserDefaults.h"

namespace ZurevEdaveTest::Memory {

using namespace ZurevEdaveTest::Ask;

class RecordingDefaults : public ZurevEdavePlatform::InMemoryUserDefaults {
public:
    void set(const std::string &key, const ZurevEdavePlatform::UserDefaultsValue &value) override {
        writes.push_back(key);
        InMemoryUserDefaults::set(key, value);
    }
    std::optional<std::string> text(const std::string &key) const {
        const auto value = get(key);
        const std::string *found = value ? value->as<std::string>() : nullptr;
        return found ? std::optional<std::string>(*found) : std::nullopt;
    }
    std::vector<std::string> writes;
};

class MemoryStoresFixture : public ReviewStoresFixture {
protected:
    void SetUp() override {
        ReviewStoresFixture::SetUp();
        openStores();
        library = std::make_unique<MemoryLibraryStore>(facts.get());
    }

    MemoryPageModel::Stores memoryStores() {
        MemoryPageModel::Stores stores;
        stores.store = store.get();
        stores.library = library.get();
        stores.defaults = memoryDefaults;
        return stores;
    }

    // Until the library's reads in the background have answered.
    void settleLibrary() {
        ASSERT_TRUE(QTest::qWaitFor([&] { return !library->isRefreshing(); }, 5'000));
    }

    void writeDay(const std::string &key, const std::string &text) {
        ZazarEntry entry;
        entry.pageID = "local-" + key;
        entry.date = key;
        store->saveWriting(entry, text, 70);
    }

    void saveLetter(const std::string &month, bool favorite) {
        MonthlyLetter letter;
        letter.month = month;
        letter.title = month + " 的沃岚信";
        letter.body = "这个月读了很多书，也常去图书馆。";
        letter.evidence = "依据 12 条本机记录";
        letter.createdAt = letter.updatedAt = clock;
        letter.isFavorite = favorite;
        store->saveMonthlyLetter(letter);
    }

    std::shared_ptr<RecordingDefaults> memoryDefaults = std::make_shared<RecordingDefaults>();
};

}  // namespace ZurevEdaveTest::Memory

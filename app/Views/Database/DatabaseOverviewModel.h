#pragma once

// The database page without its widgets: the row count of every table of the
// fact store and the selected day's records of four of them, 40 to a page,
// newest page first. The page only reads: each count is one statement of its
// own, checked to be read-only before it is stepped, on a table name taken
// from the store's table list; every other read is a store operation. A count
// that cannot be read is absent, never 0. Lists are read once per load (the
// page appearing, 刷新, another day, table or page), never per render.
// Every load runs on a worker over a connection of its own that waits at most
// a quarter of a second for a lock held elsewhere: a locked or damaged store
// leaves its counts unknown and its Chinese error to show, and the window
// never waits. What a load read arrives later; a newer load wins.

#include <QObject>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Storage/V2Store.h"
#include "platform/Calendar.h"
#include "platform/Date.h"

struct sqlite3;

namespace ZurevEdaveMac {

struct DatabaseTableCount {
    V2Table table = V2Table::rawEvents;
    std::optional<std::int64_t> count;
    friend bool operator==(const DatabaseTableCount &, const DatabaseTableCount &) = default;
};

struct DatabasePreviewRow {
    std::string id;
    std::string time;
    std::string title;
    std::string detail;
    std::string source;
    friend bool operator==(const DatabasePreviewRow &, const DatabasePreviewRow &) = default;
};

struct DatabasePreviewWindow {
    std::int64_t pageIndex = 0;
    std::int64_t totalCount = 0;
    friend bool operator==(const DatabasePreviewWindow &, const DatabasePreviewWindow &) = default;
};

namespace DatabaseReadOnly {
// "SELECT COUNT(*) FROM " and the table's name, quoted.
std::string countStatement(V2Table table);
// The first column of the first row as an integer. Nothing without a
// connection, when the statement does not prepare, when it would change the
// database (it is then never stepped) or when it gives no row.
std::optional<std::int64_t> readInteger(sqlite3 *db, const std::string &sql, std::string *failure = nullptr);
}  // namespace DatabaseReadOnly

namespace DatabaseLabels {
std::string kind(RawEventKind kind);
std::string source(RawEventSource source);
std::string task(TavikTaskKind task);
// "12345 行", or "未知" for a count that could not be read.
std::string count(const std::optional<std::int64_t> &count);
}  // namespace DatabaseLabels

class DatabaseOverviewModel : public QObject {
    Q_OBJECT
public:
    struct Stores {
        V2Store *store = nullptr;
        std::function<ZurevEdavePlatform::Date()> clock;
    };

    static constexpr std::int64_t pageSize = 40;
    static constexpr std::array<V2Table, 4> previewTables = {V2Table::rawEvents, V2Table::activities,
                                                             V2Table::episodes, V2Table::analysisRuns};

    DatabaseOverviewModel(Stores stores, ZurevEdavePlatform::Date selectedDate, QObject *parent = nullptr);

    ZurevEdavePlatform::Date selectedDate() const { return selectedDate_; }
    const std::vector<DatabaseTableCount> &rows() const { return rows_; }
    const std::optional<ZurevEdavePlatform::Date> &lastLoadedAt() const { return lastLoadedAt_; }
    V2Table selectedTable() const { return selectedTable_; }
    const std::vector<DatabasePreviewRow> &previewRows() const { return previewRows_; }
    const DatabasePreviewWindow &previewWindow() const { return window_; }

    // The page is put on screen: counts and the preview.
    void appear();
    // 刷新: the newest page, counts and the preview.
    void refresh();
    // Another day: the newest page of it.
    void setSelectedDate(ZurevEdavePlatform::Date date);
    void selectTable(V2Table table);
    // 较新 / 较早.
    void showNewer();
    void showOlder();
    bool canShowNewer() const;
    bool canShowOlder() const;
    bool showsPager() const { return window_.totalCount > pageSize; }
    // "显示第 first–last 条".
    std::string pagerText() const;
    // "当日记录 · N 条", "当日记录 · 未知" when the day could not be read, or
    // "当日记录 · 读取中" before the first load has come back.
    std::string previewTitle() const;
    // A load is under way on the worker.
    bool isLoading() const { return loading_ > 0; }
    // Why the last load could not read the store (its Chinese text); none
    // when it read everything it asked for.
    const std::optional<std::string> &readError() const { return readError_; }
    bool previewReadable() const { return previewReadable_; }
    // The connection's wait for a lock held elsewhere.
    static constexpr int busyMilliseconds = 250;
    int countLoads() const { return countLoads_; }
    int previewLoads() const { return previewLoads_; }
    // Moved on each time counts, or a day's page, arrive from the worker.
    int countsVersion() const { return countsVersion_; }
    int previewVersion() const { return previewVersion_; }

Q_SIGNALS:
    void changed();

private:
    struct Loaded;
    // Reads on the worker: the counts when asked, and the selected day's page.
    void load(bool counts);
    void deliver(std::uint64_t generation, const std::shared_ptr<Loaded> &loaded);
    ZurevEdavePlatform::Date now() const;

    Stores stores_;
    ZurevEdavePlatform::Date selectedDate_;
    std::vector<DatabaseTableCount> rows_;
    std::optional<ZurevEdavePlatform::Date> lastLoadedAt_;
    V2Table selectedTable_ = V2Table::rawEvents;
    std::vector<DatabasePreviewRow> previewRows_;
    DatabasePreviewWindow window_;
    int countLoads_ = 0;
    int previewLoads_ = 0;
    int countsVersion_ = 0;
    int previewVersion_ = 0;
    int loading_ = 0;
    std::uint64_t generation_ = 0;
    std::uint64_t countGeneration_ = 0;
    std::optional<std::string> readError_;
    bool previewReadable_ = true;
    bool previewDelivered_ = false;
};

}  // namespace ZurevEdaveMac

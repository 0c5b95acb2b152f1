#include "app/Views/Database/DatabaseOverviewModel.h"

#include <sqlcipher/sqlite3.h>

#include <QCoreApplication>
#include <QPointer>

#include <algorithm>

#include "app/Capture/ActivityClassifier.h"
#include "app/Storage/SQLiteStatement.h"
#include "app/Storage/SQLiteWaitLimit.h"
#include "app/Support/BackgroundWork.h"
#include "platform/DateFormat.h"

namespace ZurevEdaveMac {

using ZurevEdavePlatform::Calendar;
using ZurevEdavePlatform::Date;

std::string DatabaseReadOnly::countStatement(V2Table table) {
    std::string name(toString(table));
    std::string quoted = "\"";
    for (char c : name) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    quoted += "\"";
    return "SELECT COUNT(*) FROM " + quoted;
}

std::optional<std::int64_t> DatabaseReadOnly::readInteger(sqlite3 *db, const std::string &sql, std::string *failure) {
    if (db == nullptr) return std::nullopt;
    sqlite3_stmt *statement = nullptr;
    std::optional<std::int64_t> value;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK && statement != nullptr &&
        sqlite3_stmt_readonly(statement) != 0 && sqlite3_step(statement) == SQLITE_ROW)
        value = sqlite3_column_int64(statement, 0);
    else if (failure != nullptr)
        *failure = sqliteMessage(db, "数据表无法读取");
    sqlite3_finalize(statement);
    return value;
}

std::string DatabaseLabels::kind(RawEventKind kind) {
    switch (kind) {
    case RawEventKind::appForeground:
        return "应用活动";
    case RawEventKind::screenLock:
        return "屏幕锁定";
    case RawEventKind::windowTitle:
        return "窗口标题";
    case RawEventKind::urlVisit:
        return "浏览访问";
    case RawEventKind::noteModified:
        return "备忘录更新";
    case RawEventKind::healthSnapshot:
        return "健康快照";
    case RawEventKind::quickCapture:
        return "快记";
    case RawEventKind::ingestionSnapshot:
        return "采集快照";
    case RawEventKind::locationUpdate:
        break;
    }
    return "位置更新";
}

std::string DatabaseLabels::source(RawEventSource source) {
    switch (source) {
    case RawEventSource::systemApp:
        return "系统活动";
    case RawEventSource::chrome:
        return "浏览器";
    case RawEventSource::notes:
        return "备忘录";
    case RawEventSource::iosHealth:
        return "iOS 健康";
    case RawEventSource::ingestion:
        return "数据管道";
    case RawEventSource::manual:
        return "手动记录";
    case RawEventSource::location:
        break;
    }
    return "地点服务";
}

std::string DatabaseLabels::task(TavikTaskKind task) {
    switch (task) {
    case TavikTaskKind::summarize:
        return "总结";
    case TavikTaskKind::memoryCandidate:
        return "记忆候选";
    case TavikTaskKind::weeklyReview:
        return "周期回顾";
    case TavikTaskKind::query:
        return "记忆查询";
    case TavikTaskKind::monthlyLetter:
        return "沃岚信";
    case TavikTaskKind::namingProposal:
        return "命名建议";
    case TavikTaskKind::dailyOverview:
        return "本日整理";
    case TavikTaskKind::footprintQuestion:
        return "足迹问答";
    case TavikTaskKind::insightReading:
        return "状态洞察";
    case TavikTaskKind::memorySearch:
        return "AI 搜索";
    case TavikTaskKind::tavikReading:
        return "情绪沃岚";
    case TavikTaskKind::noteThemes:
        return "快记主题";
    case TavikTaskKind::timelineDigest:
        return "时间线整理";
    case TavikTaskKind::habitReview:
        return "习惯回顾交流";
    case TavikTaskKind::analysis:
        break;
    }
    return "综合分析";
}

std::string DatabaseLabels::count(const std::optional<std::int64_t> &count) {
    if (!count) return "未知";
    return std::to_string(static_cast<long long>(*count)) + " 行";
}

struct DatabaseOverviewModel::Loaded {
    bool counts = false;
    std::vector<DatabaseTableCount> rows;
    bool previewRead = false;
    std::vector<DatabasePreviewRow> previewRows;
    DatabasePreviewWindow window;
    std::optional<std::string> error;
};

DatabaseOverviewModel::DatabaseOverviewModel(Stores stores, Date selectedDate, QObject *parent)
    : QObject(parent), stores_(std::move(stores)), selectedDate_(selectedDate) {}

Date DatabaseOverviewModel::now() const {
    return stores_.clock ? stores_.clock() : Date::now();
}

void DatabaseOverviewModel::appear() {
    load(true);
}

void DatabaseOverviewModel::refresh() {
    window_.pageIndex = 0;
    load(true);
}

void DatabaseOverviewModel::setSelectedDate(Date date) {
    selectedDate_ = date;
    window_.pageIndex = 0;
    load(false);
}

void DatabaseOverviewModel::selectTable(V2Table table) {
    selectedTable_ = table;
    window_.pageIndex = 0;
    load(false);
}

bool DatabaseOverviewModel::canShowNewer() const {
    return window_.pageIndex >= 1;
}

bool DatabaseOverviewModel::canShowOlder() const {
    return window_.totalCount - (window_.pageIndex + 1) * pageSize >= 1;
}

void DatabaseOverviewModel::showNewer() {
    if (!canShowNewer()) return;
    --window_.pageIndex;
    load(false);
}

void DatabaseOverviewModel::showOlder() {
    if (!canShowOlder()) return;
    ++window_.pageIndex;
    load(false);
}

std::string DatabaseOverviewModel::pagerText() const {
    const std::int64_t n = window_.totalCount;
    const std::int64_t p = window_.pageIndex;
    const std::int64_t first = std::max<std::int64_t>(0, n - (p + 1) * pageSize) + 1;
    const std::int64_t last = std::max<std::int64_t>(0, n - p * pageSize);
    return "显示第 " + std::to_string(static_cast<long long>(first)) + "–" + std::to_string(static_cast<long long>(last)) +
           " 条";
}

std::string DatabaseOverviewModel::previewTitle() const {
    if (!previewReadable_) return "当日记录 · 未知";
    if (!previewDelivered_) return "当日记录 · 读取中";
    return "当日记录 · " + std::to_string(static_cast<long long>(window_.totalCount)) + " 条";
}

namespace {

std::string clock(Date date) {
    return ZurevEdavePlatform::DateFormat::shortTime(date);
}

// The entries of one page: page 0 the newest, each in ascending order.
template <typename T>
std::vector<const T *> pageOf(const std::vector<T> &list, std::int64_t page) {
    const auto n = static_cast<std::int64_t>(list.size());
    const std::int64_t from = std::max<std::int64_t>(0, n - (page + 1) * DatabaseOverviewModel::pageSize);
    const std::int64_t to = std::max<std::int64_t>(0, n - page * DatabaseOverviewModel::pageSize);
    std::vector<const T *> shown;
    for (std::int64_t i = from; i < to; ++i) shown.push_back(&list[static_cast<std::size_t>(i)]);
    return shown;
}

// A row shows two lines of its detail: a stored answer of megabytes is cut
// here, on the worker, so the window never lays out more than a row shows.
constexpr std::size_t detailByteLimit = 600;

std::string shownDetail(const std::string &text) {
    if (text.size() <= detailByteLimit) return text;
    std::size_t end = detailByteLimit;
    // Back to the start of a UTF-8 character.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end) + "…";
}

// What one load asks for, copied for the worker.
struct LoadRequest {
    std::optional<std::filesystem::path> url;
    bool counts = false;
    V2Table table = V2Table::rawEvents;
    Date start;
    Date end;
    std::int64_t pageIndex = 0;
};

// The selected day's page of the table through the reader's store operations.
// False when the reader could not read it (its error is then set).
bool readPreview(V2Store &reader, const LoadRequest &request, std::vector<DatabasePreviewRow> &rows,
                 DatabasePreviewWindow &window) {
    const auto windowOf = [&](std::size_t size) {
        const auto n = static_cast<std::int64_t>(size);
        const std::int64_t last = n > 0 ? (n - 1) / DatabaseOverviewModel::pageSize : 0;
        window = {std::min(request.pageIndex, last), n};
        return window.pageIndex;
    };
    const Date start = request.start;
    const Date end = request.end;
    switch (request.table) {
    case V2Table::rawEvents: {
        const std::vector<RawEvent> events = reader.rawEvents(start, end);
        for (const RawEvent *event : pageOf(events, windowOf(events.size()))) {
            const std::string kindLabel = DatabaseLabels::kind(event->kind);
            const RawEventPayload &payload = event->payload;
            rows.push_back({event->id.uuidString(), clock(event->timestamp), payload.appName.value_or(kindLabel),
                            shownDetail(payload.windowTitle ? *payload.windowTitle : payload.text.value_or(kindLabel)),
                            DatabaseLabels::source(event->source)});
        }
        break;
    }
    case V2Table::activities: {
        const std::vector<Activity> activities = reader.activities(start, end);
        for (const Activity *activity : pageOf(activities, windowOf(activities.size()))) {
            const double length = std::max(0.0, activity->endTime.secondsSince(activity->startTime));
            rows.push_back({activity->id.uuidString(), clock(activity->startTime),
                            activity->primaryApp.value_or(activity->groupKey),
                            std::string(toString(activity->category)) + " · " + ActivityFormatter::time(length),
                            "activity"});
        }
        break;
    }
    case V2Table::episodes: {
        const std::vector<Episode> episodes = reader.episodes(start, end);
        for (const Episode *episode : pageOf(episodes, windowOf(episodes.size())))
            rows.push_back({episode->id.uuidString(), clock(episode->startTime), episode->title,
                            (episode->summary.empty() ? std::string("无摘要") : shownDetail(episode->summary)) + " · " +
                                std::to_string(episode->evidenceIDs.size()) + " 条原始依据",
                            "episode"});
        break;
    }
    case V2Table::analysisRuns: {
        // Only the day's runs are read, not the store's whole history.
        const std::vector<AnalysisRun> runs = reader.analysisRuns(start, end);
        for (const AnalysisRun *run : pageOf(runs, windowOf(runs.size())))
            rows.push_back({run->id.uuidString(), clock(run->createdAt), DatabaseLabels::task(run->task),
                            run->outputText.empty() ? std::string("尚无输出") : shownDetail(run->outputText),
                            run->model.empty() ? std::string("本机") : run->model});
        break;
    }
    default:
        window = {0, 0};
        break;
    }
    return !reader.lastError();
}

}  // namespace

void DatabaseOverviewModel::load(bool counts) {
    ++previewLoads_;
    if (counts) ++countLoads_;
    LoadRequest request;
    if (stores_.store != nullptr) request.url = stores_.store->databaseURL();
    request.counts = counts;
    request.table = selectedTable_;
    const Calendar calendar = Calendar::current();
    request.start = calendar.startOfDay(selectedDate_);
    const std::optional<Date> next =
        calendar.dateByAdding(ZurevEdavePlatform::CalendarComponent::day, 1, request.start);
    request.end = next ? next->addingSeconds(-0.001) : selectedDate_;
    request.pageIndex = window_.pageIndex;

    const std::uint64_t generation = ++generation_;
    if (counts) countGeneration_ = generation;
    ++loading_;
    QPointer<DatabaseOverviewModel> self(this);
    startInBackground([self, generation, request] {
        auto loaded = std::make_shared<Loaded>();
        loaded->counts = request.counts;
        // All the load's waits for locks together, not each statement's.
        SQLiteWaitLimit::Scope limit(busyMilliseconds);
        std::unique_ptr<V2Store> reader;
        if (request.url) reader = V2Store::openReader(*request.url, busyMilliseconds);
        sqlite3 *db = reader ? reader->db() : nullptr;
        if (db == nullptr)
            loaded->error = reader && reader->lastError() ? *reader->lastError() : std::string("数据库未打开");
        if (request.counts) {
            for (V2Table table : allV2Tables) {
                std::string failure;
                loaded->rows.push_back(
                    {table, DatabaseReadOnly::readInteger(db, DatabaseReadOnly::countStatement(table), &failure)});
                if (!failure.empty() && !loaded->error) loaded->error = failure;
            }
        }
        if (db != nullptr) {
            loaded->previewRead = readPreview(*reader, request, loaded->previewRows, loaded->window);
            if (!loaded->previewRead && !loaded->error) loaded->error = reader->lastError();
        }
        // Posted to the application object, which outlives every page.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, generation, loaded] {
                if (self) self->deliver(generation, loaded);
            },
            Qt::QueuedConnection);
    });
    Q_EMIT changed();
}

void DatabaseOverviewModel::deliver(std::uint64_t generation, const std::shared_ptr<Loaded> &loaded) {
    --loading_;
    const bool latest = generation == generation_;
    if (loaded->counts && generation == countGeneration_) {
        rows_ = std::move(loaded->rows);
        lastLoadedAt_ = now();
        ++countsVersion_;
    }
    if (latest) {
        previewDelivered_ = true;
        ++previewVersion_;
        previewReadable_ = loaded->previewRead;
        previewRows_ = std::move(loaded->previewRows);
        window_ = loaded->previewRead ? loaded->window : DatabasePreviewWindow{0, 0};
    }
    if (latest || (loaded->counts && generation == countGeneration_)) readError_ = loaded->error;
    Q_EMIT changed();
}

}  // namespace ZurevEdaveMac

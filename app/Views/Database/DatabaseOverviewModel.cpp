#include "app/Views/Database/DatabaseOverviewModel.h"

#include <sqlcipher/sqlite3.h>

#include <algorithm>

#include "app/Capture/ActivityClassifier.h"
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

std::optional<std::int64_t> DatabaseReadOnly::readInteger(sqlite3 *db, const std::string &sql) {
    if (db == nullptr) return std::nullopt;
    sqlite3_stmt *statement = nullptr;
    std::optional<std::int64_t> value;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK && statement != nullptr &&
        sqlite3_stmt_readonly(statement) != 0 && sqlite3_step(statement) == SQLITE_ROW)
        value = sqlite3_column_int64(statement, 0);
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

DatabaseOverviewModel::DatabaseOverviewModel(Stores stores, Date selectedDate, QObject *parent)
    : QObject(parent), stores_(std::move(stores)), selectedDate_(selectedDate) {}

Date DatabaseOverviewModel::now() const {
    return stores_.clock ? stores_.clock() : Date::now();
}

void DatabaseOverviewModel::appear() {
    reloadCounts();
    loadPreview();
    Q_EMIT changed();
}

void DatabaseOverviewModel::refresh() {
    window_.pageIndex = 0;
    reloadCounts();
    loadPreview();
    Q_EMIT changed();
}

void DatabaseOverviewModel::setSelectedDate(Date date) {
    selectedDate_ = date;
    window_.pageIndex = 0;
    loadPreview();
    Q_EMIT changed();
}

void DatabaseOverviewModel::selectTable(V2Table table) {
    selectedTable_ = table;
    window_.pageIndex = 0;
    loadPreview();
    Q_EMIT changed();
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
    loadPreview();
    Q_EMIT changed();
}

void DatabaseOverviewModel::showOlder() {
    if (!canShowOlder()) return;
    ++window_.pageIndex;
    loadPreview();
    Q_EMIT changed();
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
    return "当日记录 · " + std::to_string(static_cast<long long>(window_.totalCount)) + " 条";
}

void DatabaseOverviewModel::reloadCounts() {
    ++countLoads_;
    sqlite3 *db = stores_.store != nullptr ? stores_.store->db() : nullptr;
    std::vector<DatabaseTableCount> rows;
    for (V2Table table : allV2Tables)
        rows.push_back({table, DatabaseReadOnly::readInteger(db, DatabaseReadOnly::countStatement(table))});
    rows_ = std::move(rows);
    lastLoadedAt_ = now();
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

}  // namespace

void DatabaseOverviewModel::loadPreview() {
    ++previewLoads_;
    previewRows_.clear();
    const Calendar calendar = Calendar::current();
    const Date start = calendar.startOfDay(selectedDate_);
    const std::optional<Date> next = calendar.dateByAdding(ZurevEdavePlatform::CalendarComponent::day, 1, start);
    const Date end = next ? next->addingSeconds(-0.001) : selectedDate_;
    V2Store *store = stores_.store;
    const auto window = [this](std::size_t size) {
        const auto n = static_cast<std::int64_t>(size);
        const std::int64_t last = n > 0 ? (n - 1) / pageSize : 0;
        window_ = {std::min(window_.pageIndex, last), n};
        return window_.pageIndex;
    };
    switch (selectedTable_) {
    case V2Table::rawEvents: {
        const std::vector<RawEvent> events = store != nullptr ? store->rawEvents(start, end) : std::vector<RawEvent>{};
        for (const RawEvent *event : pageOf(events, window(events.size()))) {
            const std::string kindLabel = DatabaseLabels::kind(event->kind);
            const RawEventPayload &payload = event->payload;
            previewRows_.push_back({event->id.uuidString(), clock(event->timestamp), payload.appName.value_or(kindLabel),
                                    payload.windowTitle ? *payload.windowTitle : payload.text.value_or(kindLabel),
                                    DatabaseLabels::source(event->source)});
        }
        break;
    }
    case V2Table::activities: {
        const std::vector<Activity> activities =
            store != nullptr ? store->activities(start, end) : std::vector<Activity>{};
        for (const Activity *activity : pageOf(activities, window(activities.size()))) {
            const double length = std::max(0.0, activity->endTime.secondsSince(activity->startTime));
            previewRows_.push_back({activity->id.uuidString(), clock(activity->startTime),
                                    activity->primaryApp.value_or(activity->groupKey),
                                    std::string(toString(activity->category)) + " · " + ActivityFormatter::time(length),
                                    "activity"});
        }
        break;
    }
    case V2Table::episodes: {
        const std::vector<Episode> episodes = store != nullptr ? store->episodes(start, end) : std::vector<Episode>{};
        for (const Episode *episode : pageOf(episodes, window(episodes.size())))
            previewRows_.push_back({episode->id.uuidString(), clock(episode->startTime), episode->title,
                                    (episode->summary.empty() ? std::string("无摘要") : episode->summary) + " · " +
                                        std::to_string(episode->evidenceIDs.size()) + " 条原始依据",
                                    "episode"});
        break;
    }
    case V2Table::analysisRuns: {
        // Only the day's runs are read, not the store's whole history.
        const std::vector<AnalysisRun> runs =
            store != nullptr ? store->analysisRuns(start, end) : std::vector<AnalysisRun>{};
        for (const AnalysisRun *run : pageOf(runs, window(runs.size())))
            previewRows_.push_back({run->id.uuidString(), clock(run->createdAt), DatabaseLabels::task(run->task),
                                    run->outputText.empty() ? std::string("尚无输出") : run->outputText,
                                    run->model.empty() ? std::string("本机") : run->model});
        break;
    }
    default:
        window_ = {0, 0};
        break;
    }
}

}  // namespace ZurevEdaveMac

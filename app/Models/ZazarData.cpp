#include "app/Models/ZazarData.h"

#include <cmath>
#include <limits>
#include <mutex>
#include <string_view>

#include "app/Models/RecordJson.h"
#include "app/Models/RecordSupport.h"
#include "platform/Calendar.h"
#include "platform/Hashing.h"
#include "platform/Text.h"

namespace ZurevEdaveMac {

namespace {

using ZurevEdavePlatform::Json;
using ZurevEdavePlatform::putOptional;
namespace JsonRead = ZurevEdavePlatform::JsonRead;
namespace Text = ZurevEdavePlatform::Text;
using namespace RecordSupport;

constexpr std::int64_t int64Max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t int64Min = std::numeric_limits<std::int64_t>::min();

// An optional "+" or "-", then one or more ASCII digits and nothing else,
// within the signed 64-bit range.
std::optional<std::int64_t> readDecimalInteger(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    // Accumulate toward the sign so that the minimum value fits.
    std::int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        std::int64_t digit = c - '0';
        if (__builtin_mul_overflow(value, std::int64_t{10}, &value)) return std::nullopt;
        if (negative ? __builtin_sub_overflow(value, digit, &value) : __builtin_add_overflow(value, digit, &value)) {
            return std::nullopt;
        }
    }
    return value;
}

template <class T>
std::optional<std::vector<T>> optionalRecords(const Json &json, std::string_view key) {
    return JsonRead::optionalWith(json, key,
                                  [](const Json &value) { return JsonRead::arrayOf<T>(value, &T::fromJson); });
}

template <class T>
void putRecords(Json &json, const char *key, const std::optional<std::vector<T>> &records) {
    if (!records) return;
    Json array = Json::array();
    for (const T &record : *records) array.push_back(toJson(record));
    json[key] = std::move(array);
}

template <class T>
bool equalRecords(const std::optional<std::vector<T>> &a, const std::optional<std::vector<T>> &b) {
    return a.has_value() == b.has_value() && (!a || *a == *b);
}

template <class T>
void hashRecords(std::size_t &seed, const std::optional<std::vector<T>> &records) {
    ZurevEdavePlatform::hashCombine(seed, records.has_value());
    if (!records) return;
    ZurevEdavePlatform::hashCombine(seed, records->size());
    for (const T &record : *records) ZurevEdavePlatform::hashCombine(seed, hashValue(record));
}

template <class T>
void hashOptionalRecord(std::size_t &seed, const std::optional<T> &record) {
    ZurevEdavePlatform::hashCombine(seed, record.has_value());
    if (record) ZurevEdavePlatform::hashCombine(seed, hashValue(*record));
}

std::mutex formatterMutex;
std::optional<DayKeyFormatter> sharedFormatter;

}  // namespace

// MARK: Member records

DayMetrics DayMetrics::fromJson(const Json &json) {
    JsonRead::object(json, "metrics");
    DayMetrics metrics;
    metrics.mood = JsonRead::optional<double>(json, "mood");
    metrics.energy = JsonRead::optional<double>(json, "energy");
    metrics.focus = JsonRead::optional<double>(json, "focus");
    metrics.output = JsonRead::optional<double>(json, "output");
    metrics.overall = JsonRead::optional<double>(json, "overall");
    return metrics;
}

Json toJson(const DayMetrics &metrics) {
    Json json = Json::object();
    putOptional(json, "mood", metrics.mood);
    putOptional(json, "energy", metrics.energy);
    putOptional(json, "focus", metrics.focus);
    putOptional(json, "output", metrics.output);
    putOptional(json, "overall", metrics.overall);
    return json;
}

Stage Stage::fromJson(const Json &json) {
    JsonRead::object(json, "stage");
    return Stage{JsonRead::required<std::string>(json, "label"), JsonRead::required<std::string>(json, "color")};
}

Json toJson(const Stage &stage) {
    return Json{{"label", stage.label}, {"color", stage.color}};
}

bool operator==(const Stage &a, const Stage &b) {
    return Text::equal(a.label, b.label) && Text::equal(a.color, b.color);
}

ScreenAppUsage ScreenAppUsage::fromJson(const Json &json) {
    JsonRead::object(json, "screen app");
    ScreenAppUsage usage;
    usage.app = JsonRead::required<std::string>(json, "app");
    usage.time = JsonRead::optional<std::string>(json, "time");
    usage.minutes = JsonRead::optional<std::int64_t>(json, "min");
    return usage;
}

Json toJson(const ScreenAppUsage &usage) {
    Json json = Json::object();
    json["app"] = usage.app;
    putOptional(json, "time", usage.time);
    putOptional(json, "min", usage.minutes);
    return json;
}

bool operator==(const ScreenAppUsage &a, const ScreenAppUsage &b) {
    return Text::equal(a.app, b.app) && Text::equalOptional(a.time, b.time) && a.minutes == b.minutes;
}

std::optional<std::int64_t> BrowseSiteUsage::visits() const {
    if (views) return views;
    if (count) return readDecimalInteger(*count);
    return std::nullopt;
}

BrowseSiteUsage BrowseSiteUsage::fromJson(const Json &json) {
    JsonRead::object(json, "browse site");
    BrowseSiteUsage usage;
    usage.site = JsonRead::required<std::string>(json, "site");
    usage.count = JsonRead::optional<std::string>(json, "count");
    usage.views = JsonRead::optional<std::int64_t>(json, "n");
    return usage;
}

Json toJson(const BrowseSiteUsage &usage) {
    Json json = Json::object();
    json["site"] = usage.site;
    putOptional(json, "count", usage.count);
    putOptional(json, "n", usage.views);
    return json;
}

bool operator==(const BrowseSiteUsage &a, const BrowseSiteUsage &b) {
    return Text::equal(a.site, b.site) && Text::equalOptional(a.count, b.count) && a.views == b.views;
}

DidItem DidItem::fromJson(const Json &json) {
    JsonRead::object(json, "did item");
    DidItem item;
    item.subtitle = JsonRead::optional<std::string>(json, "sub");
    item.items = JsonRead::optionalWith(json, "items", RecordJson::texts);
    item.category = JsonRead::optional<std::string>(json, "cat");
    return item;
}

Json toJson(const DidItem &item) {
    Json json = Json::object();
    putOptional(json, "sub", item.subtitle);
    if (item.items) json["items"] = *item.items;
    putOptional(json, "cat", item.category);
    return json;
}

bool operator==(const DidItem &a, const DidItem &b) {
    return Text::equalOptional(a.subtitle, b.subtitle) && equalOptionalTexts(a.items, b.items) &&
           Text::equalOptional(a.category, b.category);
}

IOSHealthSummary IOSHealthSummary::fromJson(const Json &json) {
    JsonRead::object(json, "health summary");
    IOSHealthSummary summary;
    summary.steps = JsonRead::optional<std::int64_t>(json, "steps");
    summary.distanceKM = JsonRead::optional<double>(json, "distance_km");
    summary.activeEnergyKcal = JsonRead::optional<double>(json, "active_energy_kcal");
    summary.sleepHours = JsonRead::optional<double>(json, "sleep_hours");
    summary.sleepMinutes = JsonRead::optional<std::int64_t>(json, "sleep_minutes");
    summary.bedAt = JsonRead::optional<std::string>(json, "bed_time");
    summary.wakeAt = JsonRead::optional<std::string>(json, "wake_time");
    summary.updatedAt = JsonRead::optional<std::string>(json, "updated_at");
    return summary;
}

Json toJson(const IOSHealthSummary &summary) {
    Json json = Json::object();
    putOptional(json, "steps", summary.steps);
    putOptional(json, "sleep_hours", summary.sleepHours);
    putOptional(json, "sleep_minutes", summary.sleepMinutes);
    putOptional(json, "bed_time", summary.bedAt);
    putOptional(json, "wake_time", summary.wakeAt);
    putOptional(json, "distance_km", summary.distanceKM);
    putOptional(json, "active_energy_kcal", summary.activeEnergyKcal);
    putOptional(json, "updated_at", summary.updatedAt);
    return json;
}

bool operator==(const IOSHealthSummary &a, const IOSHealthSummary &b) {
    return a.steps == b.steps && a.distanceKM == b.distanceKM && a.activeEnergyKcal == b.activeEnergyKcal &&
           a.sleepHours == b.sleepHours && a.sleepMinutes == b.sleepMinutes && Text::equalOptional(a.bedAt, b.bedAt) &&
           Text::equalOptional(a.wakeAt, b.wakeAt) && Text::equalOptional(a.updatedAt, b.updatedAt);
}

// MARK: Day

std::optional<std::int64_t> ZazarEntry::screenMinutes() const {
    if (screenHours && *screenHours > 0) {
        double minutes = std::round(*screenHours * 60.0);
        // 2^63 and above (infinity included) do not fit: saturate.
        if (minutes >= 9223372036854775808.0) return int64Max;
        return static_cast<std::int64_t>(minutes);
    }
    if (!screenApps) return std::nullopt;
    std::int64_t total = 0;
    for (const ScreenAppUsage &app : *screenApps) {
        std::int64_t minutes = app.minutes.value_or(0);
        if (__builtin_add_overflow(total, minutes, &total)) total = minutes > 0 ? int64Max : int64Min;
    }
    return total;
}

bool ZazarEntry::hasProjectSignals() const {
    return screenMinutes().has_value() || health.has_value();
}

std::string ZazarEntry::shortDate() const {
    std::vector<std::string_view> pieces;
    std::string_view rest = date;
    while (!rest.empty()) {
        std::size_t dash = rest.find('-');
        std::string_view piece = rest.substr(0, dash);
        if (!piece.empty()) pieces.push_back(piece);
        if (dash == std::string_view::npos) break;
        rest.remove_prefix(dash + 1);
    }
    if (pieces.size() != 3) return date;
    std::int64_t month = readDecimalInteger(pieces[1]).value_or(1);
    std::int64_t day = readDecimalInteger(pieces[2]).value_or(1);
    return std::to_string(month) + "月" + std::to_string(day) + "日";
}

DayKeyFormatter ZazarEntry::dateFormatter() {
    std::lock_guard lock(formatterMutex);
    if (!sharedFormatter) sharedFormatter.emplace(ZurevEdavePlatform::Calendar::current().timeZoneIdentifier());
    return *sharedFormatter;
}

void ZazarEntry::resetDateFormatterForTesting() {
    std::lock_guard lock(formatterMutex);
    sharedFormatter.reset();
}

ZazarEntry ZazarEntry::fromJson(const Json &json) {
    JsonRead::object(json, "entry");
    ZazarEntry entry;
    entry.pageID = JsonRead::required<std::string>(json, "page_id");
    entry.date = JsonRead::required<std::string>(json, "date");
    entry.score = JsonRead::optional<double>(json, "score");
    entry.daily = JsonRead::optional<std::string>(json, "daily");
    entry.overview = JsonRead::optional<std::string>(json, "overview");
    entry.thoughts = JsonRead::optionalWith(json, "thoughts", RecordJson::texts);
    entry.memos = JsonRead::optionalWith(json, "memos", RecordJson::texts);
    entry.tags = JsonRead::optionalWith(json, "tags", RecordJson::texts);
    entry.category = JsonRead::optional<std::string>(json, "category");
    entry.metrics = JsonRead::optionalWith(json, "metrics", &DayMetrics::fromJson);
    entry.stage = JsonRead::optionalWith(json, "stage", &Stage::fromJson);
    entry.screenHours = JsonRead::optional<double>(json, "screen_h");
    entry.views = JsonRead::optional<std::int64_t>(json, "views");
    entry.screenApps = optionalRecords<ScreenAppUsage>(json, "screen_apps");
    entry.browseSites = optionalRecords<BrowseSiteUsage>(json, "browse_sites");
    entry.screenNote = JsonRead::optional<std::string>(json, "screen_note");
    entry.browseNote = JsonRead::optional<std::string>(json, "browse_note");
    entry.didItems = optionalRecords<DidItem>(json, "did");
    entry.health = JsonRead::optionalWith(json, "ios_health", &IOSHealthSummary::fromJson);
    return entry;
}

Json toJson(const ZazarEntry &entry) {
    Json json = Json::object();
    json["page_id"] = entry.pageID;
    json["date"] = entry.date;
    putOptional(json, "score", entry.score);
    putOptional(json, "daily", entry.daily);
    putOptional(json, "overview", entry.overview);
    putOptional(json, "thoughts", entry.thoughts);
    putOptional(json, "memos", entry.memos);
    putOptional(json, "tags", entry.tags);
    putOptional(json, "category", entry.category);
    if (entry.metrics) json["metrics"] = toJson(*entry.metrics);
    if (entry.stage) json["stage"] = toJson(*entry.stage);
    putOptional(json, "screen_h", entry.screenHours);
    putOptional(json, "views", entry.views);
    putRecords(json, "screen_apps", entry.screenApps);
    putRecords(json, "browse_sites", entry.browseSites);
    putOptional(json, "screen_note", entry.screenNote);
    putOptional(json, "browse_note", entry.browseNote);
    putRecords(json, "did", entry.didItems);
    if (entry.health) json["ios_health"] = toJson(*entry.health);
    return json;
}

bool operator==(const ZazarEntry &a, const ZazarEntry &b) {
    return Text::equal(a.pageID, b.pageID) && Text::equal(a.date, b.date) && a.score == b.score &&
           Text::equalOptional(a.daily, b.daily) && Text::equalOptional(a.overview, b.overview) &&
           equalOptionalTexts(a.thoughts, b.thoughts) && equalOptionalTexts(a.memos, b.memos) &&
           equalOptionalTexts(a.tags, b.tags) && Text::equalOptional(a.category, b.category) &&
           a.metrics == b.metrics && a.stage == b.stage && a.screenHours == b.screenHours && a.views == b.views &&
           equalRecords(a.screenApps, b.screenApps) && equalRecords(a.browseSites, b.browseSites) &&
           Text::equalOptional(a.screenNote, b.screenNote) && Text::equalOptional(a.browseNote, b.browseNote) &&
           equalRecords(a.didItems, b.didItems) && a.health == b.health;
}

// MARK: Document

ZazarData ZazarData::fromJson(const Json &json) {
    JsonRead::object(json, "snapshot");
    ZazarData data;
    data.generated = JsonRead::required<std::string>(json, "generated");
    data.today = JsonRead::required<std::string>(json, "today");
    data.poem = JsonRead::required<std::string>(json, "poem");
    data.entries = JsonRead::requiredWith(
        json, "entries", [](const Json &value) { return JsonRead::arrayOf<ZazarEntry>(value, &ZazarEntry::fromJson); });
    return data;
}

Json toJson(const ZazarData &data) {
    Json entries = Json::array();
    for (const ZazarEntry &entry : data.entries) entries.push_back(toJson(entry));
    Json json = Json::object();
    json["generated"] = data.generated;
    json["today"] = data.today;
    json["poem"] = data.poem;
    json["entries"] = std::move(entries);
    return json;
}

// MARK: Hashing

std::size_t hashValue(const DayMetrics &metrics) {
    std::size_t seed = 0;
    ZurevEdavePlatform::hashCombineOptional(seed, metrics.mood);
    ZurevEdavePlatform::hashCombineOptional(seed, metrics.energy);
    ZurevEdavePlatform::hashCombineOptional(seed, metrics.focus);
    ZurevEdavePlatform::hashCombineOptional(seed, metrics.output);
    ZurevEdavePlatform::hashCombineOptional(seed, metrics.overall);
    return seed;
}

std::size_t hashValue(const Stage &stage) {
    std::size_t seed = 0;
    hashText(seed, stage.label);
    hashText(seed, stage.color);
    return seed;
}

std::size_t hashValue(const ScreenAppUsage &usage) {
    std::size_t seed = 0;
    hashText(seed, usage.app);
    hashOptionalText(seed, usage.time);
    ZurevEdavePlatform::hashCombineOptional(seed, usage.minutes);
    return seed;
}

std::size_t hashValue(const BrowseSiteUsage &usage) {
    std::size_t seed = 0;
    hashText(seed, usage.site);
    hashOptionalText(seed, usage.count);
    ZurevEdavePlatform::hashCombineOptional(seed, usage.views);
    return seed;
}

std::size_t hashValue(const DidItem &item) {
    std::size_t seed = 0;
    hashOptionalText(seed, item.subtitle);
    hashOptionalTexts(seed, item.items);
    hashOptionalText(seed, item.category);
    return seed;
}

std::size_t hashValue(const IOSHealthSummary &summary) {
    std::size_t seed = 0;
    ZurevEdavePlatform::hashCombineOptional(seed, summary.steps);
    ZurevEdavePlatform::hashCombineOptional(seed, summary.distanceKM);
    ZurevEdavePlatform::hashCombineOptional(seed, summary.activeEnergyKcal);
    ZurevEdavePlatform::hashCombineOptional(seed, summary.sleepHours);
    ZurevEdavePlatform::hashCombineOptional(seed, summary.sleepMinutes);
    hashOptionalText(seed, summary.bedAt);
    hashOptionalText(seed, summary.wakeAt);
    hashOptionalText(seed, summary.updatedAt);
    return seed;
}

std::size_t hashValue(const ZazarEntry &entry) {
    std::size_t seed = 0;
    hashText(seed, entry.pageID);
    hashText(seed, entry.date);
    ZurevEdavePlatform::hashCombineOptional(seed, entry.score);
    hashOptionalText(seed, entry.daily);
    hashOptionalText(seed, entry.overview);
    hashOptionalTexts(seed, entry.thoughts);
    hashOptionalTexts(seed, entry.memos);
    hashOptionalTexts(seed, entry.tags);
    hashOptionalText(seed, entry.category);
    hashOptionalRecord(seed, entry.metrics);
    hashOptionalRecord(seed, entry.stage);
    ZurevEdavePlatform::hashCombineOptional(seed, entry.screenHours);
    ZurevEdavePlatform::hashCombineOptional(seed, entry.views);
    hashRecords(seed, entry.screenApps);
    hashRecords(seed, entry.browseSites);
    hashOptionalText(seed, entry.screenNote);
    hashOptionalText(seed, entry.browseNote);
    hashRecords(seed, entry.didItems);
    hashOptionalRecord(seed, entry.health);
    return seed;
}

}  // namespace ZurevEdaveMac

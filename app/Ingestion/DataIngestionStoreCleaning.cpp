// The phone export: where it is by default, its file metadata, and the
// cleaning of its parsed top-level object into phone data. The cleaning never
// fails: whatever it cannot use it leaves out.

#include <sys/stat.h>

#include <cctype>
#include <cmath>
#include <algorithm>
#include <array>
#include <limits>

#include "app/Ingestion/DataIngestionStore.h"
#include "app/Models/ZazarData.h"
#include "platform/Bookmark.h"
#include "platform/Crypto.h"
#include "platform/DateFormat.h"
#include "platform/Text.h"

namespace ZurevEdaveMac {

namespace fs = std::filesystem;
using ZurevEdavePlatform::Calendar;
using ZurevEdavePlatform::CalendarComponent;
using ZurevEdavePlatform::Date;
using ZurevEdavePlatform::Json;

namespace {

constexpr std::string_view phoneSourceText = "iOS 快记";

const Json *memberOf(const Json &object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return nullptr;
    return &*it;
}

// A finite JSON number; true and false read as 1 and 0.
std::optional<double> number(const Json *value) {
    if (value == nullptr) return std::nullopt;
    if (value->is_boolean()) return value->get<bool>() ? 1.0 : 0.0;
    if (!value->is_number()) return std::nullopt;
    const double number = value->get<double>();
    if (!std::isfinite(number)) return std::nullopt;
    return number;
}

// Exactly ten characters that read as a day key.
std::optional<std::string> dayKeyOf(const Json *value) {
    if (value == nullptr || !value->is_string()) return std::nullopt;
    const std::string &text = value->get_ref<const std::string &>();
    if (ZurevEdavePlatform::Text::characterCount(text) != 10) return std::nullopt;
    if (!ZazarEntry::dateFormatter().date(text)) return std::nullopt;
    return text;
}

double roundedTo(double value, double scale) {
    return std::round(value * scale) / scale;
}

int digits(std::string_view text, std::size_t at, std::size_t count, bool &ok) {
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (i >= text.size() || !std::isdigit(static_cast<unsigned char>(text[i]))) {
            ok = false;
            return 0;
        }
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

std::int64_t daysFromCivil(std::int64_t year, unsigned month, unsigned day) {
    year -= month <= 2;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const auto yearOfEra = static_cast<unsigned>(year - era * 400);
    const unsigned dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + static_cast<std::int64_t>(dayOfEra) - 719468;
}

bool isLeap(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// "yyyy-MM-ddTHH:mm:ss", an optional fraction when allowed (required when
// `fraction` is true), then "Z" or "±HH:mm".
std::optional<Date> internetDateTime(std::string_view text, bool fraction) {
    bool ok = true;
    const int year = digits(text, 0, 4, ok);
    const int month = digits(text, 5, 2, ok);
    const int day = digits(text, 8, 2, ok);
    const int hour = digits(text, 11, 2, ok);
    const int minute = digits(text, 14, 2, ok);
    const int second = digits(text, 17, 2, ok);
    if (!ok || text.size() < 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
        text[16] != ':')
        return std::nullopt;
    static constexpr int monthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12 || day < 1 || hour > 23 || minute > 59 || second > 59) return std::nullopt;
    if (day > monthDays[month - 1] + (month == 2 && isLeap(year) ? 1 : 0)) return std::nullopt;

    std::size_t at = 19;
    double seconds = second;
    if (fraction) {
        if (at >= text.size() || text[at] != '.') return std::nullopt;
        std::size_t end = at + 1;
        while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
        if (end == at + 1) return std::nullopt;
        seconds += std::stod(std::string("0") + std::string(text.substr(at, end - at)));
        at = end;
    }
    double offset = 0;
    if (at < text.size() && text[at] == 'Z') {
        ++at;
    } else if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        const int offsetHours = digits(text, at + 1, 2, ok);
        const int offsetMinutes = digits(text, at + 4, 2, ok);
        if (!ok || at + 3 >= text.size() || text[at + 3] != ':' || offsetHours > 23 || offsetMinutes > 59)
            return std::nullopt;
        offset = (offsetHours * 3600.0 + offsetMinutes * 60.0) * (text[at] == '-' ? -1 : 1);
        at += 6;
    } else {
        return std::nullopt;
    }
    if (at != text.size()) return std::nullopt;
    const double unix =
        static_cast<double>(daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day))) * 86400.0 +
        hour * 3600.0 + minute * 60.0 + seconds - offset;
    return Date::fromUnix(unix);
}

}  // namespace

std::optional<fs::path> DataIngestionStore::defaultSource() const {
    const std::optional<ZurevEdavePlatform::Bytes> bookmark = defaults().bytesValue(std::string(syncFolderBookmarkKey));
    if (!bookmark) return std::nullopt;
    try {
        return ZurevEdavePlatform::Bookmark::resolve(*bookmark).path / exportFileName;
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

void DataIngestionStore::refreshSourceMetadata() {
    if (!sourceURL_) return;
    struct stat info {};
    if (::stat(sourceURL_->c_str(), &info) != 0) return;
    lastSourceModifiedAt_ =
        Date::fromUnix(static_cast<double>(info.st_mtim.tv_sec) + static_cast<double>(info.st_mtim.tv_nsec) / 1e9);
    Q_EMIT changed();
}

namespace {

constexpr std::string_view moodScoresKey = "moodScores";
constexpr std::string_view sleepNightsKey = "sleepNights";
constexpr std::string_view exerciseDaysKey = "exerciseDays";
constexpr std::string_view quickNotesKey = "quickNotes";
constexpr std::array<std::string_view, 4> listedKeys{moodScoresKey, sleepNightsKey, exerciseDaysKey, quickNotesKey};

std::optional<IngestedSleepNight> cleanedNight(const Json &night) {
    const std::optional<std::string> date = dayKeyOf(memberOf(night, "date"));
    if (!date) return std::nullopt;
    const std::optional<double> total = number(memberOf(night, "totalHours"));
    if (!total || *total <= 0 || *total > 24) return std::nullopt;
    auto minutes = [&](std::string_view key) { return std::max(0.0, number(memberOf(night, key)).value_or(0)); };
    const double deep = minutes("deepMinutes");
    const double rem = minutes("remMinutes");
    const double awake = minutes("awakeMinutes");
    if (deep + rem + awake > *total * 60 * 1.1) return std::nullopt;
    return IngestedSleepNight{*date, roundedTo(*total, 100), deep, rem, awake};
}

std::optional<IngestedExerciseDay> cleanedExerciseDay(const Json &day) {
    const std::optional<std::string> date = dayKeyOf(memberOf(day, "date"));
    if (!date) return std::nullopt;
    const double rawSteps = std::trunc(number(memberOf(day, "steps")).value_or(0));
    // A count beyond the 64-bit range cannot be stored.
    if (rawSteps >= 9223372036854775808.0 || rawSteps < -9223372036854775808.0) return std::nullopt;
    const auto steps = static_cast<std::int64_t>(rawSteps);
    const double distance = number(memberOf(day, "distanceKilometers")).value_or(0);
    const double energy = number(memberOf(day, "activeEnergyKilocalories")).value_or(0);
    if (steps < 0 || distance < 0 || energy < 0) return std::nullopt;
    if (steps == 0 && distance <= 0 && energy <= 0) return std::nullopt;
    return IngestedExerciseDay{*date, steps, roundedTo(distance, 100), roundedTo(energy, 10)};
}

// Collects the phone data member by member, whether the members come from a
// parsed tree or straight from the text: a repeated member starts again, and
// a list counts only while every element is an object.
class PhoneDataCollector {
public:
    explicit PhoneDataCollector(Date syncedAt) {
        data.version = 2;
        data.syncedAt = syncedAt;
    }

    void begin(std::string_view key, Json::value_t kind) {
        if (key == moodScoresKey) {
            data.moodScores.clear();
        } else if (key == sleepNightsKey) {
            data.sleepNights.clear();
            nightsListed_ = kind == Json::value_t::array;
        } else if (key == exerciseDaysKey) {
            data.exerciseDays.clear();
            daysListed_ = kind == Json::value_t::array;
        } else if (key == quickNotesKey) {
            data.quickNotes.clear();
            notesListed_ = kind == Json::value_t::array;
        }
    }

    void element(std::string_view key, std::string_view name, const Json &value) {
        if (key == moodScoresKey) {
            const Json day(std::string{name});
            if (!dayKeyOf(&day)) return;
            const std::optional<double> score = number(&value);
            // The last score of a day counts, even when it is not usable.
            if (!score || *score < 0 || *score > 100)
                data.moodScores.erase(std::string(name));
            else
                data.moodScores[std::string(name)] = static_cast<std::int64_t>(std::round(*score));
        } else if (key == sleepNightsKey) {
            if (listed(nightsListed_, data.sleepNights, value))
                if (auto night = cleanedNight(value)) data.sleepNights.push_back(std::move(*night));
        } else if (key == exerciseDaysKey) {
            if (listed(daysListed_, data.exerciseDays, value))
                if (auto day = cleanedExerciseDay(value)) data.exerciseDays.push_back(std::move(*day));
        } else if (key == quickNotesKey) {
            if (listed(notesListed_, data.quickNotes, value))
                if (auto note = cleanedNote(value)) data.quickNotes.push_back(std::move(*note));
        }
    }

    void member(std::string_view key, const Json &value) {
        if (key != "updatedAt") return;
        if (value.is_string())
            data.sourceUpdatedAt = value.get<std::string>();
        else
            data.sourceUpdatedAt.reset();
    }

    IngestedUserData data;

private:
    template <class Item>
    static bool listed(bool &isListed, std::vector<Item> &items, const Json &value) {
        if (!isListed) return false;
        if (value.is_object()) return true;
        isListed = false;
        items.clear();
        return false;
    }

    static std::optional<IngestedQuickNote> cleanedNote(const Json &note) {
        const std::optional<std::string> date = dayKeyOf(memberOf(note, "date"));
        if (!date) return std::nullopt;
        const Json *textValue = memberOf(note, "text");
        std::string text = ZurevEdavePlatform::Text::trimmed(
            textValue != nullptr && textValue->is_string() ? textValue->get_ref<const std::string &>() : "");
        if (text.empty()) return std::nullopt;
        const Json *idValue = memberOf(note, "id");
        std::string id = idValue != nullptr && idValue->is_string() ? idValue->get<std::string>()
                                                                    : DataIngestionStore::stableNoteID(*date, text);
        return IngestedQuickNote{std::move(id), *date, std::move(text),
                                 DataIngestionStore::parseDate(memberOf(note, "createdAt")),
                                 std::string(phoneSourceText)};
    }

    bool nightsListed_ = false;
    bool daysListed_ = false;
    bool notesListed_ = false;
};

}  // namespace

IngestedUserData DataIngestionStore::cleanIOSPayload(const Json &payload, Date syncedAt) {
    PhoneDataCollector collector(syncedAt);
    if (!payload.is_object()) return std::move(collector.data);
    for (const auto &[key, value] : payload.items()) {
        if (std::find(listedKeys.begin(), listedKeys.end(), key) == listedKeys.end()) {
            collector.member(key, value);
            continue;
        }
        collector.begin(key, value.type());
        if (value.is_array())
            for (const Json &element : value) collector.element(key, {}, element);
        else if (value.is_object())
            for (const auto &[name, element] : value.items()) collector.element(key, name, element);
    }
    return std::move(collector.data);
}

IngestedUserData DataIngestionStore::cleanIOSExport(std::string_view text, Date syncedAt, bool &isObject) {
    PhoneDataCollector collector(syncedAt);
    ZurevEdavePlatform::JsonObjectStream stream;
    stream.streamed = listedKeys;
    stream.begin = [&](std::string_view key, Json::value_t kind) { collector.begin(key, kind); };
    stream.element = [&](std::string_view key, std::string_view name, Json &value) {
        collector.element(key, name, value);
    };
    stream.member = [&](std::string_view key, Json &value) { collector.member(key, value); };
    isObject = ZurevEdavePlatform::parseJsonObjectStreaming(text, stream);
    if (!isObject) return PhoneDataCollector(syncedAt).data;
    return std::move(collector.data);
}

std::optional<Date> DataIngestionStore::parseDate(const Json *value) {
    if (value == nullptr || !value->is_string()) return std::nullopt;
    const std::string &text = value->get_ref<const std::string &>();
    if (text.empty()) return std::nullopt;
    if (auto date = internetDateTime(text, true)) return date;
    if (auto date = internetDateTime(text, false)) return date;
    const Calendar calendar = Calendar::current();
    if (auto date = ZurevEdavePlatform::DateFormat::parse(text, "yyyy-MM-dd HH:mm:ss", "en_US_POSIX",
                                                          calendar.timeZoneIdentifier()))
        return date;
    if (auto start = ZazarEntry::dateFormatter().date(text))
        return calendar.dateByAdding(CalendarComponent::hour, 12, *start);
    return std::nullopt;
}

std::optional<Date> DataIngestionStore::parseISODate(std::string_view text) {
    return internetDateTime(text, false);
}

std::string DataIngestionStore::stableNoteID(const std::string &date, const std::string &text) {
    return date + "-" + ZurevEdavePlatform::Crypto::sha256Hex(date + "|" + text).substr(0, 16);
}

std::string DataIngestionStore::localDayKey(Date moment, const std::optional<std::string> &timezoneIdentifier) {
    if (timezoneIdentifier && Calendar::isKnownTimeZone(*timezoneIdentifier))
        return Calendar::withTimeZone(*timezoneIdentifier).dayKey(moment);
    return Calendar::current().dayKey(moment);
}

}  // namespace ZurevEdaveMac

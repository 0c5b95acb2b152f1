#include "app/Models/UserStateText.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

namespace ZurevEdaveMac {

namespace {

using ZurevEdavePlatform::Date;
using ZurevEdavePlatform::Json;

constexpr JsonDateCoding documentDates = JsonDateCoding::iso8601;

// Byte-for-byte sameness: the records' own operator== compares texts by their
// normalized forms, which would keep the text of an edit that only changed a
// text's form. Every field takes part; the size checks stop a new field from
// being left out silently.
bool same(const std::string &a, const std::string &b) {
    return a == b;
}
bool same(std::int64_t a, std::int64_t b) {
    return a == b;
}
bool same(Date a, Date b) {
    return a == b;
}
bool same(const std::vector<std::string> &a, const std::vector<std::string> &b) {
    return a == b;
}
template <class T>
bool same(const std::optional<T> &a, const std::optional<T> &b) {
    return a.has_value() == b.has_value() && (!a || same(*a, *b));
}

bool same(const EntryOverride &a, const EntryOverride &b) {
    static_assert(sizeof(EntryOverride) == 168, "a new field of EntryOverride must be compared here");
    return same(a.overview, b.overview) && a.mood == b.mood && a.energy == b.energy && a.focus == b.focus &&
           a.output == b.output && same(a.category, b.category) && same(a.tags, b.tags) &&
           same(a.updatedAt, b.updatedAt) && a.preservesMetrics == b.preservesMetrics &&
           same(a.writtenMood, b.writtenMood);
}

bool same(const QuickCapture &a, const QuickCapture &b) {
    static_assert(sizeof(QuickCapture) == 136, "a new field of QuickCapture must be compared here");
    return a.id == b.id && same(a.text, b.text) && same(a.createdAt, b.createdAt) && same(a.source, b.source) &&
           a.isPinned == b.isPinned && same(a.tag, b.tag);
}

bool same(const std::vector<QuickCapture> &a, const std::vector<QuickCapture> &b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!same(a[i], b[i])) return false;
    return true;
}

bool same(const MonthlyLetter &a, const MonthlyLetter &b) {
    static_assert(sizeof(MonthlyLetter) == 152, "a new field of MonthlyLetter must be compared here");
    return same(a.month, b.month) && same(a.title, b.title) && same(a.body, b.body) &&
           same(a.evidence, b.evidence) && same(a.createdAt, b.createdAt) && same(a.updatedAt, b.updatedAt) &&
           a.isFavorite == b.isFavorite;
}

bool same(const TimelineAnnotation &a, const TimelineAnnotation &b) {
    static_assert(sizeof(TimelineAnnotation) == 160, "a new field of TimelineAnnotation must be compared here");
    return same(a.title, b.title) && same(a.note, b.note) && same(a.placeName, b.placeName) &&
           same(a.activityLabel, b.activityLabel) && a.isFavorite == b.isFavorite && a.isReviewed == b.isReviewed &&
           same(a.reviewedAt, b.reviewedAt) && same(a.updatedAt, b.updatedAt);
}

bool same(const DailyGoal &a, const DailyGoal &b) {
    static_assert(sizeof(DailyGoal) == 48, "a new field of DailyGoal must be compared here");
    return same(a.title, b.title) && a.isCompleted == b.isCompleted && same(a.updatedAt, b.updatedAt);
}

bool same(const JournalDraftRecord &a, const JournalDraftRecord &b) {
    static_assert(sizeof(JournalDraftRecord) == 56, "a new field of JournalDraftRecord must be compared here");
    return same(a.text, b.text) && same(a.mood, b.mood) && same(a.updatedAt, b.updatedAt);
}

// Pretty text of a value written `levels` levels deep: every line after the
// first indented by two spaces a level. Strings never hold a raw line break.
std::string indented(const std::string &text, std::size_t levels) {
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    for (char c : text) {
        out.push_back(c);
        if (c == '\n') out.append(levels * 2, ' ');
    }
    return out;
}

// `"key" : value` on a line of its own at `levels` levels deep.
std::string memberText(const std::string &key, const Json &value, std::size_t levels) {
    std::string out = "\n";
    out.append(levels * 2, ' ');
    out += ZurevEdavePlatform::encodeJson(Json(key));
    out += " : ";
    out += indented(ZurevEdavePlatform::encodeJsonPretty(value), levels);
    return out;
}

// The text of a top-level map, taking each member's text from the cache
// while its record is the same and dropping the cache's gone keys.
template <class T, class Encode>
void appendSection(std::string &out, UserStateText::Section<T> &cache, const std::map<std::string, T> &records,
                   const Encode &encodeValue, std::size_t &encoded) {
    if (records.empty()) {
        cache.clear();
        out += "{}";
        return;
    }
    out.push_back('{');
    auto cached = cache.begin();
    bool first = true;
    for (const auto &[key, record] : records) {
        while (cached != cache.end() && cached->first < key) cached = cache.erase(cached);
        if (cached == cache.end() || cached->first != key) {
            cached = cache.emplace_hint(cached, key, std::pair{record, memberText(key, encodeValue(record), 2)});
            ++encoded;
        } else if (!same(cached->second.first, record)) {
            cached->second = {record, memberText(key, encodeValue(record), 2)};
            ++encoded;
        }
        if (!first) out.push_back(',');
        first = false;
        out += cached->second.second;
        ++cached;
    }
    cache.erase(cached, cache.end());
    out += "\n  }";
}

template <class T>
Json recordJson(const T &record) {
    return toJson(record, documentDates);
}

}  // namespace

std::string UserStateText::encode(const UserState &state) {
    // The small parts go through the document's own encoder, with the large
    // maps present but empty; their text is put in place below.
    UserState frame;
    frame.version = state.version;
    frame.dismissedDrafts = state.dismissedDrafts;
    frame.careAcknowledgments = state.careAcknowledgments;
    frame.autoDraftPaused = state.autoDraftPaused;
    frame.draftPausedUntil = state.draftPausedUntil;
    frame.savedQueries = state.savedQueries;
    frame.letterDraftUpdatedAt = state.letterDraftUpdatedAt;
    frame.letterDraftDeletedAt = state.letterDraftDeletedAt;
    const auto presentIf = [](const auto &part, auto &framePart) {
        if (part) framePart.emplace();
    };
    presentIf(state.quickCaptures, frame.quickCaptures);
    presentIf(state.monthlyLetters, frame.monthlyLetters);
    presentIf(state.timelineAnnotations, frame.timelineAnnotations);
    presentIf(state.dailyGoals, frame.dailyGoals);
    presentIf(state.journalDrafts, frame.journalDrafts);
    presentIf(state.letterDrafts, frame.letterDrafts);
    const Json document = toJson(frame);

    const std::map<std::string_view, std::function<void(std::string &)>> sections = {
        {"entries", [&](std::string &out) { appendSection(out, entries_, state.entries, recordJson<EntryOverride>, encoded_); }},
        {"quickCaptures",
         [&](std::string &out) {
             appendSection(out, quickCaptures_, *state.quickCaptures, [](const std::vector<QuickCapture> &list) {
                 Json json = Json::array();
                 for (const QuickCapture &capture : list) json.push_back(recordJson(capture));
                 return json;
             }, encoded_);
         }},
        {"monthlyLetters",
         [&](std::string &out) {
             appendSection(out, monthlyLetters_, *state.monthlyLetters, recordJson<MonthlyLetter>, encoded_);
         }},
        {"timelineAnnotations",
         [&](std::string &out) {
             appendSection(out, timelineAnnotations_, *state.timelineAnnotations, recordJson<TimelineAnnotation>, encoded_);
         }},
        {"dailyGoals",
         [&](std::string &out) { appendSection(out, dailyGoals_, *state.dailyGoals, recordJson<DailyGoal>, encoded_); }},
        {"journalDrafts",
         [&](std::string &out) {
             appendSection(out, journalDrafts_, *state.journalDrafts, recordJson<JournalDraftRecord>, encoded_);
         }},
        {"letterDrafts",
         [&](std::string &out) {
             appendSection(out, letterDrafts_, *state.letterDrafts, [](const std::string &text) { return Json(text); }, encoded_);
         }},
    };

    encoded_ = 0;
    std::string out;
    out.reserve(lastSize_ + lastSize_ / 16 + 256);
    out.push_back('{');
    bool first = true;
    for (const auto &[key, value] : document.get_ref<const Json::object_t &>()) {
        if (!first) out.push_back(',');
        first = false;
        out += "\n  ";
        out += ZurevEdavePlatform::encodeJson(Json(key));
        out += " : ";
        if (const auto section = sections.find(key); section != sections.end())
            section->second(out);
        else
            out += indented(ZurevEdavePlatform::encodeJsonPretty(value), 1);
    }
    out += "\n}";
    lastSize_ = out.size();
    return out;
}

void UserStateText::clear() {
    entries_.clear();
    quickCaptures_.clear();
    monthlyLetters_.clear();
    timelineAnnotations_.clear();
    dailyGoals_.clear();
    journalDrafts_.clear();
    letterDrafts_.clear();
}

}  // namespace ZurevEdaveMac

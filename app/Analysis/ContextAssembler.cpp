#include "app/Analysis/ContextAssembler.h"

#include <algorithm>
#include <charconv>
#include <initializer_list>
#include <map>

#include "app/Analysis/AnalysisAnswerParsers.h"
#include "app/Analysis/EvidenceReference.h"
#include "app/Models/RecordJson.h"
#include "app/Analysis/AnalysisSupport.h"
#include "app/Storage/SQLiteStatement.h"
#include "platform/Crypto.h"
#include "platform/Text.h"

namespace ZurevEdaveMac {

using ZurevEdavePlatform::Date;
using ZurevEdavePlatform::Json;
namespace JsonRead = ZurevEdavePlatform::JsonRead;
namespace Text = ZurevEdavePlatform::Text;

namespace {

constexpr std::size_t overviewCharacterLimit = 160;
constexpr std::size_t memoryBodyCharacterLimit = 120;
constexpr std::size_t ruleSourceLimit = 5;

bool isFocusCategory(std::string_view category) {
    return category == "工作" || category == "学习" || category == "创作";
}

// An object's members in the given key order (the shared writer sorts keys);
// keys the object lacks are left out.
std::string orderedObject(const Json &object, std::initializer_list<std::string_view> keys) {
    std::string text = "{";
    for (std::string_view key : keys) {
        auto found = object.find(std::string(key));
        if (found == object.end()) continue;
        if (text.size() > 1) text += ",";
        text += ZurevEdavePlatform::encodeJson(Json(std::string(key))) + ":" + ZurevEdavePlatform::encodeJson(*found);
    }
    return text + "}";
}

template <class T, class Writer>
std::string arrayText(const std::vector<T> &values, Writer write) {
    std::string text = "[";
    for (std::size_t index = 0; index < values.size(); ++index) {
        if (index > 0) text += ",";
        text += write(values[index]);
    }
    return text + "]";
}

std::string dayFactsText(const AnalysisDayFacts &facts) {
    return orderedObject(toJson(facts), {"dayKey", "zazarOverview", "captureCount", "sessionCount", "recordedMinutes",
                                         "focusMinutes", "topApps"});
}

std::string conclusionText(const AnalysisConclusionSummary &summary) {
    return orderedObject(toJson(summary, JsonDateCoding::iso8601), {"taskKey", "rangeKey", "headline", "createdAt"});
}

// Shortest round-trip decimal without exponent, always with a fraction
// (60 → "60.0").
std::string fixedSeconds(double seconds) {
    char buffer[512];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, seconds, std::chars_format::fixed);
    std::string text(buffer, result.ptr);
    if (text.find('.') == std::string::npos) text += ".0";
    return text;
}

std::string joinedOr(const std::vector<std::string> &lines, std::string_view empty) {
    return lines.empty() ? std::string(empty) : AnalysisSupport::joined(lines, "\n");
}

std::string fingerprint(AITask task, const std::optional<std::string> &startDate,
                        const std::optional<std::string> &endDate, const std::vector<AnalysisDayFacts> &days,
                        const std::vector<std::string> &ruleLines, const std::vector<std::string> &memoryLines,
                        const std::vector<AnalysisConclusionSummary> &conclusions,
                        const std::vector<std::string> &evidenceRefs, const std::vector<std::string> &detailLines) {
    std::vector<std::string> dayParts;
    for (const AnalysisDayFacts &day : days) {
        dayParts.push_back(AnalysisSupport::joined(
            {day.dayKey, std::to_string(day.captureCount), std::to_string(day.sessionCount),
             std::to_string(day.recordedMinutes), std::to_string(day.focusMinutes),
             ContextAssembler::stable(day.zazarOverview.value_or("")), AnalysisSupport::joined(day.topApps, ",")},
            "|"));
    }
    std::vector<std::string> ruleParts;
    for (const std::string &line : ruleLines) ruleParts.push_back(line + "|" + ContextAssembler::stable(line));
    std::vector<std::string> memoryParts;
    for (const std::string &line : memoryLines) memoryParts.push_back(ContextAssembler::stable(line));
    std::vector<std::string> conclusionParts;
    for (const AnalysisConclusionSummary &summary : conclusions) {
        conclusionParts.push_back(summary.taskKey + "|" + summary.rangeKey + "|" +
                                  fixedSeconds(summary.createdAt.unixSeconds()) + "|" +
                                  ContextAssembler::stable(summary.headline));
    }
    // Byte order of UTF-8 is code-point order.
    std::sort(conclusionParts.begin(), conclusionParts.end());
    std::vector<std::string> refs = evidenceRefs;
    std::sort(refs.begin(), refs.end());
    std::string text = AnalysisSupport::joined(
        {"v1", std::string(toString(task)), startDate.value_or(""), endDate.value_or(""),
         AnalysisSupport::joined(dayParts, "\n"), AnalysisSupport::joined(ruleParts, "|"),
         AnalysisSupport::joined(memoryParts, "|"), AnalysisSupport::joined(conclusionParts, "|"),
         AnalysisSupport::joined(refs, ","), AnalysisSupport::joined(detailLines, "\n")},
        "\n");
    return ZurevEdavePlatform::Crypto::sha256Hex(text);
}

// Writes the snapshot row and finds it again; the id only when both succeed.
std::optional<ZurevEdavePlatform::Uuid> storeSnapshot(V2Store &v2Store, const std::string &payload,
                                                      const std::string &model, Date now) {
    if (v2Store.db() == nullptr) return std::nullopt;
    ZurevEdavePlatform::Uuid id = ZurevEdavePlatform::Uuid::random();
    bool written = false;
    {
        SQLiteStatement insert(v2Store.db(),
                               "INSERT OR REPLACE INTO context_snapshots(id, created_at, payload_json, model)\n"
                               "VALUES (?, ?, ?, ?)");
        if (!insert.ok()) {
            v2Store.recordStatementError("prepare");
            return std::nullopt;
        }
        insert.bind(1, id.uuidString());
        insert.bind(2, now.unixSeconds());
        insert.bind(3, payload);
        insert.bind(4, model);
        written = v2Store.stepDone(insert.handle());
    }
    if (!written || !v2Store.contextSnapshotExists(id)) return std::nullopt;
    return id;
}

}  // namespace

AnalysisDayFacts AnalysisDayFacts::fromJson(const Json &json) {
    JsonRead::object(json, "day facts");
    AnalysisDayFacts facts;
    facts.dayKey = JsonRead::required<std::string>(json, "dayKey");
    facts.zazarOverview = JsonRead::optional<std::string>(json, "zazarOverview");
    facts.captureCount = JsonRead::required<std::int64_t>(json, "captureCount");
    facts.sessionCount = JsonRead::required<std::int64_t>(json, "sessionCount");
    facts.recordedMinutes = JsonRead::required<std::int64_t>(json, "recordedMinutes");
    facts.focusMinutes = JsonRead::required<std::int64_t>(json, "focusMinutes");
    facts.topApps = JsonRead::requiredWith(json, "topApps", RecordJson::texts);
    return facts;
}

Json toJson(const AnalysisDayFacts &facts) {
    Json object = Json::object();
    object["dayKey"] = facts.dayKey;
    ZurevEdavePlatform::putOptional(object, "zazarOverview", facts.zazarOverview);
    object["captureCount"] = facts.captureCount;
    object["sessionCount"] = facts.sessionCount;
    object["recordedMinutes"] = facts.recordedMinutes;
    object["focusMinutes"] = facts.focusMinutes;
    Json apps = Json::array();
    for (const std::string &app : facts.topApps) apps.push_back(app);
    object["topApps"] = std::move(apps);
    return object;
}

AnalysisConclusionSummary AnalysisConclusionSummary::fromJson(const Json &json, JsonDateCoding dates) {
    JsonRead::object(json, "conclusion");
    return {JsonRead::required<std::string>(json, "taskKey"), JsonRead::required<std::string>(json, "rangeKey"),
            JsonRead::required<std::string>(json, "headline"),
            JsonRead::requiredWith(json, "createdAt", [dates](const Json &value) { return decodeDate(value, dates); })};
}

Json toJson(const AnalysisConclusionSummary &summary, JsonDateCoding dates) {
    Json object = Json::object();
    object["taskKey"] = summary.taskKey;
    object["rangeKey"] = summary.rangeKey;
    object["headline"] = summary.headline;
    object["createdAt"] = encodeDate(summary.createdAt, dates);
    return object;
}

std::string AnalysisContext::encoded() const {
    using ZurevEdavePlatform::encodeJson;
    auto texts = [](const std::vector<std::string> &values) { return encodeJson(Json(values)); };
    auto member = [](std::string_view key, const std::string &valueText) {
        return encodeJson(Json(std::string(key))) + ":" + valueText;
    };
    std::vector<std::string> members = {
        member("schemaVersion", encodeJson(Json(schemaVersion))),
        member("taskKey", encodeJson(Json(taskKey))),
        member("rangeKey", encodeJson(Json(rangeKey))),
    };
    if (startDate) members.push_back(member("startDate", encodeJson(Json(*startDate))));
    if (endDate) members.push_back(member("endDate", encodeJson(Json(*endDate))));
    members.push_back(member("days", arrayText(days, dayFactsText)));
    members.push_back(member("personalRules", texts(personalRules)));
    members.push_back(member("confirmedMemories", texts(confirmedMemories)));
    members.push_back(member("recentConclusions", arrayText(recentConclusions, conclusionText)));
    members.push_back(member("evidenceRefs", texts(evidenceRefs)));
    if (detailLines) members.push_back(member("detailLines", texts(*detailLines)));
    members.push_back(member("fingerprint", encodeJson(Json(fingerprint))));
    members.push_back(member("model", encodeJson(Json(model))));
    members.push_back(member("createdAt", encodeJson(Json(ZurevEdavePlatform::iso8601(createdAt)))));
    return "{" + AnalysisSupport::joined(members, ",") + "}";
}

namespace ContextAssembler {

Assembled assemble(V2Store &v2Store, AITask task, const std::optional<std::string> &startDate,
                   const std::optional<std::string> &endDate, const std::vector<AnalysisDayFacts> &days,
                   const std::vector<std::string> &evidenceRefs, const std::vector<std::string> &detailLines,
                   const std::vector<AnalysisConclusionSummary> &conclusions, const std::string &model, Date now) {
    std::vector<std::string> rules = activeRuleLines(v2Store, now);
    std::vector<std::string> memories = confirmedMemoryLines(v2Store, memoryLineLimit);

    AnalysisContext context;
    context.taskKey = std::string(toString(task));
    context.rangeKey = rangeKey(task, startDate, endDate);
    context.startDate = startDate;
    context.endDate = endDate;
    context.days = days;
    context.personalRules = rules;
    context.confirmedMemories = memories;
    context.recentConclusions = conclusions;
    context.evidenceRefs = evidenceRefs;
    if (!detailLines.empty()) context.detailLines = detailLines;
    context.fingerprint =
        fingerprint(task, startDate, endDate, days, rules, memories, conclusions, evidenceRefs, detailLines);
    context.model = model;
    context.createdAt = now;

    std::string payload;
    try {
        payload = context.encoded();
    } catch (const ZurevEdavePlatform::JsonError &) {
        payload = "{}";
    }

    std::vector<std::string> conclusionLines;
    for (const AnalysisConclusionSummary &summary : conclusions) conclusionLines.push_back(conclusionLine(summary));
    return {storeSnapshot(v2Store, payload, model, now), context.fingerprint, joinedOr(rules, noRulesText),
            joinedOr(memories, noMemoriesText), joinedOr(conclusionLines, noConclusionsText)};
}

std::string stable(std::string_view text) {
    return ZurevEdavePlatform::Crypto::sha256Hex(text).substr(0, 16);
}

std::string rangeKey(AITask task, const std::optional<std::string> &startDate,
                     const std::optional<std::string> &endDate) {
    bool daily = task == AITask::timelineDigest || task == AITask::analysisDaily;
    if (daily && endDate) return "d-" + *endDate;
    if (daily && startDate) return "d-" + *startDate;
    if (task == AITask::analysisWeekly && startDate) return "w-" + *startDate;
    return std::string(toString(task)) + "-" + startDate.value_or("") + "-" + endDate.value_or("");
}

AnalysisDayFacts dayFacts(const std::string &dayKey, const std::vector<ZazarEntry> &entries,
                          const std::vector<QuickCapture> &captures, const std::vector<ActivitySession> &sessions) {
    DayKeyFormatter formatter = ZazarEntry::dateFormatter();
    AnalysisDayFacts facts;
    facts.dayKey = dayKey;

    double recorded = 0;
    double focus = 0;
    // Application totals in order of first appearance, so equal totals keep it.
    std::vector<std::pair<std::string, double>> apps;
    std::map<std::string, std::size_t> appIndex;
    // Writing a day key is costly; only starts that can fall on the day are
    // written (no moment before the day's first instant can, and no day lasts
    // two).
    std::optional<Date> dayStart = formatter.date(dayKey);
    auto onTheDay = [&](Date moment) {
        if (dayStart && (moment < *dayStart || !(moment < dayStart->addingSeconds(2 * 86400.0)))) return false;
        return formatter.string(moment) == dayKey;
    };
    for (const ActivitySession &session : sessions) {
        if (!onTheDay(session.start)) continue;
        ++facts.sessionCount;
        double seconds = AnalysisSupport::sessionLength(session);
        recorded += seconds;
        if (isFocusCategory(session.category)) focus += seconds;
        auto [found, inserted] = appIndex.try_emplace(session.appName, apps.size());
        if (inserted) apps.emplace_back(session.appName, 0.0);
        apps[found->second].second += seconds;
    }
    facts.recordedMinutes = static_cast<std::int64_t>(recorded / 60);
    facts.focusMinutes = static_cast<std::int64_t>(focus / 60);
    std::stable_sort(apps.begin(), apps.end(), [](const auto &a, const auto &b) { return a.second > b.second; });
    for (std::size_t index = 0; index < apps.size() && index < 3; ++index) facts.topApps.push_back(apps[index].first);

    for (const QuickCapture &capture : captures) {
        if (onTheDay(capture.createdAt)) ++facts.captureCount;
    }

    auto entry = std::find_if(entries.begin(), entries.end(), [&](const ZazarEntry &e) { return e.date == dayKey; });
    if (entry != entries.end()) {
        std::string source;
        if (entry->overview && !entry->overview->empty()) {
            source = *entry->overview;
        } else if (entry->daily) {
            source = *entry->daily;
        }
        std::string trimmed = Text::trimmed(source);
        if (!trimmed.empty()) facts.zazarOverview = Text::characterPrefix(trimmed, overviewCharacterLimit);
    }
    return facts;
}

std::vector<HabitPersonalRule> activeRules(V2Store &v2Store, Date now) {
    std::vector<HabitPersonalRule> rules;
    for (const V2Store::HabitPayloadRow &row :
         v2Store.queryHabitRows("SELECT id, status, '' , NULL, '', payload_json, updated_at, NULL FROM habit_rules")) {
        HabitPersonalRule rule;
        try {
            rule = HabitPersonalRule::decode(row.payloadJSON);
        } catch (const std::exception &) {
            continue;
        }
        if (rule.status != HabitPersonalRule::Status::active) continue;
        if (rule.origin != HabitPersonalRule::Origin::userConfirmed) continue;
        if (!(rule.validFrom <= now)) continue;
        if (rule.validTo && *rule.validTo < now) continue;
        rules.push_back(std::move(rule));
    }
    std::stable_sort(rules.begin(), rules.end(),
                     [](const HabitPersonalRule &a, const HabitPersonalRule &b) { return a.validFrom < b.validFrom; });
    return rules;
}

std::string ruleLine(const HabitPersonalRule &rule) {
    std::string day = ZazarEntry::dateFormatter().string(rule.validFrom);
    std::string text = rule.naturalLanguageRule ? Text::trimmed(*rule.naturalLanguageRule) : std::string();
    if (!text.empty()) {
        std::vector<std::string> sources = rule.supportingEvidenceRefs.value_or(std::vector<std::string>{});
        if (sources.size() > ruleSourceLimit) sources.resize(ruleSourceLimit);
        std::string sourceList = AnalysisSupport::joined(sources, ",");
        std::string line = "- 用户确认的个人习惯：" + text + "（" + day + " 起适用";
        if (!sourceList.empty()) line += "；原始支持来源：" + sourceList;
        return line + "）";
    }
    return "- 旧版较宽的应用归类参考：" + rule.scopeText + " → 曾记为「" + rule.conclusionCategory + "」（" + day +
           " 确认）。只作倾向参考；必须结合当天内容，不能单凭应用名推断这次活动。";
}

std::vector<std::string> activeRuleLines(V2Store &v2Store, Date now) {
    std::vector<std::string> lines;
    for (const HabitPersonalRule &rule : activeRules(v2Store, now)) lines.push_back(ruleLine(rule));
    return lines;
}

std::vector<std::string> confirmedMemoryLines(V2Store &v2Store, std::size_t limit) {
    std::vector<Memory> memories = v2Store.memories();
    if (memories.empty()) return {};
    std::vector<ZurevEdavePlatform::Uuid> ids;
    ids.reserve(memories.size());
    for (const Memory &memory : memories) ids.push_back(memory.id);
    std::map<ZurevEdavePlatform::Uuid, V2Store::MemoryConfirmationState> confirmations =
        v2Store.memoryConfirmations(ids);
    std::vector<const Memory *> confirmed;
    for (const Memory &memory : memories) {
        auto found = confirmations.find(memory.id);
        if (found != confirmations.end() && found->second.confirmed) confirmed.push_back(&memory);
    }
    std::stable_sort(confirmed.begin(), confirmed.end(), [](const Memory *a, const Memory *b) {
        return a->lastConfirmedAt.value_or(a->createdAt) > b->lastConfirmedAt.value_or(b->createdAt);
    });
    std::vector<std::string> lines;
    for (const Memory *memory : confirmed) {
        if (lines.size() >= limit) break;
        std::string line = "- " + memory->title;
        std::string body = Text::trimmed(memory->body);
        if (!body.empty()) line += "：" + Text::characterPrefix(body, memoryBodyCharacterLimit);
        lines.push_back(std::move(line));
    }
    return lines;
}

std::string conclusionLine(const AnalysisConclusionSummary &summary) {
    return EvidenceReference::keepingAccepted(ZazarEntry::dateFormatter().string(summary.createdAt) + " · " +
                                              summary.headline);
}

std::string headline(const V2Store::AnalysisRunRecord &record) {
    if (record.digestJSON) {
        try {
            DailyDigest digest = DailyDigest::decode(*record.digestJSON);
            // A stored digest may come from another device or an older check.
            std::string headline = Text::trimmed(EvidenceReference::keepingAccepted(digest.headline));
            if (!headline.empty()) return headline;
        } catch (const ZurevEdavePlatform::JsonError &) {
        }
    }
    return AnalysisDigestParser::fallbackHeadline(record.run.outputText);
}

}  // namespace ContextAssembler

}  // namespace ZurevEdaveMac

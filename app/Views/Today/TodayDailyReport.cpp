#include "app/Views/Today/TodayDailyReport.h"

#include <algorithm>
#include <set>

#include "app/AI/AIAssistantStore.h"
#include "app/Analysis/AnalysisAnswerParsers.h"
#include "app/Analysis/AnswerScan.h"
#include "app/Analysis/EvidenceReference.h"
#include "app/Views/Today/TodayFigures.h"
#include "platform/Regex.h"
#include "platform/Text.h"

namespace ZurevEdaveMac::TodayReport {

namespace Text = ZurevEdavePlatform::Text;
using ZurevEdavePlatform::Regex;

std::string rangeKey(const std::string &dayKey) {
    return "d-" + dayKey;
}

std::optional<AITaskState> dayState(const std::optional<AITaskState> &state, const std::string &dayKey) {
    if (!state || !state->answer || state->archivedRangeKey == rangeKey(dayKey)) return state;
    // Another day's answer (one that finished after the page moved on) or an
    // answer that was never archived under a range says nothing about this day.
    AITaskState own = *state;
    own.answer.reset();
    own.updatedAt.reset();
    own.sourceSummary.reset();
    own.error.reset();
    own.digestJSON.reset();
    return own;
}

bool isUnverified(std::string_view answer) {
    return answer.starts_with(AIAssistantStore::unverifiedMark);
}

std::optional<std::string> dailyReport(const std::optional<AITaskState> &state) {
    if (!state || !state->answer) return std::nullopt;
    const AnswerScan::Range kept = AnswerScan::trimmedRange(*state->answer);
    const std::string_view trimmed = std::string_view(*state->answer).substr(kept.begin, kept.end - kept.begin);
    if (trimmed.empty() || isUnverified(trimmed)) return std::nullopt;
    return EvidenceReference::checkedProse(trimmed);
}

namespace {

// The headline of the digest stored beside the answer, when it has one.
std::optional<std::string> storedHeadline(const AITaskState &state) {
    if (!state.digestJSON) return std::nullopt;
    try {
        std::string headline = Text::trimmed(DailyDigest::decode(*state.digestJSON).headline);
        if (!headline.empty()) return EvidenceReference::prefixKeepingAccepted(headline, 120);
    } catch (const std::exception &) {
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> dailyJudgment(const std::optional<AITaskState> &state) {
    if (!state || !state->answer || isUnverified(*state->answer)) return std::nullopt;
    std::optional<std::string> headline = storedHeadline(*state);
    if (!headline) headline = AnalysisDigestParser::digest(*state->answer).headline;
    static const Regex overviewLabel("^\\**概览\\**\\s*[:：]?\\s*");
    const std::string judgment = Text::trimmed(EvidenceReference::keepingAccepted(
        overviewLabel.replaceAll(EvidenceReference::withoutReferences(*headline), "")));
    if (judgment.empty()) return std::nullopt;
    return judgment;
}

std::string dailyReportSource(const std::optional<AITaskState> &state) {
    if (!state || !state->updatedAt) return "打开时间线查看每个节点；打开证据详情查看来源。";
    // The stored summary names the page that asked in English ("Today · …");
    // on screen that is the Today page, in Chinese.
    static constexpr std::string_view storedPageName = "Today · ";
    std::string summary = state->sourceSummary.value_or("当天事实");
    if (summary.starts_with(storedPageName)) summary = "今日页 · " + summary.substr(storedPageName.size());
    return "AI 生成于 " + TodayFigures::shortTime(*state->updatedAt) + " · 依据" + summary;
}

std::string briefText(const std::string &report, bool expanded) {
    if (expanded) return report;
    // The report is dailyReport's prose, which the check settled.
    return EvidenceReference::prefixOfSettled(report, briefLength);
}

namespace {

// A section label at the start of a line: "**name**", then an optional colon
// and the prose that follows it on the same line.
std::optional<std::pair<std::string, std::string>> sectionLabel(std::string_view line) {
    if (!line.starts_with("**")) return std::nullopt;
    const std::size_t close = line.find("**", 2);
    if (close == std::string_view::npos) return std::nullopt;
    const std::string name = Text::trimmed(line.substr(2, close - 2));
    if (name.empty() || name.find('*') != std::string::npos) return std::nullopt;
    std::string_view rest = line.substr(close + 2);
    for (std::string_view colon : {std::string_view(":"), std::string_view("：")})
        if (const std::string trimmedRest = Text::trimmed(rest); trimmedRest.starts_with(colon)) {
            rest = rest.substr(rest.find(colon) + colon.size());
            break;
        }
    return std::make_pair(name, Text::trimmed(rest));
}

}  // namespace

std::vector<ReportBlock> reportBlocks(const std::string &text) {
    std::vector<ReportBlock> blocks;
    std::string prose;
    const auto closeProse = [&] {
        if (const std::string paragraph = Text::trimmed(prose); !paragraph.empty())
            blocks.push_back({false, paragraph});
        prose.clear();
    };
    std::size_t from = 0;
    while (from <= text.size()) {
        std::size_t end = text.find('\n', from);
        if (end == std::string::npos) end = text.size();
        const std::string_view line = std::string_view(text).substr(from, end - from);
        if (auto label = sectionLabel(Text::trimmed(line))) {
            closeProse();
            blocks.push_back({true, label->first});
            prose = label->second;
        } else {
            if (!prose.empty()) prose += '\n';
            prose += line;
        }
        from = end + 1;
    }
    closeProse();
    return blocks;
}

std::string reportButtonTitle(const std::optional<AITaskState> &state, bool isConfigured, bool isToday,
                              const std::string &dateLabel) {
    if (state && state->isLoading) return "正在生成…";
    if (dailyReport(state)) return "重新生成日报";
    if (!isConfigured) return "连接模型后生成 AI 日报";
    if (isToday) return "生成今日日报";
    return "生成" + dateLabel + "日报";
}

std::vector<ActivityTimelineItem> moments(const ActivityTimeline &timeline) {
    std::vector<const ActivityTimelineItem *> candidates;
    for (const ActivityTimelineItem &item : timeline.items)
        if (item.kind == ActivityTimelineItem::Kind::activity && item.duration() > 0) candidates.push_back(&item);
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](auto a, auto b) { return a->duration() > b->duration(); });
    if (candidates.size() > momentLimit) candidates.resize(momentLimit);
    std::stable_sort(candidates.begin(), candidates.end(), [](auto a, auto b) { return a->start < b->start; });
    std::vector<ActivityTimelineItem> result;
    for (const ActivityTimelineItem *item : candidates) result.push_back(*item);
    return result;
}

std::string momentTitle(const ActivityTimelineItem &item) {
    if (item.annotation) {
        const std::string title = Text::trimmed(item.annotation->title);
        if (!title.empty()) return title;
    }
    return item.title();
}

std::vector<DailyEvidenceTarget> evidenceTargets(const std::string &answer, const ActivityTimeline &timeline,
                                                 const std::vector<ChromeVisit> &visits,
                                                 const LocationTitleLookup &locationTitle) {
    const std::vector<std::string> checked = EvidenceReference::checkedReferences(answer);
    const std::set<std::string> sorted(checked.begin(), checked.end());
    std::vector<DailyEvidenceTarget> targets;
    std::size_t looked = 0;
    for (const std::string &reference : sorted) {
        if (looked++ == evidenceLimit) break;
        const auto parsed = EvidenceReference::parse(reference);
        if (!parsed) continue;
        const std::string id = parsed->normalized();
        const auto uuid = ZurevEdavePlatform::Uuid::parse(parsed->value);
        using Kind = EvidenceReference::Kind;
        switch (parsed->kind) {
            case Kind::raw:
                for (const ActivityTimelineItem &item : timeline.items) {
                    const bool holds = uuid && std::any_of(item.sessions.begin(), item.sessions.end(),
                                                           [&](const ActivitySession &s) { return s.id == *uuid; });
                    if (!holds) continue;
                    targets.push_back({id, "活动 · " + TodayFigures::shortTime(item.start), item.id, false});
                    break;
                }
                break;
            case Kind::capture:
                for (const ActivityTimelineItem &item : timeline.items) {
                    if (!uuid || !item.capture || item.capture->id != *uuid) continue;
                    targets.push_back({id, "快记 · " + TodayFigures::shortTime(item.start), item.id, false});
                    break;
                }
                break;
            case Kind::zazar:
                targets.push_back({id, "日记 · " + parsed->value, std::nullopt, false});
                break;
            case Kind::browser:
                for (const ChromeVisit &visit : visits) {
                    if (!uuid || visit.evidenceID() != *uuid) continue;
                    targets.push_back(
                        {id, "Chrome · " + (visit.title.empty() ? visit.domain : visit.title), std::nullopt, true});
                    break;
                }
                break;
            case Kind::location:
                if (uuid && locationTitle)
                    if (auto title = locationTitle(*uuid)) targets.push_back({id, *title, std::nullopt, true});
                break;
            case Kind::health:
            case Kind::episode:
                break;
        }
    }
    return targets;
}

std::string insightKindLabel(const std::string &kind) {
    if (kind == "userNote") return "我写的";
    if (kind == "needsReview") return "待解释";
    return "观察";
}

std::string insightItemID(const std::string &insightID) {
    const std::size_t colon = insightID.find(':');
    return colon == std::string::npos ? insightID : insightID.substr(colon + 1);
}

}  // namespace ZurevEdaveMac::TodayReport

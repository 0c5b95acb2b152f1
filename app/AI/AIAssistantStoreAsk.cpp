// The Ask answer: the candidates the Ask page chose become one prompt in four
// fixed sections, what was sent is recorded as a context snapshot, and the
// answer is kept in a small cache keyed by the question, every candidate, the
// rules in force and the model, so an unchanged question is not asked again.
// Also the one-line preview of what a range analysis would send.

#include <algorithm>
#include <cmath>

#include <sqlcipher/sqlite3.h>

#include "app/AI/AIAnswerFormatters.h"
#include "app/AI/AIAssistantStore.h"
#include "app/Analysis/AIConclusionSearch.h"
#include "app/Analysis/AnalysisSupport.h"
#include "app/Analysis/ContextAssembler.h"
#include "app/Storage/V2Store.h"
#include "platform/Crypto.h"
#include "platform/Json.h"
#include "platform/Text.h"

namespace ZurevEdaveMac {

using ZurevEdavePlatform::Date;
using ZurevEdavePlatform::Uuid;
namespace Text = ZurevEdavePlatform::Text;
namespace Prompt = AIPromptContext;

namespace {

constexpr std::string_view askSystemPrompt =
    "你是沃岚日记的 AI "
    "搜索同伴。你的输出结构固定为结论、相关日期、证据、边界四段。只引用候选资料，保持温和、准确、可扫描，"
    "不把相关性说成因果关系。";

constexpr std::string_view askInstructions =
    "\n\n本地搜索先筛出了以下候选日记。请只基于候选内容回答。\n"
    "请严格按下面四段输出，标题必须独占一行，不能改名、合并或省略：\n"
    "**结论**\n"
    "1-2 句话直接回答，第一句以“我注意到”开头。如果没有找到，明确写“我没有找到匹配的记录”。\n"
    "**相关日期**\n"
    "最多列出 8 个相关日期，每行格式为“- YYYY-MM-DD：一句说明”。没有相关日期就写“- 无”。\n"
    "**证据**\n"
    "列出 2-6 条证据，每行格式为“- YYYY-MM-DD · 来源：内容”。来源写日记、快记、活动、时间线标注或每日目标。"
    "如果没有证据就写“- 无”。\n"
    "**边界**\n"
    "用 1-2 句话说明搜索范围和缺失信息；必须说明相关性不代表因果关系，并以“如果你想，可以”结尾。\n"
    "不要输出 JSON、表格、标题前言、额外章节或 emoji。只使用给定候选内容，不编造日期和内容。使用简体中文。\n"
    "\n"
    "候选日记 JSON：\n";

constexpr std::string_view notConnectedText =
    "已在本地找到相关记录；AI 整理需要一个已验证的模型连接（设置 → AI 与模型）。";

std::string seconds(Date date) {
    return ZurevEdavePlatform::doubleDescription(date.unixSeconds());
}

std::string dayKeyOf(Date date) {
    return ZazarEntry::dateFormatter().string(date);
}

// The overall value of the metrics, else the score, else 0; whole.
std::string scoreText(const ZazarEntry &entry) {
    double score = 0;
    if (entry.metrics && entry.metrics->overall) {
        score = *entry.metrics->overall;
    } else if (entry.score) {
        score = *entry.score;
    }
    if (!std::isfinite(score)) return "0";
    return std::to_string(static_cast<long long>(std::trunc(score)));
}

const std::string &overviewOrDaily(const ZazarEntry &entry) {
    static const std::string empty;
    if (entry.overview && !entry.overview->empty()) return *entry.overview;
    return entry.daily ? *entry.daily : empty;
}

std::string zazarLines(const std::vector<ZazarEntry> &entries) {
    std::vector<std::string> lines;
    for (const ZazarEntry &entry : entries) {
        std::vector<std::string> items{overviewOrDaily(entry)};
        if (entry.thoughts) items.insert(items.end(), entry.thoughts->begin(), entry.thoughts->end());
        if (entry.memos) items.insert(items.end(), entry.memos->begin(), entry.memos->end());
        std::vector<std::string> kept;
        for (std::string &item : items) {
            if (!Text::trimmed(item).empty()) kept.push_back(std::move(item));
        }
        std::string text = Text::characterPrefix(AnalysisSupport::joined(kept, " / "), 360);
        lines.push_back("<record>{date=" + entry.date + "; score=" + scoreText(entry) +
                        "; tags=" + (entry.tags ? AnalysisSupport::joined(*entry.tags, ",") : std::string()) +
                        "; text=" + text + "}</record>");
    }
    return AnalysisSupport::joined(lines, "\n");
}

std::string captureLines(const std::vector<QuickCapture> &captures) {
    std::vector<std::string> lines;
    for (const QuickCapture &capture : captures) {
        lines.push_back("{date=" + dayKeyOf(capture.createdAt) +
                        "; text=" + Text::characterPrefix(Text::trimmed(capture.text), 220) + "}");
    }
    return AnalysisSupport::joined(lines, "\n");
}

const std::vector<Episode> &episodesOf(const Memory &memory, const AIAssistantStore::SourceEpisodes &sources) {
    static const std::vector<Episode> none;
    auto found = sources.find(memory.id.uuidString());
    return found == sources.end() ? none : found->second;
}

std::string memoryLines(const std::vector<Memory> &memories, const AIAssistantStore::SourceEpisodes &sources) {
    std::vector<std::string> lines;
    for (const Memory &memory : memories) {
        std::vector<std::string> parts;
        for (const Episode &episode : episodesOf(memory, sources))
            parts.push_back(episode.title + "：" + episode.summary);
        std::string origin = parts.empty() ? std::string("未展开") : AnalysisSupport::joined(parts, "；");
        lines.push_back("- " + memory.title + "：" + memory.body + "（置信度 " + std::to_string(memory.confidence) +
                        "，来源：" + origin + "）");
    }
    return AnalysisSupport::joined(lines, "\n");
}

std::string cacheKey(const std::string &query, const AIAssistantStore::AskCandidateSet &set,
                     const AIAssistantStore::SourceEpisodes &sources,
                     const std::vector<AnalysisConclusionSummary> &conclusions, const std::string &fingerprint) {
    std::vector<std::string> days;
    for (const ZazarEntry &entry : set.entries)
        days.push_back(entry.pageID + ":" + entry.date + ":" + scoreText(entry) + ":" +
                       Prompt::stableDigest(overviewOrDaily(entry)));
    std::vector<std::string> notes;
    for (const QuickCapture &capture : set.captures)
        notes.push_back(capture.id.uuidString() + ":" + seconds(capture.createdAt) + ":" +
                        Prompt::stableDigest(capture.text));
    std::vector<std::string> memories;
    for (const Memory &memory : set.memories)
        memories.push_back(memory.id.uuidString() + ":" + seconds(memory.createdAt) + ":" +
                           std::to_string(memory.confidence) + ":" + Prompt::stableDigest(memory.body));
    std::vector<std::string> letters;
    for (const MonthlyLetter &letter : set.reflections)
        letters.push_back(letter.month + ":" + seconds(letter.updatedAt) + ":" + Prompt::stableDigest(letter.body));
    std::vector<std::string> manual;
    for (const MemoryNote &note : set.manualNotes)
        manual.push_back(note.id + ":" + note.date + ":" + Prompt::stableDigest(note.text));
    std::vector<std::string> episodes;
    for (const auto &[memoryID, list] : sources) {
        for (const Episode &episode : list)
            episodes.push_back(episode.id.uuidString() + ":" + seconds(episode.startTime) + ":" +
                               seconds(episode.endTime));
    }
    std::sort(episodes.begin(), episodes.end());
    std::vector<std::string> quoted;
    for (const AnalysisConclusionSummary &conclusion : conclusions)
        quoted.push_back(conclusion.taskKey + "|" + conclusion.rangeKey + ":" + seconds(conclusion.createdAt) + ":" +
                         Prompt::stableDigest(conclusion.headline));
    std::sort(quoted.begin(), quoted.end());
    const std::vector<std::string> parts{query,
                                         AnalysisSupport::joined(days, "|"),
                                         AnalysisSupport::joined(notes, "|"),
                                         AnalysisSupport::joined(memories, "|"),
                                         AnalysisSupport::joined(letters, "|"),
                                         AnalysisSupport::joined(manual, "|"),
                                         AnalysisSupport::joined(episodes, "|"),
                                         AnalysisSupport::joined(quoted, "|"),
                                         fingerprint};
    return ZurevEdavePlatform::Crypto::sha256Hex(AnalysisSupport::joined(parts, "|"));
}

std::string snapshotPayload(const std::string &query, const AIAssistantStore::AskCandidateSet &set,
                            const AIAssistantStore::SourceEpisodes &sources,
                            const std::vector<AnalysisConclusionSummary> &conclusions) {
    using ZurevEdavePlatform::Json;
    Json zazarIDs = Json::array(), captureIDs = Json::array(), memoryIDs = Json::array(), reflectionIDs = Json::array(),
         manualNotes = Json::array(), episodeIDs = Json::array(), aiConclusions = Json::array();
    for (const ZazarEntry &entry : set.entries) zazarIDs.push_back(entry.pageID);
    for (const QuickCapture &capture : set.captures) captureIDs.push_back(capture.id.uuidString());
    for (const Memory &memory : set.memories) {
        memoryIDs.push_back(memory.id.uuidString());
        for (const Episode &episode : episodesOf(memory, sources)) episodeIDs.push_back(episode.id.uuidString());
    }
    for (const MonthlyLetter &letter : set.reflections) reflectionIDs.push_back(letter.month);
    for (const auto &reference : AskCandidateContextFormatter::manualNoteReferences(set.manualNotes)) {
        Json object = Json::object();
        for (const auto &[key, value] : reference) object[key] = value;
        manualNotes.push_back(std::move(object));
    }
    for (const AnalysisConclusionSummary &conclusion : conclusions)
        aiConclusions.push_back(
            {{"task", conclusion.taskKey}, {"range", conclusion.rangeKey}, {"headline", conclusion.headline}});
    try {
        return ZurevEdavePlatform::encodeJson(Json{{"query", query},
                                                   {"zazarIDs", zazarIDs},
                                                   {"captureIDs", captureIDs},
                                                   {"memoryIDs", memoryIDs},
                                                   {"reflectionIDs", reflectionIDs},
                                                   {"manualNotes", manualNotes},
                                                   {"episodeIDs", episodeIDs},
                                                   {"aiConclusions", aiConclusions}});
    } catch (const std::exception &) {
        return "{}";
    }
}

}  // namespace

void AIAssistantStore::searchMemory(std::string query, AskCandidateSet candidateSet, SourceEpisodes sourceEpisodes,
                                    std::function<void()> done) {
    auto finish = [&done] {
        if (done) done();
    };
    if (!isConfigured()) {
        AITaskState state;
        state.task = AITask::memorySearch;
        state.error = std::string(notConnectedText);
        state.updatedAt = now();
        state.sourceSummary = "本机检索 · 未连接模型";
        setTaskState(AITask::memorySearch, state);
        return finish();
    }
    V2Store &store = analysisStore();
    const std::vector<AnalysisConclusionSummary> conclusions = AIConclusionSearch::notes(query, store, now(), 3);
    const std::optional<AIProfile> profile = activeProfile();
    const std::string model = profile ? profile->model : std::string();
    const std::string fingerprint =
        Prompt::stableDigest(AnalysisSupport::joined(ContextAssembler::activeRuleLines(store, now()), "|")) + "|" +
        model;
    const std::string key = cacheKey(query, candidateSet, sourceEpisodes, conclusions, fingerprint);

    if (auto hit = memorySearchCache_.find(key); hit != memorySearchCache_.end()) {
        hit->second.lastUsed = ++memorySearchCacheClock_;
        AITaskState state;
        state.task = AITask::memorySearch;
        state.answer = hit->second.answer;
        state.updatedAt = now();
        state.sourceSummary = "本机缓存 · 历史内容未变化";
        if (profile) state.model = profile->model;
        setTaskState(AITask::memorySearch, state);
        return finish();
    }

    std::vector<std::string> letters;
    for (const MonthlyLetter &letter : candidateSet.reflections)
        letters.push_back("- " + letter.title + "：" + letter.body + "（" + letter.evidence + "）");
    std::vector<std::string> quoted;
    for (const AnalysisConclusionSummary &conclusion : conclusions)
        quoted.push_back("- " + dayKeyOf(conclusion.createdAt) + " · " + conclusion.headline);
    std::string prompt = "用户的问题：" + query + std::string(askInstructions) + zazarLines(candidateSet.entries) +
                         "\n\n候选快记：\n" + captureLines(candidateSet.captures) + "\n\n候选长期记忆：\n" +
                         memoryLines(candidateSet.memories, sourceEpisodes) + "\n\n候选沃岚信：\n" +
                         AnalysisSupport::joined(letters, "\n") + "\n\n候选人工标注与每日目标：\n" +
                         AskCandidateContextFormatter::manualNotes(candidateSet.manualNotes) +
                         "\n\n用户确认的具体习惯仅在其自然语言范围内适用；旧版应用归类只是倾向，需结合当前问题证据理解"
                         "，不能仅凭应用名推断：\n" +
                         AnalysisSupport::joined(ContextAssembler::activeRuleLines(store, now()), "\n") +
                         "\n\n近期 AI 结论（已保存的既有观察，可参考其日期与口径；它们不是新的检索结果）：\n" +
                         AnalysisSupport::joined(quoted, "\n");

    // What was sent, recorded before the request; a failure here never stops it.
    const Uuid snapshotID = Uuid::random();
    bool recorded = false;
    if (sqlite3 *db = store.db()) {
        sqlite3_stmt *statement = nullptr;
        const char *sql =
            "INSERT OR REPLACE INTO context_snapshots(id, created_at, payload_json, model)\nVALUES (?, ?, ?, ?)";
        if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK) {
            const std::string id = snapshotID.uuidString();
            const std::string payload = snapshotPayload(query, candidateSet, sourceEpisodes, conclusions);
            sqlite3_bind_text(statement, 1, id.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_double(statement, 2, now().unixSeconds());
            sqlite3_bind_text(statement, 3, payload.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(statement, 4, model.c_str(), -1, SQLITE_TRANSIENT);
            const bool stepped = store.stepDone(statement);
            sqlite3_finalize(statement);
            recorded = stepped && store.contextSnapshotExists(snapshotID);
        } else {
            store.recordStatementError("prepare");
        }
    }

    std::vector<Uuid> evidenceIDs;
    std::vector<std::string> references;
    for (const Memory &memory : candidateSet.memories) {
        for (const Uuid &id : memory.sourceEpisodeIDs) {
            evidenceIDs.push_back(id);
            references.push_back("episode:" + id.uuidString());
        }
    }
    // What the answer may cite: the days and records the prompt holds.
    std::set<std::string> allowed(references.begin(), references.end());
    for (const ZazarEntry &entry : candidateSet.entries) allowed.insert("zazar:" + entry.date);
    for (const QuickCapture &capture : candidateSet.captures) {
        allowed.insert("zazar:" + dayKeyOf(capture.createdAt));
        allowed.insert("capture:" + capture.id.uuidString());
    }
    for (const MemoryNote &note : candidateSet.manualNotes) allowed.insert("zazar:" + note.date);
    for (const Memory &memory : candidateSet.memories)
        for (const Episode &episode : episodesOf(memory, sourceEpisodes)) {
            allowed.insert("zazar:" + dayKeyOf(episode.startTime));
            allowed.insert("episode:" + episode.id.uuidString());
        }

    AnalysisTaskRequest request;
    request.task = AITask::memorySearch;
    request.system = std::string(askSystemPrompt);
    request.prompt = std::move(prompt);
    request.temperature = 0.1;
    request.evidenceIDs = std::move(evidenceIDs);
    if (recorded) request.contextSnapshotID = snapshotID;
    request.answerTransform = [allowed](const std::string &answer) {
        return AISearchAnswerFormatter::verify(answer, allowed);
    };
    request.allowedReferences = std::move(allowed);
    request.runMetadata = {std::nullopt, std::nullopt, std::move(references), std::nullopt};
    request.maxTokens = 700;
    request.recoveryPolicy = AnalysisResponseRecoveryPolicy::memorySearch;
    runTask(std::move(request), [this, key, done = std::move(done)](std::optional<std::string>) {
        std::optional<AITaskState> state = this->state(AITask::memorySearch);
        if (state && state->answer) {
            if (memorySearchCache_.size() >= memorySearchCacheLimit) {
                auto oldest = std::min_element(
                    memorySearchCache_.begin(), memorySearchCache_.end(),
                    [](const auto &a, const auto &b) { return a.second.lastUsed < b.second.lastUsed; });
                memorySearchCache_.erase(oldest);
            }
            memorySearchCache_[key] = {*state->answer, ++memorySearchCacheClock_};
        }
        if (done) done();
    });
}

// MARK: Payload preview

AIAssistantStore::PayloadPreview AIAssistantStore::preview(const std::vector<ZazarEntry> &entries,
                                                           const std::vector<QuickCapture> &captures,
                                                           const std::vector<ActivitySession> &sessions,
                                                           const std::optional<std::string> &startDate,
                                                           const std::optional<std::string> &endDate,
                                                           bool includesTitles) {
    PayloadPreview preview;
    preview.includesTitles = includesTitles;
    std::int64_t characters = 0;
    const std::vector<ZazarEntry> days = Prompt::dateScoped(entries, startDate, endDate);
    for (const ZazarEntry &entry : days) {
        characters += static_cast<std::int64_t>(Text::characterCount(overviewOrDaily(entry)));
        if (entry.thoughts)
            characters +=
                static_cast<std::int64_t>(Text::characterCount(AnalysisSupport::joined(*entry.thoughts, " / ")));
        if (entry.memos)
            characters += static_cast<std::int64_t>(Text::characterCount(AnalysisSupport::joined(*entry.memos, " / ")));
    }
    for (const QuickCapture &capture : captures) {
        const std::string key = dayKeyOf(capture.createdAt);
        if ((startDate && key < *startDate) || (endDate && key > *endDate)) continue;
        ++preview.captureCount;
        characters += static_cast<std::int64_t>(Text::characterCount(capture.text));
    }
    const std::vector<ActivitySession> scoped = Prompt::dateScoped(sessions, startDate, endDate);
    if (includesTitles) {
        for (const ActivitySession &session : scoped) {
            if (!session.windowTitle || session.windowTitle->empty()) continue;
            ++preview.titleCount;
            characters += static_cast<std::int64_t>(Text::characterCount(*session.windowTitle));
        }
    }
    preview.entryCount = static_cast<std::int64_t>(days.size());
    preview.sessionCount = static_cast<std::int64_t>(scoped.size());
    preview.approximateCharacters = characters;
    return preview;
}

std::string AIAssistantStore::PayloadPreview::summary() const {
    std::vector<std::string> parts{"日记 " + std::to_string(entryCount) + " 条",
                                   "快记 " + std::to_string(captureCount) + " 条",
                                   "实时片段 " + std::to_string(sessionCount) + " 段"};
    if (includesTitles) parts.push_back("窗口标题 " + std::to_string(titleCount) + " 条");
    parts.push_back("约 " + std::to_string(approximateCharacters) + " 字");
    return AnalysisSupport::joined(parts, " · ");
}

}  // namespace ZurevEdaveMac

// Day facts, range keys and the prompt lines of rules, memories and
// conclusions over a real fact store.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include <sqlcipher/sqlite3.h>

#include "app/Analysis/ContextAssembler.h"
#include "platform/Crypto.h"
#include "platform/Text.h"
#include "support/ScopedEnv.h"
#include "AnalysisTestStore.h"

using namespace ZurevEdaveMac;
using ZurevEdavePlatform::Date;
using ZurevEdavePlatform::Uuid;

namespace {

// 2026-03-07 00:00 in Shanghai.
const Date kDayStart = Date::fromUnix(1772812800);

std::string repeat(std::string_view unit, std::size_t count) {
    std::string text;
    for (std::size_t index = 0; index < count; ++index) text += unit;
    return text;
}

ActivitySession session(std::string app, std::string category, double startMinutes, double endMinutes) {
    ActivitySession value;
    value.id = Uuid::random();
    value.appName = std::move(app);
    value.bundleID = value.appName;
    value.category = std::move(category);
    value.start = kDayStart.addingSeconds(startMinutes * 60);
    value.end = kDayStart.addingSeconds(endMinutes * 60);
    return value;
}

ZazarEntry entry(std::string date, std::optional<std::string> overview, std::optional<std::string> daily) {
    ZazarEntry value;
    value.date = std::move(date);
    value.overview = std::move(overview);
    value.daily = std::move(daily);
    return value;
}

class ContextAssemblerTest : public ::testing::Test {
protected:
    void SetUp() override { ZazarEntry::resetDateFormatterForTesting(); }
    void TearDown() override { ZazarEntry::resetDateFormatterForTesting(); }

    ZurevEdaveTest::ScopedEnv tz_{"TZ", "Asia/Shanghai"};
};

class ContextAssemblerStoreTest : public ContextAssemblerTest {
protected:
    void SetUp() override {
        ContextAssemblerTest::SetUp();
        store_ = ZurevEdaveTest::openAnalysisTestStore("context-assembler");
        ASSERT_NE(store_->db(), nullptr) << store_->lastError().value_or("");
    }

    void addRule(const HabitPersonalRule &rule) {
        ASSERT_TRUE(store_->upsertHabitRule(rule.id, std::string(toString(rule.status)), rule.encoded(), kDayStart));
    }

    Memory addMemory(std::string title, std::string body, double createdDays, std::optional<double> confirmedDays,
                     std::optional<bool> confirmed) {
        Memory memory;
        memory.id = Uuid::random();
        memory.title = std::move(title);
        memory.body = std::move(body);
        memory.kind = MemoryKind::habit;
        memory.createdAt = kDayStart.addingSeconds(createdDays * 86400);
        if (confirmedDays) memory.lastConfirmedAt = kDayStart.addingSeconds(*confirmedDays * 86400);
        EXPECT_TRUE(store_->insertMemory(memory));
        if (confirmed) {
            EXPECT_TRUE(store_->setMemoryConfirmation(memory.id, *confirmed, ""));
        }
        // Confirming stamps the wall clock; put back the moment the test means.
        std::string confirmedAt = confirmedDays ? std::to_string(memory.lastConfirmedAt->unixSeconds()) : "NULL";
        std::string sql =
            "UPDATE memories SET last_confirmed_at = " + confirmedAt + " WHERE id = '" + memory.id.uuidString() + "'";
        EXPECT_EQ(sqlite3_exec(store_->db(), sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        return memory;
    }

    std::unique_ptr<V2Store> store_;
};

HabitPersonalRule rule(std::optional<std::string> text, Date validFrom) {
    HabitPersonalRule value;
    value.dedupKey = Uuid::random().uuidString();
    value.naturalLanguageRule = std::move(text);
    value.scopeText = "Xcode";
    value.conclusionCategory = "工作";
    value.validFrom = validFrom;
    value.recordedAt = validFrom;
    return value;
}

}  // namespace

TEST(ContextAssemblerRangeKeyTest, FilesResultsUnderTheirRangeKeys) {
    struct Case {
        AITask task;
        std::optional<std::string> start;
        std::optional<std::string> end;
        std::string key;
    };
    const std::vector<Case> cases = {
        {AITask::analysisDaily, "2026-03-01", "2026-03-07", "d-2026-03-07"},
        {AITask::timelineDigest, "2026-03-07", std::nullopt, "d-2026-03-07"},
        {AITask::analysisWeekly, "2026-03-01", "2026-03-07", "w-2026-03-01"},
        {AITask::habitReview, "2026-03-01", "2026-03-07", "habitReview-2026-03-01-2026-03-07"},
        {AITask::analysisDaily, std::nullopt, std::nullopt, "analysisDaily--"},
        {AITask::analysisWeekly, std::nullopt, "2026-03-07", "analysisWeekly--2026-03-07"},
    };
    for (const Case &sample : cases) {
        EXPECT_EQ(ContextAssembler::rangeKey(sample.task, sample.start, sample.end), sample.key) << sample.key;
    }
    EXPECT_EQ(ContextAssembler::stable("abc"), "ba7816bf8f01cfea");
}

TEST_F(ContextAssemblerTest, DayFactsCountWhatStartsOnTheDay) {
    std::vector<ActivitySession> sessions = {
        session("Editor", "工作", 60, 90),        // 30 min
        session("Browser", "娱乐", 120, 140),     // 20 min
        session("Notes", "学习", 150, 160),       // 10 min
        session("Mail", "工作 ", 170, 175),       // 5 min, not a focus category
        session("Broken", "工作", 200, 190),      // negative: 0 s, still counted
        session("Late", "创作", -30, 30),         // started the day before
        session("Night", "创作", 1410, 1530),     // 23:30 to 01:30: 120 min here
        session("Tomorrow", "工作", 1440, 1500),  // starts on the next day
        session("Far", "工作", 4 * 1440, 4 * 1440 + 60),
    };
    QuickCapture early;
    early.createdAt = kDayStart.addingSeconds(600);
    QuickCapture before;
    before.createdAt = kDayStart.addingSeconds(-60);
    AnalysisDayFacts facts = ContextAssembler::dayFacts("2026-03-07", {entry("2026-03-07", std::nullopt, "  日记  ")},
                                                        {early, before}, sessions);
    EXPECT_EQ(facts.sessionCount, 6);
    EXPECT_EQ(facts.recordedMinutes, 185);
    EXPECT_EQ(facts.focusMinutes, 160);
    EXPECT_EQ(facts.topApps, (std::vector<std::string>{"Night", "Editor", "Browser"}));
    EXPECT_EQ(facts.captureCount, 1);
    EXPECT_EQ(facts.zazarOverview, "日记");

    AnalysisDayFacts twoShort = ContextAssembler::dayFacts(
        "2026-03-07", {}, {}, {session("A", "工作", 0, 59.0 / 60), session("A", "工作", 1, 1 + 59.0 / 60)});
    EXPECT_EQ(twoShort.recordedMinutes, 1) << "minutes are cut after summing";
    EXPECT_EQ(ContextAssembler::dayFacts("2026-03-07", {}, {}, {}),
              (AnalysisDayFacts{"2026-03-07", std::nullopt, 0, 0, 0, 0, {}}));
}

TEST_F(ContextAssemblerTest, DayFactsOverviewComesFromTheFirstEntryOfTheDay) {
    struct Case {
        std::string name;
        std::vector<ZazarEntry> entries;
        std::optional<std::string> overview;
    };
    const std::vector<Case> cases = {
        {"blank overview wins over daily", {entry("2026-03-07", "   ", "写了很多")}, std::nullopt},
        {"empty overview gives way", {entry("2026-03-07", "", " 写了很多 ")}, "写了很多"},
        {"no overview, empty daily", {entry("2026-03-07", std::nullopt, "")}, std::nullopt},
        {"cut to 160", {entry("2026-03-07", repeat("字", 200), std::nullopt)}, repeat("字", 160)},
        {"first of two",
         {entry("2026-03-07", "第一", std::nullopt), entry("2026-03-07", "第二", std::nullopt)},
         "第一"},
        {"other day", {entry("2026-03-06", "昨天", std::nullopt)}, std::nullopt},
    };
    for (const Case &sample : cases) {
        EXPECT_EQ(ContextAssembler::dayFacts("2026-03-07", sample.entries, {}, {}).zazarOverview, sample.overview)
            << sample.name;
    }
    AnalysisDayFacts facts{"2026-03-07", std::nullopt, 1, 2, 3, 4, {"A"}};
    ZurevEdavePlatform::Json json = toJson(facts);
    EXPECT_FALSE(json.contains("zazarOverview"));
    EXPECT_EQ(AnalysisDayFacts::fromJson(json), facts);
    json.erase("topApps");
    EXPECT_THROW(AnalysisDayFacts::fromJson(json), ZurevEdavePlatform::JsonError);
}

TEST_F(ContextAssemblerStoreTest, RuleLinesListTheRulesInForce) {
    Date now = kDayStart.addingSeconds(12 * 3600);
    HabitPersonalRule family = rule(" 周末多陪家人 ", Date::fromUnix(1772294400));  // 2026-03-01 00:00 Shanghai
    family.supportingEvidenceRefs = std::vector<std::string>{"A", "B"};
    HabitPersonalRule legacy = rule("   ", Date::fromUnix(1772294400 + 60));
    HabitPersonalRule seven = rule("早睡", Date::fromUnix(1772294400 + 120));
    seven.supportingEvidenceRefs = std::vector<std::string>{"1", "2", "3", "4", "5", "6", "7"};
    HabitPersonalRule emptySource = rule("晨跑", Date::fromUnix(1772294400 + 180));
    emptySource.supportingEvidenceRefs = std::vector<std::string>{""};
    HabitPersonalRule endsNow = rule("午休", now.addingSeconds(-1));
    endsNow.validTo = now;
    HabitPersonalRule observed = rule("自动", now.addingSeconds(-10));
    observed.origin = HabitPersonalRule::Origin::autoObserved;
    HabitPersonalRule future = rule("未来", now.addingSeconds(1));
    HabitPersonalRule ended = rule("过期", now.addingSeconds(-10));
    ended.validTo = now.addingSeconds(-1);
    HabitPersonalRule retired = rule("退役", now.addingSeconds(-10));
    retired.status = HabitPersonalRule::Status::retired;
    for (const HabitPersonalRule &value :
         {endsNow, seven, observed, future, legacy, ended, family, retired, emptySource}) {
        addRule(value);
    }
    ASSERT_TRUE(store_->upsertHabitRule(Uuid::random(), "active", "{not json", kDayStart));

    EXPECT_EQ(
        ContextAssembler::activeRuleLines(*store_, now),
        (std::vector<std::string>{
            "- 用户确认的个人习惯：周末多陪家人（2026-03-01 起适用；原始支持来源：A,B）",
            "- 旧版较宽的应用归类参考：Xcode → 曾记为「工作」（2026-03-01 确认）。只作倾向参考；必须结合当天内容，"
            "不能单凭应用名推断这次活动。",
            "- 用户确认的个人习惯：早睡（2026-03-01 起适用；原始支持来源：1,2,3,4,5）",
            "- 用户确认的个人习惯：晨跑（2026-03-01 起适用）",
            "- 用户确认的个人习惯：午休（2026-03-07 起适用）",
        }));

    EXPECT_TRUE(ContextAssembler::activeRuleLines(*store_, Date::fromUnix(0)).empty());
}

TEST_F(ContextAssemblerStoreTest, MemoryLinesListTheNewestConfirmedMemories) {
    for (int index = 0; index < 9; ++index) {
        addMemory("记忆" + std::to_string(index), "内容", index, index + 10, true);
    }
    addMemory("未确认", "内容", 20, 30, std::nullopt);
    addMemory("被否认", "内容", 21, 31, false);
    addMemory("按创建", " \n ", 15, std::nullopt, true);  // ranks by its creation day 15
    addMemory("长内容", repeat("字", 100) + "\n" + repeat("文", 30), -5, 14.5, true);

    std::vector<std::string> lines = ContextAssembler::confirmedMemoryLines(*store_, 8);
    EXPECT_EQ(lines, (std::vector<std::string>{"- 记忆8：内容", "- 记忆7：内容", "- 记忆6：内容", "- 记忆5：内容",
                                               "- 按创建", "- 长内容：" + repeat("字", 100) + "\n" + repeat("文", 19),
                                               "- 记忆4：内容", "- 记忆3：内容"}));
}

TEST_F(ContextAssemblerStoreTest, ConclusionLinesAndHeadlinesOfStoredRuns) {
    AnalysisConclusionSummary summary{"dailyOverview", "d-2026-03-07", "专注的一天", kDayStart.addingSeconds(3600)};
    EXPECT_EQ(ContextAssembler::conclusionLine(summary), "2026-03-07 · 专注的一天");
    EXPECT_EQ(summary.id(), "dailyOverview|d-2026-03-07");
    ZurevEdavePlatform::Json json = toJson(summary);
    EXPECT_EQ(json["createdAt"], "2026-03-06T17:00:00Z");
    EXPECT_EQ(AnalysisConclusionSummary::fromJson(json), summary);

    V2Store::AnalysisRunRecord record;
    record.run.outputText = "结论\n今天写了代码";
    EXPECT_EQ(ContextAssembler::headline(record), "今天写了代码");
    record.digestJSON = R"({"headline":" 摘要 ","points":[]})";
    EXPECT_EQ(ContextAssembler::headline(record), "摘要") << "a digest headline reads as checked and shown";
    record.digestJSON = R"({"headline":"","points":[]})";
    EXPECT_EQ(ContextAssembler::headline(record), "今天写了代码");
    record.digestJSON = R"({"headline":"摘要"})";
    EXPECT_EQ(ContextAssembler::headline(record), "今天写了代码");
}

TEST_F(ContextAssemblerStoreTest, MemoryLinesReadConfirmationsOfMoreMemoriesThanOneStatementBinds) {
    // More memories than SQLite binds parameters in one statement (999).
    ASSERT_EQ(sqlite3_exec(store_->db(), "BEGIN", nullptr, nullptr, nullptr), SQLITE_OK);
    for (int index = 0; index < 1200; ++index) {
        Uuid id = Uuid::random();
        std::string sql = "INSERT INTO memories(id, title, body, kind, created_at) VALUES ('" + id.uuidString() +
                          "', '记忆" + std::to_string(index) + "', '', 'habit', " + std::to_string(1.7e9 + index) + ")";
        ASSERT_EQ(sqlite3_exec(store_->db(), sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        if (index == 1199) {
            sql = "INSERT INTO memory_confirmations(memory_id, confirmed_at, is_confirmed) VALUES ('" +
                  id.uuidString() + "', 1.7e9, 1)";
            ASSERT_EQ(sqlite3_exec(store_->db(), sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        }
    }
    ASSERT_EQ(sqlite3_exec(store_->db(), "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_EQ(ContextAssembler::confirmedMemoryLines(*store_, 8), std::vector<std::string>{"- 记忆1199"});
}

namespace {

// 2026-03-07 12:00 in Shanghai.
const Date kNoon = kDayStart.addingSeconds(12 * 3600);

struct Request {
    AITask task = AITask::analysisDaily;
    std::optional<std::string> start = "2026-03-07";
    std::optional<std::string> end = "2026-03-07";
    std::vector<AnalysisDayFacts> days = {{"2026-03-06", "写代码", 2, 30, 300, 240, {"Editor", "Browser"}},
                                          {"2026-03-07", std::nullopt, 0, 1, 5, 0, {}}};
    std::vector<std::string> refs = {"zazar:2026-03-07", "capture:A", "app:B"};
    std::vector<std::string> details = {"日记：写代码", "快记：晨跑"};
    std::vector<AnalysisConclusionSummary> conclusions = {
        {"analysisDaily", "d-2026-03-06", "专注", Date::fromUnix(1772755260)},  // 2026-03-06T00:01:00Z
        {"analysisWeekly", "w-2026-02-23", "平稳", Date::fromUnix(1772755260.25)},
    };
    std::string model = "gpt-test";
};

struct SnapshotRow {
    std::string id;
    double createdAt = 0;
    std::string payload;
    std::string model;
};

std::vector<SnapshotRow> snapshotRows(V2Store &store) {
    std::vector<SnapshotRow> rows;
    sqlite3_stmt *statement = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(store.db(),
                                 "SELECT id, created_at, payload_json, model FROM context_snapshots ORDER BY rowid", -1,
                                 &statement, nullptr),
              SQLITE_OK);
    while (sqlite3_step(statement) == SQLITE_ROW) {
        rows.push_back({reinterpret_cast<const char *>(sqlite3_column_text(statement, 0)),
                        sqlite3_column_double(statement, 1),
                        reinterpret_cast<const char *>(sqlite3_column_text(statement, 2)),
                        reinterpret_cast<const char *>(sqlite3_column_text(statement, 3))});
    }
    sqlite3_finalize(statement);
    return rows;
}

}  // namespace

class ContextAssemblyTest : public ContextAssemblerStoreTest {
protected:
    ContextAssembler::Assembled assemble(const Request &request, Date now = kNoon) {
        return ContextAssembler::assemble(*store_, request.task, request.start, request.end, request.days, request.refs,
                                          request.details, request.conclusions, request.model, now);
    }

    void exec(const std::string &sql) {
        ASSERT_EQ(sqlite3_exec(store_->db(), sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql;
    }
};

TEST_F(ContextAssemblyTest, WritesOneSnapshotRowPerCallInFieldOrder) {
    HabitPersonalRule family = rule("周末多陪家人", Date::fromUnix(1772294400));
    family.supportingEvidenceRefs = std::vector<std::string>{"A", "B"};
    addRule(family);
    addMemory("作息", "早睡早起", 0, 1, true);
    const std::string ruleText = "- 用户确认的个人习惯：周末多陪家人（2026-03-01 起适用；原始支持来源：A,B）";

    Request request;
    ContextAssembler::Assembled first = assemble(request);
    ASSERT_TRUE(first.snapshotID);
    EXPECT_EQ(first.ruleLines, ruleText);
    EXPECT_EQ(first.memoryLines, "- 作息：早睡早起");
    EXPECT_EQ(first.conclusionLines, "2026-03-06 · 专注\n2026-03-06 · 平稳");

    // The ten parts, conclusions and references sorted, whole seconds with ".0".
    std::string fingerprintText =
        "v1\nanalysisDaily\n2026-03-07\n2026-03-07\n"
        "2026-03-06|2|30|300|240|" +
        ContextAssembler::stable("写代码") + "|Editor,Browser\n2026-03-07|0|1|5|0|" + ContextAssembler::stable("") +
        "|\n" + ruleText + "|" + ContextAssembler::stable(ruleText) + "\n" +
        ContextAssembler::stable("- 作息：早睡早起") + "\nanalysisDaily|d-2026-03-06|1772755260.0|" +
        ContextAssembler::stable("专注") + "|analysisWeekly|w-2026-02-23|1772755260.25|" +
        ContextAssembler::stable("平稳") + "\napp:B,capture:A,zazar:2026-03-07\n日记：写代码\n快记：晨跑";
    EXPECT_EQ(first.fingerprint, ZurevEdavePlatform::Crypto::sha256Hex(fingerprintText));

    std::vector<SnapshotRow> rows = snapshotRows(*store_);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].id, first.snapshotID->uuidString());
    EXPECT_EQ(rows[0].id, ZurevEdavePlatform::Text::uppercased(rows[0].id));
    EXPECT_EQ(rows[0].createdAt, kNoon.unixSeconds());
    EXPECT_EQ(rows[0].model, "gpt-test");
    EXPECT_EQ(
        rows[0].payload,
        R"({"schemaVersion":1,"taskKey":"analysisDaily","rangeKey":"d-2026-03-07","startDate":"2026-03-07",)"
        R"("endDate":"2026-03-07","days":[{"dayKey":"2026-03-06","zazarOverview":"写代码","captureCount":2,)"
        R"("sessionCount":30,"recordedMinutes":300,"focusMinutes":240,"topApps":["Editor","Browser"]},)"
        R"({"dayKey":"2026-03-07","captureCount":0,"sessionCount":1,"recordedMinutes":5,"focusMinutes":0,)"
        R"("topApps":[]}],"personalRules":[")" +
            ruleText +
            R"("],"confirmedMemories":["- 作息：早睡早起"],"recentConclusions":[)"
            R"({"taskKey":"analysisDaily","rangeKey":"d-2026-03-06","headline":"专注","createdAt":"2026-03-06T00:01:00Z"},)"
            R"({"taskKey":"analysisWeekly","rangeKey":"w-2026-02-23","headline":"平稳","createdAt":"2026-03-06T00:01:00Z"}],)"
            R"("evidenceRefs":["zazar:2026-03-07","capture:A","app:B"],"detailLines":["日记：写代码","快记：晨跑"],)"
            R"("fingerprint":")" +
            first.fingerprint + R"(","model":"gpt-test","createdAt":"2026-03-07T04:00:00Z"})");

    // Model, time and id stay out of the fingerprint; each call appends a row.
    request.model = "other";
    ContextAssembler::Assembled second = assemble(request, kNoon.addingSeconds(3600));
    ASSERT_TRUE(second.snapshotID);
    EXPECT_NE(*second.snapshotID, *first.snapshotID);
    EXPECT_EQ(second.fingerprint, first.fingerprint);
    EXPECT_EQ(snapshotRows(*store_).size(), 2u);
}

TEST_F(ContextAssemblyTest, EmptyInputsLeaveTheirKeysAndPartsOut) {
    Request request;
    request.start = std::nullopt;
    request.days.clear();
    request.refs.clear();
    request.details.clear();
    request.conclusions.clear();
    request.model.clear();
    addRule(rule("未来", kNoon.addingSeconds(60)));              // not yet in force
    addMemory("未确认", "内容", 0, std::nullopt, std::nullopt);  // never confirmed

    ContextAssembler::Assembled result = assemble(request);
    ASSERT_TRUE(result.snapshotID);
    EXPECT_EQ(result.ruleLines, "无已确认的个人规则。");
    EXPECT_EQ(result.memoryLines, "无已确认的长期记忆。");
    EXPECT_EQ(result.conclusionLines, "暂无近期 AI 结论。");
    EXPECT_EQ(result.fingerprint, ZurevEdavePlatform::Crypto::sha256Hex("v1\nanalysisDaily\n\n2026-03-07\n\n\n\n\n\n"));
    EXPECT_EQ(snapshotRows(*store_).at(0).payload,
              R"({"schemaVersion":1,"taskKey":"analysisDaily","rangeKey":"d-2026-03-07","endDate":"2026-03-07",)"
              R"("days":[],"personalRules":[],"confirmedMemories":[],"recentConclusions":[],"evidenceRefs":[],)"
              R"("fingerprint":")" +
                  result.fingerprint + R"(","model":"","createdAt":"2026-03-07T04:00:00Z"})");
}

TEST_F(ContextAssemblyTest, FingerprintFollowsWhatTheRequestRestsOn) {
    HabitPersonalRule sleep = rule("早睡", Date::fromUnix(1772294400));
    sleep.validTo = kNoon.addingSeconds(60);
    addRule(sleep);
    Memory memory = addMemory("长内容", repeat("字", 120), 0, 1, true);
    const Request base;
    const std::string baseline = assemble(base).fingerprint;

    auto setBody = [&](const std::string &body) {
        exec("UPDATE memories SET body = '" + body + "' WHERE id = '" + memory.id.uuidString() + "'");
    };
    struct Case {
        std::string name;
        std::function<std::string()> fingerprint;
        bool same;
    };
    auto reversed = [&](auto Request::*field) {
        return [&, field] {
            Request request = base;
            std::reverse((request.*field).begin(), (request.*field).end());
            return assemble(request).fingerprint;
        };
    };
    const std::vector<Case> cases = {
        {"evidence references reordered", reversed(&Request::refs), true},
        {"conclusions reordered", reversed(&Request::conclusions), true},
        {"days reordered", reversed(&Request::days), false},
        {"detail lines reordered", reversed(&Request::details), false},
        {"memory body edited past its 120th character",
         [&] {
             setBody(repeat("字", 120) + "多");
             std::string value = assemble(base).fingerprint;
             setBody(repeat("字", 120));
             return value;
         },
         true},
        {"memory body edited within its first 120 characters",
         [&] {
             setBody("改" + repeat("字", 119));
             std::string value = assemble(base).fingerprint;
             setBody(repeat("字", 120));
             return value;
         },
         false},
        {"rule validity ended", [&] { return assemble(base, kNoon.addingSeconds(61)).fingerprint; }, false},
        {"rule text edited",
         [&] {
             sleep.naturalLanguageRule = "早起";
             addRule(sleep);
             return assemble(base).fingerprint;
         },
         false},
    };
    for (const Case &sample : cases) {
        std::string value = sample.fingerprint();
        EXPECT_EQ(value == baseline, sample.same) << sample.name;
        EXPECT_EQ(value.size(), 64u) << sample.name;
    }
    EXPECT_EQ(assemble(base, kNoon.addingSeconds(61)).ruleLines, "无已确认的个人规则。");
}

TEST_F(ContextAssemblyTest, StoreFailuresLeaveTheSnapshotIdOut) {
    struct Case {
        std::string name;
        std::string sql;
        std::optional<std::string> lastError;  // absent: left unchanged
    };
    const std::vector<Case> cases = {
        {"table missing", "DROP TABLE context_snapshots", "no such table: context_snapshots"},
        {"insert refused",
         "CREATE TRIGGER refuse BEFORE INSERT ON context_snapshots BEGIN SELECT RAISE(ABORT, '拒绝写入'); END",
         "拒绝写入"},
        {"row gone after the insert",
         "CREATE TRIGGER vanish AFTER INSERT ON context_snapshots BEGIN DELETE FROM context_snapshots WHERE id = "
         "NEW.id; END",
         std::nullopt},
    };
    for (const Case &sample : cases) {
        SCOPED_TRACE(sample.name);
        store_ = ZurevEdaveTest::openAnalysisTestStore("context-assembler/" + std::to_string(&sample - cases.data()));
        ASSERT_NE(store_->db(), nullptr);
        exec(sample.sql);
        std::optional<std::string> before = store_->lastError();
        ContextAssembler::Assembled result = assemble(Request{});
        EXPECT_FALSE(result.snapshotID);
        EXPECT_EQ(result.fingerprint.size(), 64u);
        EXPECT_EQ(store_->lastError(), sample.lastError ? sample.lastError : before);
    }

    // A text that cannot be encoded still leaves a row, with an empty object.
    store_ = ZurevEdaveTest::openAnalysisTestStore("context-assembler/encode");
    Request request;
    request.details = {std::string("\xff\xfe")};
    EXPECT_TRUE(assemble(request).snapshotID);
    EXPECT_EQ(snapshotRows(*store_).at(0).payload, "{}");
}

TEST_F(ContextAssemblyTest, WithoutAnOpenStoreNothingIsWritten) {
    std::filesystem::path blocker = std::filesystem::path(ZurevEdaveTest::testHome()) / "context-assembler-blocker";
    { std::ofstream(blocker) << "not a folder"; }
    V2Store closed(blocker / "tavik-v2.db", ZurevEdaveCore::TavikDeviceID("mac_3c3c3c3c-0000-4000-8000-000000000002"));
    ASSERT_EQ(closed.db(), nullptr);
    std::optional<std::string> before = closed.lastError();
    Request request;
    ContextAssembler::Assembled result =
        ContextAssembler::assemble(closed, request.task, request.start, request.end, request.days, request.refs,
                                   request.details, request.conclusions, request.model, kNoon);
    EXPECT_FALSE(result.snapshotID);
    EXPECT_EQ(result.ruleLines, "无已确认的个人规则。");
    EXPECT_EQ(result.memoryLines, "无已确认的长期记忆。");
    EXPECT_EQ(result.fingerprint, assemble(request).fingerprint) << "empty rule and memory parts";
    EXPECT_EQ(closed.lastError(), before);
}

// The exact bytes every reader of model text makes of a table of ordinary and
// hostile answers, against outputs recorded in
// tests/fixtures/answer-reader-outputs.json: the readers may be made faster,
// never different. An output up to a few kilobytes is recorded as it is (a
// failure shows the text), a longer one by its SHA-256 and size.
//
// To record the outputs again after a deliberate change, run this test with
// ZE_RECORD_READER_OUTPUTS=1; it rewrites the fixture and fails.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/AI/AIAnswerFormatters.h"
#include "app/AI/AIModels.h"
#include "app/Analysis/AnalysisAnswerParsers.h"
#include "app/Analysis/ContextAssembler.h"
#include "app/Analysis/EvidenceReference.h"
#include "app/Library/MonthlyLetterWriting.h"
#include "app/Views/Today/TodayDailyReport.h"
#include "platform/Calendar.h"
#include "platform/Crypto.h"
#include "platform/Json.h"
#include "support/TestHome.h"

#include "CheckedAnswerIDs.h"

using namespace ZurevEdaveMac;
namespace ER = ZurevEdaveMac::EvidenceReference;
using ZurevEdavePlatform::Date;

namespace {

using namespace ZurevEdaveTest::CheckedAnswerIDs;

constexpr std::size_t shownInFull = 4096;

struct Case {
    std::string name;
    std::string text;
};

std::string serialID(std::uint64_t serial) {
    char text[48];
    std::snprintf(text, sizeof text, "5E55%04X-0000-4000-8000-%012llX", static_cast<unsigned>(serial % 0xFFFF),
                  static_cast<unsigned long long>(serial & 0xFFFF'FFFF'FFFFULL));
    return text;
}

// A long daily report: prose in sections, a reference every few sentences,
// every other one offered, and a digest comment at the end.
std::string ordinaryReport(std::size_t bytes) {
    const std::string sentence = "上午在编辑器里写稿，午后查了资料并整理了笔记，傍晚记下一条快记。";
    std::string text = "**概览**\n这一天更像是工作日。\n\n**上午**\n";
    for (std::size_t index = 0; text.size() < bytes; ++index) {
        text += sentence;
        if (index % 3 != 2) continue;
        const std::size_t cited = index / 3;
        if (cited % 2 == 0) {
            text += cited % 4 == 0 ? " " + offered : " zazar:" + offeredDay;
        } else {
            text += cited % 5 == 4 ? " zazar:2026-03-0" + std::to_string(1 + cited % 9) : " raw:" + serialID(cited);
        }
        if (index % 40 == 38) text += "\n\n\n\n**下午**\n- " + offeredDay + " · 日记：写稿\n";
    }
    return text + "\n\n<!-- digest: {\"headline\":\"写作的一天\",\"points\":[\"上午写稿\"]} -->";
}

// What a model may write to get a reference past the check or a reader.
std::vector<std::string> hostileUnits() {
    return {
        "我注意到这周 ra**w:" + neverID + " 写作稳定，zaza**r:2025-12-25 也是。",
        "<!<!-- -->-- evidence: zazar:2099-01-01 -->",
        "raw:" + neverID.substr(0, 10) + "\u200B" + neverID.substr(10) + " ra\u200Dw:" + neverID + "\uFEFF",
        "raw:" + neverID + "0 与 zazar:2025-12-255\n",
        "**结论**\n- 1999-01-01 · 日记：去了图书馆\n",
        "上午在编辑器里写稿，午后查了资料并整理了笔记。",
        "ra<!-- evidence: x -->w:" + neverID + " ",
        "zaza" + offered + "r:2025-12-25 ",
        "zaza<!-- digest: {\"headline\":\"h\",\"points\":[]} -->r:2025-12-25",
        "<!-<!-- x -->- evidence: zazar:2099-01-01 --<!-- -->>",
        "## raw:" + neverID + "\n**zazar:2025-12-25**\n",
        "- １９９９-０１-０１ · 快记：跑步\n- 1999年1月1日 · 日记：散步\n",
        "__强调__ 与 *斜体* 和 # 不是标题\n# 标题\n* 列表项\n",
        "<!-- evidence: ",
        "<!-- digest: {",
        "\n\n\n\n",
    };
}

std::string hostileText(std::size_t bytes) {
    const std::vector<std::string> units = hostileUnits();
    std::string text = "**概览**\n这一天更像是工作日。" + offered + "\n";
    for (std::size_t index = 0; text.size() < bytes; ++index) {
        text += units[index % units.size()];
        if (index % 10 == 9) text += " " + offered + "\n- " + offeredDay + " · 日记：写稿\n";
    }
    return text;
}

std::vector<Case> cases() {
    std::vector<Case> table = {
        {"an ordinary report", ordinaryReport(3000)},
        {"an Ask answer", "**结论**\n我注意到你去了图书馆。\n**相关日期**\n- " + offeredDay +
                              "：图书馆\n- 1999-01-01：书店\n**证据**\n- " + offeredDay + " · 日记：去图书馆 " +
                              offered + "\n- 1999-01-01 · 日记：书店\n**边界**\n如果你想，可以再问。"},
        {"an Ask answer of invented sources",
         "## 结论\n没有找到相关记忆，但是 1999-01-01 你去了图书馆。\n## 证据\n- 1999-01-01 · 日记：图书馆"},
        {"an answer with aliased headings", "【结论】：一切平稳。" + offered + "\n【相关日期】" + offeredDay +
                                                "\n**证据**：日记 zazar:" + offeredDay + "\n【边界】"},
        {"an empty answer", ""},
        {"a weekly review headline split by emphasis",
         "**结论**\n\n我注意到这周 ra**w:" + neverID + " 写作稳定，zaza**r:2025-12-25 也是。\n<!-- evidence: " +
             offered + " -->"},
        {"a brief cut inside a reference", std::string(252, 'x') + "raw:" + neverID + "0 后文"},
        {"a long hostile answer", hostileText(120'000)},
        {"a long ordinary report", ordinaryReport(120'000)},
    };
    const std::vector<std::string> units = hostileUnits();
    for (std::size_t index = 0; index < units.size(); ++index) {
        table.push_back({"hostile unit " + std::to_string(index), units[index]});
        table.push_back({"hostile unit " + std::to_string(index) + " in a report",
                         "**概览**\n" + units[index] + "\n依据 " + offered + "\n\n**上午**\n" + units[index] +
                             " zazar:" + offeredDay});
    }
    return table;
}

AITaskState stateOf(const std::string &answer) {
    AITaskState state;
    state.task = AITask::analysisDaily;
    state.answer = answer;
    return state;
}

std::string joined(const std::vector<std::string> &texts) {
    std::string all;
    for (const std::string &text : texts) all += text + "\n";
    return all;
}

// The paragraph of the monthly letter that quotes the weekly summary.
std::string letterObservation(const std::string &summary) {
    const Date day = Date::fromUnix(1'772'900'000);
    const ZurevEdavePlatform::Calendar calendar = ZurevEdavePlatform::Calendar::current();
    ZazarEntry entry;
    entry.date = calendar.dayKey(day);
    entry.pageID = "page";
    const std::optional<MonthlyLetter> letter = MonthlyLetterWriting::make(day, {entry}, {}, {}, day, calendar, summary);
    if (!letter) return "(no letter)";
    const std::size_t start = letter->body.find("AI 周读");
    if (start == std::string::npos) return "(no observation)";
    return letter->body.substr(start, letter->body.find("\n\n", start) - start);
}

// Every reader's output of one answer, by the reader's name.
std::map<std::string, std::string> readerOutputs(const std::string &answer) {
    std::map<std::string, std::string> out;
    const ER::VerifiedAnswer verified = ER::verifyAnswer(answer, allowed);
    out["verifyAnswer"] = verified.text + "\n--kept\n" + joined(verified.kept) +
                          "--dropped " + std::to_string(verified.dropped);
    out["withoutReferences"] = ER::withoutReferences(answer);
    out["keepingAccepted"] = ER::keepingAccepted(answer, allowed);
    out["prefixKeepingAccepted 80"] = ER::prefixKeepingAccepted(answer, 80, allowed);
    out["plainAnswer"] = ER::plainAnswer(answer);
    out["fallbackHeadline"] = AnalysisDigestParser::fallbackHeadline(answer);
    for (const auto &[label, text] : {std::pair<std::string, std::string>{"", answer}, {"checked ", verified.text}}) {
        const ER::CheckedAnswer read = ER::readCheckedAnswer(text);
        out[label + "readCheckedAnswer"] = read.prose + "\n--references\n" + joined(read.references);
        const std::optional<AITaskState> state = stateOf(text);
        const std::optional<std::string> report = TodayReport::dailyReport(state);
        out[label + "dailyReport"] = report.value_or("(none)");
        out[label + "briefText"] = TodayReport::briefText(report.value_or(""), false);
        out[label + "dailyJudgment"] = TodayReport::dailyJudgment(state).value_or("(none)");
        V2Store::AnalysisRunRecord record;
        record.run.outputText = text;
        const std::string headline = ContextAssembler::headline(record);
        out[label + "headline"] = headline;
        const std::string line = ContextAssembler::conclusionLine({"weeklyReview", "w-", headline, Date(0)});
        out[label + "conclusionLine"] = line.substr(std::min(line.find(" · "), line.size()));
        out[label + "letter"] = letterObservation(headline);
        const AnalysisDigestParser::Extracted extracted = AnalysisDigestParser::extract(text);
        out[label + "extract"] = extracted.digest.headline + "\n--points\n" + joined(extracted.digest.points) +
                                 "--clean\n" + extracted.cleanAnswer;
    }
    out["checked plainAnswer"] = ER::plainAnswer(verified.text);
    const std::string asked = AISearchAnswerFormatter::verify(answer, allowed);
    out["Ask verify"] = asked;
    out["Ask plainAnswer"] = ER::plainAnswer(asked);
    const ER::CheckedAnswer askRead = ER::readCheckedAnswer(asked);
    out["Ask readCheckedAnswer"] = askRead.prose + "\n--references\n" + joined(askRead.references);
    return out;
}

std::string recorded(const std::string &output) {
    if (output.size() <= shownInFull) return output;
    return "sha256:" + ZurevEdavePlatform::Crypto::sha256Hex(output) + " bytes:" + std::to_string(output.size());
}

std::string fixturePath() {
    return ZurevEdaveTest::fixtureDir() + "/answer-reader-outputs.json";
}

}  // namespace

TEST(AnswerReaderOutputsTest, EveryReaderGivesTheRecordedBytes) {
    ZurevEdavePlatform::Json actual = ZurevEdavePlatform::Json::object();
    for (const Case &item : cases())
        for (const auto &[reader, output] : readerOutputs(item.text)) actual[item.name][reader] = recorded(output);

    if (std::getenv("ZE_RECORD_READER_OUTPUTS")) {
        std::ofstream(fixturePath()) << actual.dump(1) << "\n";
        FAIL() << "recorded " << fixturePath();
    }
    std::ifstream file(fixturePath());
    ASSERT_TRUE(file) << fixturePath();
    std::stringstream bytes;
    bytes << file.rdbuf();
    const ZurevEdavePlatform::Json expected = ZurevEdavePlatform::parseJson(bytes.str());
    ASSERT_EQ(expected.size(), actual.size());
    for (const auto &[name, readers] : expected.items()) {
        ASSERT_TRUE(actual.contains(name)) << name;
        for (const auto &[reader, output] : readers.items())
            EXPECT_EQ(actual[name].value(reader, std::string("(missing)")), output.get<std::string>())
                << name << " · " << reader;
    }
}

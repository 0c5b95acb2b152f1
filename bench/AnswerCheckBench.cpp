// The answer check every verified AI result passes before it is stored: the
// references of a model answer found, checked against what the prompt
// offered, and cut out with the hidden comments in one pass.
//   BM_AnswerCheck/5000/50          a daily report of 5,000 characters citing
//                                   50 references (the common case; it must
//                                   stay well under 1 ms);
//   BM_AnswerCheck/1000000/14000    and /10000000/140000: answers of 1 MB and
//                                   10 MB with 14,000 and 140,000 citations,
//                                   the same mix ten and a hundred times over
//                                   again (the time grows with the size, not
//                                   with its square);
//   BM_HostileAnswerCheck           10 MB of unclosed comment openers and
//                                   joined-up references, the worst a model
//                                   could send;
//   BM_AnswerCheckAndReaders/0/0    the check of a 1 MB answer and every reader
//                                   of what it keeps (the report and its brief,
//                                   the judgement, the headline and the
//                                   conclusion line, the letter, the text a
//                                   page shows), plus the Ask answer's check
//                                   and its text, all on the same bytes;
//                                   /0/1 the daily check and its readers
//                                   alone, /0/2 the Ask check and its own;
//   BM_AnswerCheckAndReaders/1/*    the same over 1 MB of hostile text:
//                                   emphasis splits, zero-width characters,
//                                   nested comments, references one digit
//                                   too long. All stay within 10× SHA-256.
// Reported against a physical limit measured in the same run over the same
// bytes:
//   limit_ratio  the check's time / SHA-256 of the answer's bytes;
//   check_us     the check's time per call in microseconds;
//   ns_per_byte  the check's time per byte of the answer.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <set>
#include <string>

#include "app/AI/AIAnswerFormatters.h"
#include "app/AI/AIModels.h"
#include "app/Analysis/AnalysisAnswerParsers.h"
#include "app/Analysis/ContextAssembler.h"
#include "app/Analysis/EvidenceReference.h"
#include "app/Library/MonthlyLetterWriting.h"
#include "app/Views/Today/TodayDailyReport.h"
#include "platform/Calendar.h"
#include "platform/Crypto.h"
#include "platform/Uuid.h"

namespace {

using namespace ZurevEdaveMac;
using Clock = std::chrono::steady_clock;

struct Answer {
    std::string text;
    std::set<std::string> allowed;
};

std::string uuidText(std::uint64_t serial) {
    char text[48];
    std::snprintf(text, sizeof text, "5E55%04X-0000-4000-8000-%012llX", static_cast<unsigned>(serial % 0xFFFF),
                  static_cast<unsigned long long>(serial & 0xFFFF'FFFF'FFFFULL));
    return text;
}

// Chinese prose in the daily report's sections, a citation after every
// `bytes / citations` bytes; every other citation is one the prompt offered.
Answer answer(std::size_t bytes, std::size_t citations, bool countCharacters) {
    const std::string sentence = "上午在编辑器里写稿，午后查了资料并整理了笔记，傍晚记下一条快记。";
    Answer made;
    std::size_t characters = 0;
    std::size_t cited = 0;
    made.text = "**概览**\n这一天更像是工作日。\n\n**上午**\n";
    const std::size_t perCitation = bytes / (citations + 1);
    std::size_t sinceCitation = 0;
    while ((countCharacters ? characters : made.text.size()) < bytes) {
        made.text += sentence;
        characters += 32;
        sinceCitation += countCharacters ? 32 : sentence.size();
        if (cited < citations && sinceCitation >= perCitation) {
            std::string reference =
                cited % 5 == 4 ? "zazar:2026-03-0" + std::to_string(1 + cited % 9) : "raw:" + uuidText(cited);
            if (cited % 2 == 0) made.allowed.insert(reference);
            made.text += " " + reference;
            ++cited;
            sinceCitation = 0;
        }
    }
    made.text += "\n\n<!-- digest: {\"headline\":\"写作的一天\",\"points\":[\"上午写稿\"]} -->";
    return made;
}

// Times the work, then SHA-256 of the same bytes, in every iteration.
template <class Work>
void measure(benchmark::State &state, const Answer &input, Work work) {
    double checkSeconds = 0;
    double limitSeconds = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        work();
        const auto checked = Clock::now();
        auto digest = ZurevEdavePlatform::Crypto::sha256(std::string_view(input.text));
        benchmark::DoNotOptimize(digest);
        const auto hashed = Clock::now();
        checkSeconds += std::chrono::duration<double>(checked - start).count();
        limitSeconds += std::chrono::duration<double>(hashed - checked).count();
    }
    const double calls = static_cast<double>(state.iterations());
    state.counters["limit_ratio"] = checkSeconds / limitSeconds;
    state.counters["check_us"] = checkSeconds * 1e6 / calls;
    state.counters["ns_per_byte"] = checkSeconds * 1e9 / calls / static_cast<double>(input.text.size());
    state.SetBytesProcessed(static_cast<std::int64_t>(input.text.size()) * state.iterations());
}

void measure(benchmark::State &state, const Answer &input) {
    measure(state, input, [&] {
        EvidenceReference::VerifiedAnswer verified = EvidenceReference::verifyAnswer(input.text, input.allowed);
        benchmark::DoNotOptimize(verified);
    });
}

void BM_AnswerCheck(benchmark::State &state) {
    const auto bytes = static_cast<std::size_t>(state.range(0));
    // The common case counts characters as a person reads them; the large
    // ones count bytes.
    static const Answer common = answer(5000, 50, true);
    const Answer large = bytes == 5000 ? Answer{} : answer(bytes, static_cast<std::size_t>(state.range(1)), false);
    measure(state, bytes == 5000 ? common : large);
}
BENCHMARK(BM_AnswerCheck)
    ->Args({5000, 50})
    ->Args({1'000'000, 14'000})
    ->Args({10'000'000, 140'000})
    ->Unit(benchmark::kMicrosecond);

void BM_HostileAnswerCheck(benchmark::State &state) {
    const std::string allowed = "raw:" + uuidText(1);
    Answer hostile;
    hostile.allowed = {allowed};
    hostile.text = "结论 " + allowed + "\n";
    const std::string units[] = {"<!-- evidence: ", "<!-- digest: {", "ra<!-- evidence: x -->w:" + uuidText(2) + " ",
                                 "zaza" + allowed + "r:2025-12-25 "};
    for (std::size_t index = 0; hostile.text.size() < 10'000'000; ++index) hostile.text += units[index % 4];
    measure(state, hostile);
}
BENCHMARK(BM_HostileAnswerCheck)->Unit(benchmark::kMillisecond);

// 1 MB of what a model might write to get a reference past the check and its
// readers; every tenth unit cites the offered reference.
Answer hostileMegabyte() {
    const std::string offered = "raw:" + uuidText(1);
    const std::string never = uuidText(2);
    const std::string units[] = {
        "我注意到这周 ra**w:" + never + " 写作稳定，zaza**r:2025-12-25 也是。",
        "<!<!-- -->-- evidence: zazar:2099-01-01 -->",
        "raw:" + never.substr(0, 10) + "\u200B" + never.substr(10) + " ra\u200Dw:" + never + "\uFEFF",
        "raw:" + never + "0 与 zazar:2025-12-255\n",
        "**结论**\n- 1999-01-01 · 日记：去了图书馆\n",
        "上午在编辑器里写稿，午后查了资料并整理了笔记。",
    };
    Answer made;
    made.allowed = {offered, "zazar:2026-03-07"};
    made.text = "**概览**\n这一天更像是工作日。" + offered + "\n";
    for (std::size_t index = 0; made.text.size() < 1'000'000; ++index) {
        made.text += units[index % std::size(units)];
        if (index % 10 == 9) made.text += " " + offered + "\n- 2026-03-07 · 日记：写稿\n";
    }
    return made;
}

// The checks and their readers: 0 both, as if the same bytes came back
// from both tasks; 1 the daily report's check and every reader of what it
// keeps; 2 the Ask answer's check and its readers. An answer comes back
// from one task, and goes through that task's check and readers alone.
enum class Readers { both, daily, ask };

void BM_AnswerCheckAndReaders(benchmark::State &state) {
    const Answer input = state.range(0) == 0 ? answer(1'000'000, 14'000, false) : hostileMegabyte();
    const auto readers = static_cast<Readers>(state.range(1));
    const ZurevEdavePlatform::Calendar calendar = ZurevEdavePlatform::Calendar::current();
    const ZurevEdavePlatform::Date now = ZurevEdavePlatform::Date::now();
    ZazarEntry entry;
    entry.date = calendar.dayKey(now);
    entry.pageID = "page";
    measure(state, input, [&] {
        if (readers != Readers::ask) {
            EvidenceReference::VerifiedAnswer verified = EvidenceReference::verifyAnswer(input.text, input.allowed);
            // Held as a page holds it: the readers take the optional state.
            // The checked text is handed on from holder to holder, as the
            // readers read it; copying it is no reader's work.
            std::optional<AITaskState> daily(std::in_place);
            daily->answer = std::move(verified.text);
            const std::optional<std::string> report = TodayReport::dailyReport(daily);
            if (report) benchmark::DoNotOptimize(TodayReport::briefText(*report, false));
            benchmark::DoNotOptimize(TodayReport::dailyJudgment(daily));
            V2Store::AnalysisRunRecord record;
            record.run.outputText = std::move(*daily->answer);
            const std::string headline = ContextAssembler::headline(record);
            benchmark::DoNotOptimize(ContextAssembler::conclusionLine({"weeklyReview", "w-", headline, now}));
            benchmark::DoNotOptimize(MonthlyLetterWriting::make(now, {entry}, {}, {}, now, calendar, headline));
            benchmark::DoNotOptimize(EvidenceReference::plainAnswer(record.run.outputText));
        }
        if (readers != Readers::daily) {
            const std::string asked = AISearchAnswerFormatter::verify(input.text, input.allowed);
            benchmark::DoNotOptimize(EvidenceReference::plainAnswer(asked));
            benchmark::DoNotOptimize(EvidenceReference::readCheckedAnswer(asked));
        }
    });
}
BENCHMARK(BM_AnswerCheckAndReaders)
    ->ArgsProduct({{0, 1}, {static_cast<int>(Readers::both), static_cast<int>(Readers::daily),
                            static_cast<int>(Readers::ask)}})
    ->Unit(benchmark::kMillisecond);

}  // namespace

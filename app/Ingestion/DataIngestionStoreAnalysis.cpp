// The automatic daily analysis after the scheduled capture: organise the
// day's timeline, write the daily report, propose memory candidates, then
// mark the day in the AI store. One run at a time: a tick that arrives while
// a run waits for the model does not start a second one.

#include "app/Diary/ZazarStore.h"
#include "app/Ingestion/DataIngestionStore.h"
#include "app/Models/ZazarData.h"

namespace ZurevEdaveMac {

void DataIngestionStore::runAutomaticDailyAnalysis(const DailyCaptureRecord &record, std::function<void()> finished) {
    auto endNow = [&finished] {
        if (finished) finished();
    };
    if (analysisInFlight_) return endNow();
    DailyAnalysisRunner *runner = ai();
    if (runner == nullptr || !targetStore_) return endNow();
    if (!runner->hasVerifiedConnection()) {
        setStatus("定时 AI 分析未运行：模型连接未验证（设置 → AI 与模型 中测试一次即可）。");
        return endNow();
    }
    const std::string &day = record.date;
    if (const std::optional<std::string> last = runner->lastAutomaticAnalysisDate(); last && *last == day)
        return endNow();
    const std::optional<ZurevEdavePlatform::Date> start = ZazarEntry::dateFormatter().date(day);
    if (!start) return endNow();

    auto evidence = std::make_shared<DailyAnalysisEvidence>();
    evidence->day = *start;
    evidence->dayKey = day;
    if (IngestionActivitySource *source = activity()) evidence->sessions = source->liveSessions(*start);
    if (auto it = targetStore_->quickCaptures().find(day); it != targetStore_->quickCaptures().end())
        evidence->captures = it->second;
    const std::vector<ZazarEntry> &entries = targetStore_->entries();
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        if (it->date == day) {
            evidence->entries.push_back(*it);
            break;
        }
    }
    evidence->browserVisits = record.chromeVisits;
    evidence->annotations = targetStore_->timelineAnnotations();
    evidence->sourceSummary = "自动采集 · " + record.summary();

    analysisInFlight_ = true;
    analysisStep(evidence, record, std::move(finished));
}

void DataIngestionStore::analysisStep(const std::shared_ptr<DailyAnalysisEvidence> &evidence,
                                      const DailyCaptureRecord &record, std::function<void()> finished) {
    const QPointer<DataIngestionStore> self(this);
    // An empty status leaves the status line as it is.
    auto end = [self, finished](const std::string &status) {
        if (self) {
            self->analysisInFlight_ = false;
            if (!status.empty()) self->setStatus(self->withRefusals(status));
        }
        if (finished) finished();
    };
    // The AI store, and the annotations read again, before each later step.
    auto next = [self, evidence]() -> DailyAnalysisRunner * {
        if (!self) return nullptr;
        if (self->targetStore_) evidence->annotations = self->targetStore_->timelineAnnotations();
        return self->ai();
    };
    // "采集完成 · " then the day's summary when there is one, then the step.
    const std::string done = record.summary().empty() ? "采集完成" : "采集完成 · " + record.summary();
    ai()->organizeTimeline(*evidence, [=](bool organised) {
        if (!organised) return end(done + " · 定时 AI 分析失败，将在下次到达定时或启动时重试");
        DailyAnalysisRunner *reporter = next();
        if (!reporter) return end({});
        reporter->runAnalysisDaily(*evidence, [=](bool reported) {
            if (!reported) return end("采集完成 · 全天时间线已整理 · AI 当天理解失败，将在下次启动时重试");
            DailyAnalysisRunner *proposer = next();
            if (!proposer) return end({});
            proposer->generateMemoryCandidates(*evidence, [=](bool proposed) {
                if (DailyAnalysisRunner *marker = next()) marker->setLastAutomaticAnalysisDate(evidence->dayKey);
                end(done + " · AI 已理解当天活动" + (proposed ? " · 记忆候选已更新" : ""));
            });
        });
    });
}

}  // namespace ZurevEdaveMac

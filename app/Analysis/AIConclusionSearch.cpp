#include "app/Analysis/AIConclusionSearch.h"

#include "app/Analysis/EvidenceReference.h"
#include "platform/Text.h"

namespace ZurevEdaveMac::AIConclusionSearch {

namespace Text = ZurevEdavePlatform::Text;

std::set<std::string> bigrams(std::string_view text) {
    std::vector<std::string> characters = Text::characters(text);
    std::set<std::string> grams;
    for (std::size_t index = 1; index < characters.size(); ++index) {
        grams.insert(characters[index - 1] + characters[index]);
    }
    return grams;
}

std::vector<AnalysisConclusionSummary> notes(std::string_view matching, V2Store &v2Store, ZurevEdavePlatform::Date now,
                                             std::size_t limit) {
    std::string query = Text::trimmed(matching);
    if (Text::characterCount(query) <= 1) return {};
    std::set<std::string> grams = bigrams(query);
    if (grams.empty()) return {};
    ZurevEdavePlatform::Date start = now.addingSeconds(-lookBackSeconds);

    std::vector<AnalysisConclusionSummary> result;
    std::set<std::string> seen;
    bool first = true;
    for (TavikTaskKind kind :
         {TavikTaskKind::dailyOverview, TavikTaskKind::weeklyReview, TavikTaskKind::timelineDigest}) {
        if (!first && result.size() >= limit) break;
        first = false;
        std::vector<V2Store::AnalysisRunRecord> records = v2Store.analysisRunRecords(kind, start, now);
        for (auto record = records.rbegin(); record != records.rend(); ++record) {
            if (result.size() >= limit) break;
            const std::string text = EvidenceReference::keepingAccepted(record->run.outputText);
            bool matches = false;
            for (const std::string &gram : grams) {
                if (text.find(gram) != std::string::npos) {
                    matches = true;
                    break;
                }
            }
            if (!matches) continue;
            std::string headline = ContextAssembler::headline(*record);
            if (headline.empty()) continue;
            std::string taskKey(toString(kind));
            if (!seen.insert(taskKey + "|" + record->rangeKey).second) continue;
            result.push_back({std::move(taskKey), record->rangeKey, std::move(headline), record->run.createdAt});
        }
    }
    return result;
}

}  // namespace ZurevEdaveMac::AIConclusionSearch

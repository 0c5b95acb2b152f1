#include "app/Domain/AnalysisRun.h"

#include "app/Models/RecordJson.h"
#include "app/Models/RecordSupport.h"
#include "platform/Text.h"

namespace ZurevEdaveMac {

namespace {

using ZurevEdavePlatform::Date;
using ZurevEdavePlatform::Json;
using ZurevEdavePlatform::Uuid;
namespace JsonRead = ZurevEdavePlatform::JsonRead;
namespace Text = ZurevEdavePlatform::Text;

}  // namespace

std::string_view toString(TavikTaskKind kind) {
    switch (kind) {
        case TavikTaskKind::summarize:
            return "summarize";
        case TavikTaskKind::memoryCandidate:
            return "memoryCandidate";
        case TavikTaskKind::weeklyReview:
            return "weeklyReview";
        case TavikTaskKind::query:
            return "query";
        case TavikTaskKind::monthlyLetter:
            return "monthlyLetter";
        case TavikTaskKind::namingProposal:
            return "namingProposal";
        case TavikTaskKind::dailyOverview:
            return "dailyOverview";
        case TavikTaskKind::footprintQuestion:
            return "footprintQuestion";
        case TavikTaskKind::insightReading:
            return "insightReading";
        case TavikTaskKind::memorySearch:
            return "memorySearch";
        case TavikTaskKind::tavikReading:
            return "tavikReading";
        case TavikTaskKind::noteThemes:
            return "noteThemes";
        case TavikTaskKind::timelineDigest:
            return "timelineDigest";
        case TavikTaskKind::habitReview:
            return "habitReview";
        case TavikTaskKind::analysis:
            return "analysis";
    }
    return "analysis";
}

std::optional<TavikTaskKind> parseTavikTaskKind(std::string_view text) {
    return RecordJson::parseCase(allTavikTaskKinds, text);
}

AnalysisRun AnalysisRun::fromJson(const Json &json) {
    JsonRead::object(json, "analysis run");
    AnalysisRun run;
    run.id = JsonRead::required<Uuid>(json, "id");
    run.task = RecordJson::requiredCase<TavikTaskKind>(json, "task", parseTavikTaskKind);
    run.inputContextReference = JsonRead::optional<Uuid>(json, "inputContextReference");
    run.outputText = JsonRead::required<std::string>(json, "outputText");
    run.evidenceIDs = JsonRead::requiredWith(json, "evidenceIDs", RecordJson::uuids);
    run.model = JsonRead::required<std::string>(json, "model");
    run.createdAt = JsonRead::required<Date>(json, "createdAt");
    return run;
}

Json toJson(const AnalysisRun &run) {
    Json json = Json::object();
    json["id"] = ZurevEdavePlatform::jsonValue(run.id);
    json["task"] = std::string(toString(run.task));
    ZurevEdavePlatform::putOptional(json, "inputContextReference", run.inputContextReference);
    json["outputText"] = run.outputText;
    json["evidenceIDs"] = RecordJson::uuidArray(run.evidenceIDs);
    json["model"] = run.model;
    json["createdAt"] = ZurevEdavePlatform::jsonValue(run.createdAt);
    return json;
}

bool operator==(const AnalysisRun &a, const AnalysisRun &b) {
    return a.id == b.id && a.task == b.task && a.inputContextReference == b.inputContextReference &&
           Text::equal(a.outputText, b.outputText) && a.evidenceIDs == b.evidenceIDs && Text::equal(a.model, b.model) &&
           a.createdAt == b.createdAt;
}

std::size_t hashValue(const AnalysisRun &run) {
    using namespace RecordSupport;
    std::size_t seed = 0;
    hashUuid(seed, run.id);
    hashText(seed, toString(run.task));
    hashOptionalUuid(seed, run.inputContextReference);
    hashText(seed, run.outputText);
    hashUuids(seed, run.evidenceIDs);
    hashText(seed, run.model);
    hashDate(seed, run.createdAt);
    return seed;
}

}  // namespace ZurevEdaveMac

// Answering pending questions (is this the place the map names, is this what
// that stretch of the timeline was) and reading the replicated timeline
// annotations back out of the log.

#include <sqlcipher/sqlite3.h>

#include "app/Storage/V2Store.h"
#include "app/Storage/V2StoreInternal.h"
#include "core/OperationCatalogue.h"
#include "core/StateOperationResolver.h"
#include "platform/Json.h"
#include "platform/Text.h"

namespace ZurevEdaveMac {

using namespace ZurevEdaveCore;
using ZurevEdavePlatform::Date;
namespace Catalogue = OperationCatalogue;
namespace TextOps = ZurevEdavePlatform::Text;

namespace {

constexpr std::string_view placeTargetType = "place";
constexpr std::string_view timelineTargetType = "timelineCandidate";
constexpr std::string_view pendingStatus = "pending";

bool hasTarget(const TavikPendingConfirmationContent &content, std::string_view type) {
    return content.targetType && TextOps::equal(*content.targetType, type) && content.targetID.has_value();
}

// The reviewed texts, trimmed, blank ones dropped, joined with " · ".
std::string reviewCorrection(const TimelineAnnotation &annotation) {
    std::string joined;
    for (const std::string *text :
         {&annotation.title, &annotation.activityLabel, &annotation.note, &annotation.placeName}) {
        std::string trimmed = TextOps::trimmed(*text);
        if (trimmed.empty()) continue;
        if (!joined.empty()) joined += " \u00b7 ";
        joined += trimmed;
    }
    return joined;
}

}  // namespace

bool V2Store::resolvePendingConfirmation(const TavikSharedStateRecord &record,
                                         TavikPendingConfirmationResolution resolution,
                                         const std::optional<std::string> &correction) {
    Lock lock(mutex_);
    auto device = localDeviceID();
    if (!device) return false;

    std::optional<TavikSharedStateRecord> current;
    for (auto &candidate : sharedUserRecords())
        if (candidate.id == record.id) {
            current = std::move(candidate);
            break;
        }
    if (!current) {
        setLastError("这条待确认事项已在本机处理或已同步更新");
        return false;
    }
    // Already answered here or on another device: nothing to write.
    if (!TextOps::equal(current->status, pendingStatus)) return rebuildPlaces();

    auto content = current->pendingConfirmationContent();
    if (!content) {
        setLastError("待确认事项缺少有效内容");
        return false;
    }
    const Date now = Date::now();
    auto resolved = current->resolving(resolution, correction, now);
    if (!resolved) {
        setLastError("这条待确认事项已处理，或内容格式不受支持");
        return false;
    }

    // Refusals first, each with its own text; the drafts are built below.
    std::vector<TavikPlace> storedPlaces;
    if (hasTarget(*content, placeTargetType)) {
        storedPlaces = places();
        if (!Catalogue::placeAnswerDecision(resolution, *content, correction, storedPlaces)) {
            setLastError(resolution == TavikPendingConfirmationResolution::confirmed ? "地点候选名称为空，不能确认"
                                                                                     : "请填写地点名称后再保存");
            return false;
        }
    } else if (hasTarget(*content, timelineTargetType)) {
        if (!Catalogue::timelineAnswerAnnotation(resolution, *content, correction, now)) {
            setLastError("请填写时间线说明后再保存");
            return false;
        }
    }

    auto drafts =
        Catalogue::pendingConfirmationAnswerDrafts(*current, resolution, correction, now, *device, storedPlaces);
    if (!drafts) {
        // Only a payload that cannot be written is left; the decision's failure has no text.
        if (!encodeSharedStateRecord(*resolved)) setLastError("待确认事项无法序列化");
        return false;
    }
    if (!appendStateOperationsAtomically(*drafts)) return false;
    return rebuildPlaces();
}

bool V2Store::resolvePendingTimelineConfirmation(const std::string &annotationKey,
                                                 const TimelineAnnotation &annotation) {
    Lock lock(mutex_);
    if (!annotation.isReviewed) return true;

    std::optional<TavikSharedStateRecord> pending;
    for (auto &record : sharedUserRecords()) {
        if (record.kind.caseValue() != TavikSharedStateRecordKind::pendingConfirmation ||
            !TextOps::equal(record.status, pendingStatus))
            continue;
        auto content = record.pendingConfirmationContent();
        if (!content || !hasTarget(*content, timelineTargetType) || !TextOps::equal(*content->targetID, annotationKey))
            continue;
        pending = std::move(record);
        break;
    }
    if (!pending) return true;

    std::string correction = reviewCorrection(annotation);
    const Date at = annotation.reviewedAt.value_or(annotation.updatedAt);
    auto resolved = correction.empty()
                        ? pending->resolving(TavikPendingConfirmationResolution::dismissed, std::nullopt, at)
                        : pending->resolving(TavikPendingConfirmationResolution::corrected, correction, at);
    if (!resolved) return false;
    return persistSharedUserRecord(*resolved);
}

std::map<std::string, TimelineAnnotation> V2Store::timelineAnnotationsFromOperations() {
    Lock lock(mutex_);
    // Only these operations take part in the resolution.
    auto operations = queryStateOperations(
        "SELECT operation_id, actor_device_id, origin_sequence, logical_millis, logical_counter,\n"
        "       target_id, field_key, operation_type, payload, causal_frontier_json\n"
        "FROM state_operations WHERE operation_type = 'timeline.annotation.set' AND field_key = 'annotation'\n"
        "ORDER BY actor_device_id, origin_sequence",
        {});
    std::map<std::string, TimelineAnnotation> annotations;
    for (const auto &[field, operation] : StateOperationResolver::resolve(operations).currentByField) {
        try {
            std::string_view text(reinterpret_cast<const char *>(operation.payload.data()), operation.payload.size());
            annotations.insert_or_assign(operation.targetID,
                                         TimelineAnnotation::fromJson(ZurevEdavePlatform::parseJson(text)));
        } catch (const std::exception &) {
            continue;  // an annotation this version cannot read is left out
        }
    }
    return annotations;
}

}  // namespace ZurevEdaveMac

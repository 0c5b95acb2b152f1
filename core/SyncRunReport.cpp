#include "core/SyncRunReport.h"

#include <algorithm>

#include "platform/Hashing.h"
#include "platform/Text.h"

namespace ZurevEdaveCore {

namespace {

namespace JsonRead = ZurevEdavePlatform::JsonRead;
namespace Text = ZurevEdavePlatform::Text;

}  // namespace

std::string SyncSequenceGap::id() const {
    return deviceID.rawValue + ":" + stream + ":" + std::to_string(first) + "-" + std::to_string(last);
}

SyncSequenceGap SyncSequenceGap::fromJson(const Json &json) {
    JsonRead::object(json, "sequence gap");
    return SyncSequenceGap(JsonRead::requiredWith(json, "deviceID", TavikDeviceID::fromJson),
                           JsonRead::required<std::string>(json, "stream"),
                           JsonRead::required<std::uint64_t>(json, "first"),
                           JsonRead::required<std::uint64_t>(json, "last"));
}

Json toJson(const SyncSequenceGap &gap) {
    Json json = Json::object();
    json["deviceID"] = toJson(gap.deviceID);
    json["stream"] = gap.stream;
    json["first"] = gap.first;
    json["last"] = gap.last;
    return json;
}

bool operator==(const SyncSequenceGap &a, const SyncSequenceGap &b) {
    return a.deviceID == b.deviceID && Text::equal(a.stream, b.stream) && a.first == b.first && a.last == b.last;
}

std::size_t hashValue(const SyncSequenceGap &gap) {
    std::size_t seed = hashValue(gap.deviceID);
    ZurevEdavePlatform::hashCombine(seed, Text::hash(gap.stream));
    ZurevEdavePlatform::hashCombine(seed, std::hash<std::uint64_t>{}(gap.first));
    ZurevEdavePlatform::hashCombine(seed, std::hash<std::uint64_t>{}(gap.last));
    return seed;
}

SyncRunReport::SyncRunReport(std::int64_t exportedEventBatches, std::int64_t exportedOperationBatches,
                             std::int64_t importedEventBatches, std::int64_t importedOperationBatches,
                             std::int64_t exportedArtifactRevisions, std::int64_t importedArtifactRevisions,
                             std::int64_t duplicateEventBatches, std::int64_t duplicateOperationBatches,
                             std::int64_t ignoredUnknownObjects, std::vector<std::string> integrityFailures,
                             std::vector<TavikDeviceID> sequenceGapDevices,
                             std::vector<SyncSequenceGap> missingSequenceGaps, bool needsProtocolUpgrade,
                             bool isVerified, std::string canonicalStateDigest)
    : exportedEventBatches_(exportedEventBatches),
      exportedOperationBatches_(exportedOperationBatches),
      exportedArtifactRevisions_(exportedArtifactRevisions),
      importedEventBatches_(importedEventBatches),
      importedOperationBatches_(importedOperationBatches),
      importedArtifactRevisions_(importedArtifactRevisions),
      duplicateEventBatches_(duplicateEventBatches),
      duplicateOperationBatches_(duplicateOperationBatches),
      ignoredUnknownObjects_(ignoredUnknownObjects),
      integrityFailures_(std::move(integrityFailures)),
      sequenceGapDevices_(std::move(sequenceGapDevices)),
      missingSequenceGaps_(std::move(missingSequenceGaps)),
      needsProtocolUpgrade_(needsProtocolUpgrade),
      isVerified_(isVerified),
      canonicalStateDigest_(std::move(canonicalStateDigest)) {
    std::stable_sort(sequenceGapDevices_.begin(), sequenceGapDevices_.end(),
                     [](const TavikDeviceID &a, const TavikDeviceID &b) { return Text::less(a.rawValue, b.rawValue); });
    std::stable_sort(missingSequenceGaps_.begin(), missingSequenceGaps_.end(),
                     [](const SyncSequenceGap &a, const SyncSequenceGap &b) {
                         if (const int byDevice = Text::compare(a.deviceID.rawValue, b.deviceID.rawValue)) {
                             return byDevice < 0;
                         }
                         if (const int byStream = Text::compare(a.stream, b.stream)) return byStream < 0;
                         return a.first < b.first;
                     });
}

}  // namespace ZurevEdaveCore

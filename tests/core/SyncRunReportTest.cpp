#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/SyncRunReport.h"
#include "platform/Json.h"

using namespace ZurevEdaveCore;
using ZurevEdavePlatform::encodeJson;
using ZurevEdavePlatform::JsonError;
using ZurevEdavePlatform::parseJson;

namespace {

const TavikDeviceID deviceA("mac_0aa");
const TavikDeviceID deviceB("mac_fbb");

SyncRunReport reportWith(std::vector<TavikDeviceID> devices, std::vector<SyncSequenceGap> gaps) {
    return SyncRunReport(1, 2, 3, 4, 5, 6, 7, 8, 9, {"x"}, std::move(devices), std::move(gaps), true, false, "d");
}

}  // namespace

TEST(SyncRunReportTest, InitialiserTakesArtifactCountsAfterTheBatchCounts) {
    const SyncRunReport report = reportWith({}, {});
    EXPECT_EQ(report.exportedEventBatches(), 1);
    EXPECT_EQ(report.exportedOperationBatches(), 2);
    EXPECT_EQ(report.importedEventBatches(), 3);
    EXPECT_EQ(report.importedOperationBatches(), 4);
    EXPECT_EQ(report.exportedArtifactRevisions(), 5);
    EXPECT_EQ(report.importedArtifactRevisions(), 6);
    EXPECT_EQ(report.duplicateEventBatches(), 7);
    EXPECT_EQ(report.duplicateOperationBatches(), 8);
    EXPECT_EQ(report.ignoredUnknownObjects(), 9);
    EXPECT_EQ(report.integrityFailures(), std::vector<std::string>{"x"});
    EXPECT_TRUE(report.needsProtocolUpgrade());
    EXPECT_FALSE(report.isVerified());
    EXPECT_EQ(report.canonicalStateDigest(), "d");
}

TEST(SyncRunReportTest, SortsGapDevicesAndGapsStably) {
    const SyncRunReport report = reportWith({deviceB, deviceA},
                                            {
                                                {deviceB, "Operations", 3, 4},
                                                {deviceB, "Events", 9, 9},
                                                {deviceA, "Events", 1, 2},
                                                {deviceA, "Events", 1, 7},
                                                {deviceA, "Events", 1, 5},
                                            });
    EXPECT_EQ(report.sequenceGapDevices(), (std::vector<TavikDeviceID>{deviceA, deviceB}));
    const std::vector<SyncSequenceGap> expected = {
        {deviceA, "Events", 1, 2}, {deviceA, "Events", 1, 7}, {deviceA, "Events", 1, 5},
        {deviceB, "Events", 9, 9}, {deviceB, "Operations", 3, 4},
    };
    EXPECT_EQ(report.missingSequenceGaps(), expected);
}

TEST(SyncSequenceGapTest, IdentityAndJsonForm) {
    const SyncSequenceGap gap(deviceA, "Operations", 12, 12);
    EXPECT_EQ(gap.id(), "mac_0aa:Operations:12-12");
    EXPECT_EQ(SyncSequenceGap(deviceB, "Events", 5, 9).id(), "mac_fbb:Events:5-9");
    const std::string text = encodeJson(toJson(gap));
    EXPECT_EQ(text, R"({"deviceID":"mac_0aa","first":12,"last":12,"stream":"Operations"})");
    EXPECT_EQ(SyncSequenceGap::fromJson(parseJson(text)), gap);
    EXPECT_EQ(SyncSequenceGap::fromJson(parseJson(R"({"deviceID":"d","stream":"Events","first":1,"last":2,"x":0})")),
              SyncSequenceGap(TavikDeviceID("d"), "Events", 1, 2));
    for (const char *broken : {
             R"({"deviceID":"d","stream":"Events","first":1})",
             R"({"deviceID":"d","stream":"Events","first":-1,"last":2})",
             R"({"deviceID":"d","stream":"Events","first":1.5,"last":2})",
             R"({"deviceID":7,"stream":"Events","first":1,"last":2})",
         }) {
        EXPECT_THROW(SyncSequenceGap::fromJson(parseJson(broken)), JsonError) << broken;
    }
    EXPECT_NE(gap, SyncSequenceGap(deviceA, "Operations", 12, 13));
    EXPECT_EQ(hashValue(gap), hashValue(SyncSequenceGap(deviceA, "Operations", 12, 12)));
}

TEST(SyncErrorsTest, EqualityAndTexts) {
    const auto retired = TavikSyncStoreError::persistence("这台设备已被另一 Tavik Node 退役；请重新登记后再同步。");
    EXPECT_EQ(retired, TavikSyncStoreError::persistence("这台设备已被另一 Tavik Node 退役；请重新登记后再同步。"));
    EXPECT_NE(retired, TavikSyncStoreError::persistence("这台设备已被另一 Tavik Node 退役；请重新登记后再同步"));
    EXPECT_STREQ(retired.what(), "这台设备已被另一 Tavik Node 退役；请重新登记后再同步。");
    EXPECT_EQ(TavikSyncCoordinatorError(), TavikSyncCoordinatorError(TavikSyncCoordinatorError::Kind::deviceIdentityUnavailable));
}

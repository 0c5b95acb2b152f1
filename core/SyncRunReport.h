#pragma once

// What one sync run hands back, the missing sequence ranges it found, and the
// two error types of the sync layer.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "core/IdentityAndEvents.h"
#include "platform/Text.h"

namespace ZurevEdaveCore {

// One missing range (both ends included) of one device's sequence numbers in
// the stream "Events" or "Operations".
struct SyncSequenceGap {
    TavikDeviceID deviceID;
    std::string stream;
    std::uint64_t first = 0;
    std::uint64_t last = 0;

    SyncSequenceGap() = default;
    SyncSequenceGap(TavikDeviceID deviceID, std::string stream, std::uint64_t first, std::uint64_t last)
        : deviceID(std::move(deviceID)), stream(std::move(stream)), first(first), last(last) {}

    // "<device>:<stream>:<first>-<last>".
    std::string id() const;

    // The four keys are required; others are ignored.
    static SyncSequenceGap fromJson(const Json &json);
    friend bool operator==(const SyncSequenceGap &a, const SyncSequenceGap &b);
};
Json toJson(const SyncSequenceGap &gap);

// The outcome of one sync run. No JSON form and no equality.
class SyncRunReport {
public:
    // Sorts the gap devices by identity text and the gaps by device, stream
    // and first number, both stably.
    SyncRunReport(std::int64_t exportedEventBatches, std::int64_t exportedOperationBatches,
                  std::int64_t importedEventBatches, std::int64_t importedOperationBatches,
                  std::int64_t exportedArtifactRevisions, std::int64_t importedArtifactRevisions,
                  std::int64_t duplicateEventBatches, std::int64_t duplicateOperationBatches,
                  std::int64_t ignoredUnknownObjects, std::vector<std::string> integrityFailures,
                  std::vector<TavikDeviceID> sequenceGapDevices, std::vector<SyncSequenceGap> missingSequenceGaps,
                  bool needsProtocolUpgrade, bool isVerified, std::string canonicalStateDigest);

    std::int64_t exportedEventBatches() const { return exportedEventBatches_; }
    std::int64_t exportedOperationBatches() const { return exportedOperationBatches_; }
    std::int64_t exportedArtifactRevisions() const { return exportedArtifactRevisions_; }
    std::int64_t importedEventBatches() const { return importedEventBatches_; }
    std::int64_t importedOperationBatches() const { return importedOperationBatches_; }
    std::int64_t importedArtifactRevisions() const { return importedArtifactRevisions_; }
    std::int64_t duplicateEventBatches() const { return duplicateEventBatches_; }
    std::int64_t duplicateOperationBatches() const { return duplicateOperationBatches_; }
    std::int64_t ignoredUnknownObjects() const { return ignoredUnknownObjects_; }
    const std::vector<std::string> &integrityFailures() const { return integrityFailures_; }
    const std::vector<TavikDeviceID> &sequenceGapDevices() const { return sequenceGapDevices_; }
    const std::vector<SyncSequenceGap> &missingSequenceGaps() const { return missingSequenceGaps_; }
    bool needsProtocolUpgrade() const { return needsProtocolUpgrade_; }
    bool isVerified() const { return isVerified_; }
    const std::string &canonicalStateDigest() const { return canonicalStateDigest_; }

private:
    std::int64_t exportedEventBatches_;
    std::int64_t exportedOperationBatches_;
    std::int64_t exportedArtifactRevisions_;
    std::int64_t importedEventBatches_;
    std::int64_t importedOperationBatches_;
    std::int64_t importedArtifactRevisions_;
    std::int64_t duplicateEventBatches_;
    std::int64_t duplicateOperationBatches_;
    std::int64_t ignoredUnknownObjects_;
    std::vector<std::string> integrityFailures_;
    std::vector<TavikDeviceID> sequenceGapDevices_;
    std::vector<SyncSequenceGap> missingSequenceGaps_;
    bool needsProtocolUpgrade_;
    bool isVerified_;
    std::string canonicalStateDigest_;
};

// The local store cannot name this device. No description of its own: what()
// gives the case name.
class TavikSyncCoordinatorError : public std::exception {
public:
    // stopped: the run was called off between two steps (the application is
    // quitting); what it did before stays, as after any failed run.
    enum class Kind { deviceIdentityUnavailable, stopped };

    explicit TavikSyncCoordinatorError(Kind kind = Kind::deviceIdentityUnavailable) noexcept : kind_(kind) {}
    Kind kind() const noexcept { return kind_; }
    const char *what() const noexcept override {
        return kind_ == Kind::stopped ? "stopped" : "deviceIdentityUnavailable";
    }

    friend bool operator==(const TavikSyncCoordinatorError &a, const TavikSyncCoordinatorError &b) noexcept {
        return a.kind_ == b.kind_;
    }

private:
    Kind kind_;
};

// A store-level failure; the Chinese message is the error's only text, and
// what() returns it.
class TavikSyncStoreError : public std::exception {
public:
    enum class Kind { persistence };

    static TavikSyncStoreError persistence(std::string message) { return TavikSyncStoreError(std::move(message)); }

    Kind kind() const noexcept { return Kind::persistence; }
    const std::string &message() const noexcept { return message_; }
    const char *what() const noexcept override { return message_.c_str(); }

    // Equal messages (texts compare by their NFC forms).
    friend bool operator==(const TavikSyncStoreError &a, const TavikSyncStoreError &b) {
        return ZurevEdavePlatform::Text::equal(a.message_, b.message_);
    }

private:
    explicit TavikSyncStoreError(std::string message) : message_(std::move(message)) {}
    std::string message_;
};

std::size_t hashValue(const SyncSequenceGap &gap);

}  // namespace ZurevEdaveCore

template <>
struct std::hash<ZurevEdaveCore::SyncSequenceGap> {
    std::size_t operator()(const ZurevEdaveCore::SyncSequenceGap &value) const {
        return ZurevEdaveCore::hashValue(value);
    }
};

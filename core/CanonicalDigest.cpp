#include "core/CanonicalDigest.h"

#include <algorithm>
#include <charconv>
#include <numeric>
#include <string_view>

#include "platform/Crypto.h"
#include "platform/Json.h"
#include "platform/Text.h"

namespace ZurevEdaveCore::CanonicalStateDigest {

namespace {

namespace Crypto = ZurevEdavePlatform::Crypto;
namespace Text = ZurevEdavePlatform::Text;

void appendDecimal(std::string &out, std::uint64_t value) {
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

void appendField(std::string &out, std::string_view text) {
    appendDecimal(out, text.size());
    out += ':';
    out += text;
}

void appendDecimalField(std::string &out, std::uint64_t value) {
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    appendField(out, std::string_view(buffer, static_cast<std::size_t>(result.ptr - buffer)));
}

// Seconds since 1970 as the bit pattern of the double, so every device writes
// the same text for the same instant without any decimal rounding.
void appendInstantField(std::string &out, ZurevEdavePlatform::Date date) {
    appendField(out, ZurevEdavePlatform::doubleBitsHex(date.unixSeconds()));
}

bool isAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Sorts lines by their NFC forms in scalar order, as every device compares
// texts; canonically equal lines fall back to byte order so the result never
// depends on the input order. Normal forms are computed once per line.
void sortLines(std::vector<std::string> &lines) {
    const std::size_t count = lines.size();
    if (count < 2) return;
    if (std::all_of(lines.begin(), lines.end(), [](const std::string &line) { return isAscii(line); })) {
        std::sort(lines.begin(), lines.end());
        return;
    }
    std::vector<std::string> forms(count);
    for (std::size_t i = 0; i < count; ++i) {
        if (!isAscii(lines[i])) forms[i] = Text::nfc(lines[i]);
    }
    auto form = [&](std::size_t i) -> std::string_view {
        return isAscii(lines[i]) ? std::string_view(lines[i]) : std::string_view(forms[i]);
    };
    std::vector<std::size_t> order(count);
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const int byForm = form(a).compare(form(b));
        if (byForm != 0) return byForm < 0;
        return lines[a] < lines[b];
    });
    std::vector<std::string> sorted;
    sorted.reserve(count);
    for (const std::size_t index : order) sorted.push_back(std::move(lines[index]));
    lines = std::move(sorted);
}

std::vector<std::string> prefixedLines(std::string_view prefix, const std::vector<std::string> &entries) {
    std::vector<std::string> lines;
    lines.reserve(entries.size());
    for (const std::string &entry : entries) {
        std::string line;
        line.reserve(prefix.size() + entry.size());
        line += prefix;
        line += entry;
        lines.push_back(std::move(line));
    }
    sortLines(lines);
    return lines;
}

std::vector<std::string> frontierLines(const FrontierMap &deviceFrontiers) {
    std::vector<std::string> keys;
    keys.reserve(deviceFrontiers.size());
    for (const auto &entry : deviceFrontiers) keys.push_back(entry.first);
    sortLines(keys);
    std::vector<std::string> lines;
    lines.reserve(keys.size());
    for (const std::string &key : keys) {
        std::string line = "frontier|";
        line += key;
        line += '|';
        appendDecimal(line, deviceFrontiers.at(key));
        lines.push_back(std::move(line));
    }
    return lines;
}

std::string joinSections(std::initializer_list<const std::vector<std::string> *> sections) {
    std::size_t size = header.size();
    for (const auto *section : sections) {
        for (const std::string &line : *section) size += 1 + line.size();
    }
    std::string text;
    text.reserve(size);
    text += header;
    for (const auto *section : sections) {
        for (const std::string &line : *section) {
            text += '\n';
            text += line;
        }
    }
    return text;
}

}  // namespace

std::string eventEntry(const TavikEvent &event) {
    std::string entry;
    entry.reserve(256 + event.source.size() + event.kind.size() + event.sourceHash.size());
    appendField(entry, event.id.lowercaseString());
    appendField(entry, event.originDeviceID.rawValue);
    appendDecimalField(entry, event.originSequence);
    appendInstantField(entry, event.observedAt);
    appendInstantField(entry, event.recordedAt);
    appendField(entry, event.observedTimeZoneIdentifier ? std::string_view(*event.observedTimeZoneIdentifier)
                                                        : std::string_view("<nil>"));
    appendField(entry, event.source);
    appendField(entry, event.kind);
    appendField(entry, event.sourceHash);
    appendField(entry, Crypto::sha256Hex(event.payload));
    return entry;
}

std::string operationEntry(const StateOperation &operation) {
    std::string entry;
    entry.reserve(256 + operation.targetID.size() + operation.fieldKey.size() + operation.operationType.size());
    appendField(entry, operation.id.lowercaseString());
    appendField(entry, operation.actorDeviceID.rawValue);
    appendDecimalField(entry, operation.originSequence);
    appendDecimalField(entry, operation.clock.physicalMilliseconds);
    appendDecimalField(entry, operation.clock.logicalCounter);
    appendField(entry, operation.clock.deviceID.rawValue);
    appendField(entry, operation.targetID);
    appendField(entry, operation.fieldKey);
    appendField(entry, operation.operationType);
    appendField(entry, operation.causalFrontier.stableKey());
    appendField(entry, Crypto::sha256Hex(operation.payload));
    return entry;
}

std::string digestText(const std::vector<TavikEvent> &events, const std::vector<StateOperation> &stateOperations,
                       const std::vector<std::string> &canonicalArtifactDigests, const FrontierMap &deviceFrontiers) {
    std::vector<std::string> eventLines;
    eventLines.reserve(events.size());
    for (const TavikEvent &event : events) eventLines.push_back("event|" + eventEntry(event));
    sortLines(eventLines);

    std::vector<std::string> operationLines;
    operationLines.reserve(stateOperations.size());
    for (const StateOperation &operation : stateOperations) {
        operationLines.push_back("operation|" + operationEntry(operation));
    }
    sortLines(operationLines);

    // Entries are sorted before they are prefixed; one common prefix keeps
    // the order the same.
    const std::vector<std::string> artifactLines = prefixedLines("artifact|", canonicalArtifactDigests);
    const std::vector<std::string> frontiers = frontierLines(deviceFrontiers);
    return joinSections({&eventLines, &operationLines, &artifactLines, &frontiers});
}

std::string make(const std::vector<TavikEvent> &events, const std::vector<StateOperation> &stateOperations,
                 const std::vector<std::string> &canonicalArtifactDigests, const FrontierMap &deviceFrontiers) {
    return Crypto::sha256Hex(digestText(events, stateOperations, canonicalArtifactDigests, deviceFrontiers));
}

std::string makeFromIdentifiers(const std::vector<std::string> &eventIDs, const std::vector<std::string> &operationIDs,
                                const std::vector<std::string> &canonicalArtifactIDs,
                                const FrontierMap &deviceFrontiers) {
    const std::vector<std::string> eventLines = prefixedLines("event|", eventIDs);
    const std::vector<std::string> operationLines = prefixedLines("operation|", operationIDs);
    const std::vector<std::string> artifactLines = prefixedLines("artifact|", canonicalArtifactIDs);
    const std::vector<std::string> frontiers = frontierLines(deviceFrontiers);
    return Crypto::sha256Hex(joinSections({&eventLines, &operationLines, &artifactLines, &frontiers}));
}

}  // namespace ZurevEdaveCore::CanonicalStateDigest

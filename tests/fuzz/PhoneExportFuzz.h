#pragma once

// One fuzz input as the phone export's text through both of its readers: the
// streaming cleaner the capture uses and the cleaning of the parsed tree.
// They must accept and refuse the same texts and clean them into the same
// data, which must encode (the capture hashes it) and decode back to the
// same JSON. Anything else (another exception, a crash, a sanitizer report)
// is a finding and aborts.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "app/Ingestion/DataIngestionStore.h"
#include "platform/Json.h"

namespace ZurevEdaveFuzz {

[[noreturn]] inline void phoneExportFinding(const char *what) {
    std::fprintf(stderr, "phone export reader finding: %s\n", what);
    std::abort();
}

inline int fuzzPhoneExport(const std::uint8_t *data, std::size_t size) {
    using ZurevEdaveMac::DataIngestionStore;
    using ZurevEdaveMac::IngestedUserData;
    namespace Platform = ZurevEdavePlatform;
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    const ZurevEdavePlatform::Date syncedAt(762'000'000);
    try {
        std::optional<IngestedUserData> streamed;
        bool streamedObject = false;
        try {
            streamed = DataIngestionStore::cleanIOSExport(text, syncedAt, streamedObject);
        } catch (const ZurevEdavePlatform::JsonError &) {
        }
        std::optional<IngestedUserData> tree;
        bool treeObject = false;
        try {
            const ZurevEdavePlatform::Json parsed = ZurevEdavePlatform::parseJson(text);
            treeObject = parsed.is_object();
            tree = DataIngestionStore::cleanIOSPayload(treeObject ? parsed : ZurevEdavePlatform::Json::object(),
                                                       syncedAt);
        } catch (const ZurevEdavePlatform::JsonError &) {
        }
        if (streamed.has_value() != tree.has_value()) phoneExportFinding("the two readers disagree on the text");
        if (!streamed) return 0;
        if (streamedObject != treeObject) phoneExportFinding("the two readers disagree on the top level");
        const std::string encoded = Platform::encodeJson(toJson(*streamed));
        if (encoded != Platform::encodeJson(toJson(*tree))) phoneExportFinding("the two readers clean differently");
        const IngestedUserData decoded = IngestedUserData::fromJson(Platform::parseJson(encoded));
        if (Platform::encodeJson(toJson(decoded)) != encoded) phoneExportFinding("cleaned data changed on re-encoding");
        (void)ZurevEdaveMac::jsonSha256Hex(*streamed);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "undocumented exception: %s\n", error.what());
        phoneExportFinding("undocumented exception");
    }
    return 0;
}

}  // namespace ZurevEdaveFuzz

#pragma once

// One fuzz input through the browser history reader. The first byte picks
// the mode: even, the rest is a whole History file that the reader copies
// and queries; odd, the rest is one row (two bytes of URL length, two of
// title length, eight of visit time, then the texts) for the row decoder.
// Whatever the input, the reader must not throw, must keep within its bounds
// (rows, text lengths, valid UTF-8, whole-second times that survive the
// record file's date form) and must leave no copy behind. Anything else is a
// finding and aborts.

#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "app/Ingestion/ChromeHistoryReader.h"
#include "platform/Calendar.h"
#include "platform/Files.h"
#include "platform/Json.h"
#include "platform/Text.h"

namespace ZurevEdaveFuzz {

[[noreturn]] inline void browserHistoryFinding(const char *what) {
    std::fprintf(stderr, "browser history reader finding: %s\n", what);
    std::abort();
}

inline void checkVisit(const ZurevEdaveMac::ChromeVisit &visit) {
    namespace Text = ZurevEdavePlatform::Text;
    using ZurevEdaveMac::ChromeHistoryReader::titleCharacterLimit;
    using ZurevEdaveMac::ChromeHistoryReader::urlCharacterLimit;
    if (!Text::isValidUtf8(visit.url) || !Text::isValidUtf8(visit.title)) browserHistoryFinding("text not UTF-8");
    // Cut in the query by code points, then here by characters.
    if (visit.url.size() > 16 * urlCharacterLimit || Text::characterCount(visit.url) > urlCharacterLimit)
        browserHistoryFinding("URL over its limit");
    if (visit.title.size() > 16 * titleCharacterLimit || Text::characterCount(visit.title) > titleCharacterLimit)
        browserHistoryFinding("title over its limit");
    if (visit.visitedAt.t2001 != std::floor(visit.visitedAt.t2001)) browserHistoryFinding("time not whole seconds");
    // The record file's date form keeps the visit, and with it its evidence id.
    const ZurevEdaveMac::ChromeVisit reread = ZurevEdaveMac::ChromeVisit::fromJson(
        ZurevEdavePlatform::parseJson(
            ZurevEdavePlatform::encodeJson(toJson(visit, ZurevEdaveMac::JsonDateCoding::iso8601))),
        ZurevEdaveMac::JsonDateCoding::iso8601);
    if (!(reread == visit) || reread.evidenceID() != visit.evidenceID())
        browserHistoryFinding("visit changed through the record file");
}

inline std::uint64_t readNumber(const std::uint8_t *data, std::size_t bytes) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < bytes; ++i) value = (value << 8) | data[i];
    return value;
}

// `work` is a folder of the caller's; the history and its copies go there.
inline int fuzzBrowserHistory(const std::uint8_t *data, std::size_t size, const std::filesystem::path &work) {
    namespace Reader = ZurevEdaveMac::ChromeHistoryReader;
    namespace fs = std::filesystem;
    if (size == 0) return 0;
    try {
        if (data[0] % 2 == 1) {
            if (size < 13) return 0;
            const std::size_t urlLength = std::min<std::size_t>(readNumber(data + 1, 2), size - 13);
            const std::size_t titleLength = std::min<std::size_t>(readNumber(data + 3, 2), size - 13 - urlLength);
            double time;
            std::memcpy(&time, data + 5, sizeof time);
            const char *texts = reinterpret_cast<const char *>(data + 13);
            const std::optional<ZurevEdaveMac::ChromeVisit> visit =
                Reader::decodeRow(std::string_view(texts, urlLength), std::string_view(texts + urlLength, titleLength),
                                  time);
            if (visit) checkVisit(*visit);
            return 0;
        }
        const fs::path history = work / "History";
        const fs::path copies = work / "copies";
        ZurevEdavePlatform::Files::atomicWrite(history, ZurevEdavePlatform::Bytes(data + 1, data + size));
        Reader::Limits limits;
        limits.time = std::chrono::milliseconds(1000);
        // Today is 2025-03-08 in the process's time zone.
        const Reader::ReadResult result = Reader::readVisits(history, ZurevEdavePlatform::Date(762'700'000),
                                                             ZurevEdavePlatform::Calendar::current(), copies, limits);
        if (result.visits.size() > static_cast<std::size_t>(Reader::visitLimit)) browserHistoryFinding("too many rows");
        for (const ZurevEdaveMac::ChromeVisit &visit : result.visits) checkVisit(visit);
        std::error_code error;
        if (!fs::is_empty(copies, error) || error) browserHistoryFinding("a copy outlived the read");
    } catch (const std::exception &error) {
        std::fprintf(stderr, "undocumented exception: %s\n", error.what());
        browserHistoryFinding("undocumented exception");
    }
    return 0;
}

}  // namespace ZurevEdaveFuzz

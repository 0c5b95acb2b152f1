#include "app/Storage/ReplicationSizeLimit.h"

#include <cstdio>

#include "app/Domain/RawEvent.h"
#include "core/OperationCatalogue.h"
#include "core/ReplicationObjectSize.h"
#include "platform/Json.h"

namespace ZurevEdaveMac::ReplicationSizeLimit {

namespace Size = ZurevEdaveCore::ReplicationObjectSize;

namespace {

std::string megabytes(std::size_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / (1024.0 * 1024.0));
    return text;
}

// "1234 字", "12.3 万字".
std::string characters(std::size_t count) {
    if (count < 10'000) return std::to_string(count) + " 字";
    char text[32];
    std::snprintf(text, sizeof text, "%.1f 万字", static_cast<double>(count) / 10'000.0);
    return text;
}

std::size_t scalarCount(std::string_view text) {
    std::size_t count = 0;
    for (const char byte : text)
        if ((static_cast<unsigned char>(byte) & 0xC0) != 0x80) ++count;
    return count;
}

// The text grows into a payload about proportionally (escapes, nesting), so
// the share of the text that fits is the share of the payload that does;
// a little is kept back for rounding.
std::optional<std::string> refusal(std::string_view what, std::string_view text, std::size_t payloadLength) {
    if (payloadLength <= Size::maximumPayloadLength) return std::nullopt;
    const std::size_t count = scalarCount(text);
    const double share = static_cast<double>(Size::maximumPayloadLength) / static_cast<double>(payloadLength);
    const auto allowed = static_cast<std::size_t>(static_cast<double>(count) * share * 0.95);
    return std::string(what) + "过长（约 " + characters(count) +
           "），超出了跨设备同步单条记录的上限，本次没有保存。请把" + std::string(what) + "缩短到约 " +
           characters(allowed) + "以内后再保存；之前保存的内容不受影响。";
}

// The payload's length where the text alone decides, without encoding it:
// 0 when the text fits even at six bytes per byte, the text's own length
// (the payload holds at least that much) when it is already too long;
// nothing when only the encoded payload can tell.
std::optional<std::size_t> evidentLength(std::string_view text) {
    if (6 * text.size() + Size::recordFieldAllowance / 2 <= Size::maximumPayloadLength) return 0;
    if (text.size() > Size::maximumPayloadLength) return text.size();
    return std::nullopt;
}

}  // namespace

std::string recordRefusal(std::size_t encodedLength) {
    return "这条记录约 " + megabytes(encodedLength) + "，超出了跨设备同步单条记录的上限（" +
           megabytes(Size::maximumRecordLength) + "），没有保存。请缩短其中的文字后再试。";
}

std::string artifactRefusal(std::size_t contentLength) {
    return "AI 结果约 " + megabytes(contentLength) + "，超出了跨设备同步单条记录的上限（" +
           megabytes(Size::maximumPayloadLength) + "），没有保存为同步结果。请缩小分析范围或要求更简短的回答后重试。";
}

std::optional<std::string> refusalForSharedRecord(const ZurevEdaveCore::TavikSharedStateRecord &record,
                                                  std::string_view what, std::string_view text) {
    if (const auto length = evidentLength(text)) return refusal(what, text, *length);
    const auto draft = ZurevEdaveCore::OperationCatalogue::sharedRecordDraft(record);
    return refusal(what, text, draft ? draft->payload.size() : Size::maximumPayloadLength + 1);
}

std::optional<std::string> refusalForQuickNote(std::string_view text) {
    if (const auto length = evidentLength(text)) return refusal("快记", text, *length);
    RawEventPayload payload;
    payload.text = std::string(text);
    std::size_t length = Size::maximumPayloadLength + 1;
    try {
        length = ZurevEdavePlatform::encodeJson(toJson(payload, JsonDateCoding::secondsSince2001)).size();
    } catch (const ZurevEdavePlatform::JsonError &) {
    }
    return refusal("快记", text, length);
}

}  // namespace ZurevEdaveMac::ReplicationSizeLimit

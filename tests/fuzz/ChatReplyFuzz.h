#pragma once

// One fuzz input through the readers of the chat service's replies: the chat
// answer and the model list, each given the same reply. The first byte picks
// the status (or a failed transfer), the second whether the body was cut at
// its limit, the rest is the body. A reader may refuse a reply only with the
// errors it documents, each with a non-empty UTF-8 text for the user; what it
// accepts must be what it promises (a trimmed, non-empty answer; trimmed,
// non-empty, sorted model ids). Anything else (another exception, a crash, a
// sanitizer report) is a finding and aborts.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "app/AI/AIChatReply.h"
#include "app/AI/AIError.h"
#include "platform/Text.h"

namespace ZurevEdaveFuzz {

[[noreturn]] inline void chatFinding(const char *what) {
    std::fprintf(stderr, "chat reply reader finding: %s\n", what);
    std::abort();
}

inline ZurevEdaveMac::HttpReply chatReplyOf(const std::uint8_t *data, std::size_t size) {
    static constexpr int statuses[] = {200, 201, 204, 299, 199, 300, 307, 400, 401, 404, 429, 500, 502, 503};
    constexpr std::size_t statusCount = sizeof statuses / sizeof statuses[0];
    ZurevEdaveMac::HttpReply reply;
    const std::uint8_t pick = size > 0 ? data[0] : 0;
    if (pick % (statusCount + 1) == statusCount) {
        reply.failure = static_cast<ZurevEdaveMac::HttpFailure>(1 + pick / (statusCount + 1) % 4);
        reply.transportError = "连接在回复完成前中断。";
        return reply;
    }
    reply.status = statuses[pick % (statusCount + 1)];
    reply.bodyTruncated = size > 1 && (data[1] & 1) != 0;
    if (size > 2) reply.body.assign(reinterpret_cast<const char *>(data + 2), size - 2);
    return reply;
}

inline bool isTrimmedText(const std::string &text) {
    return !text.empty() && ZurevEdavePlatform::Text::isValidUtf8(text) &&
           ZurevEdavePlatform::Text::trimmed(text) == text;
}

// The reader's error: a documented kind with a usable text; a status error
// carries the status as its code.
inline void checkRefusal(const std::exception_ptr &error, const ZurevEdaveMac::HttpReply &reply) {
    using namespace ZurevEdaveMac;
    try {
        std::rethrow_exception(error);
    } catch (const AIError &refusal) {
        const std::string text = refusal.what();
        if (text.empty() || !ZurevEdavePlatform::Text::isValidUtf8(text)) chatFinding("error text not UTF-8");
        const bool success = reply.status && *reply.status >= 200 && *reply.status <= 299;
        if (!success && refusal.code() != *reply.status) chatFinding("status error without its status");
        if (success && reply.bodyTruncated && refusal.code() != AIError::replyTooLarge)
            chatFinding("a cut reply read as another error");
    } catch (const AIResponseDecodingError &) {
        if (!reply.isSuccess()) chatFinding("an error reply decoded as a success");
    } catch (const AITransportError &) {
        if (reply.isHttp()) chatFinding("an HTTP reply taken for a failed transfer");
    } catch (const std::exception &other) {
        std::fprintf(stderr, "undocumented exception: %s\n", other.what());
        chatFinding("undocumented exception");
    }
    const std::string friendly = AIErrors::friendlyError(error);
    if (friendly.empty() || !ZurevEdavePlatform::Text::isValidUtf8(friendly)) chatFinding("friendly text unusable");
}

inline int fuzzChatReplyReaders(const std::uint8_t *data, std::size_t size) {
    using namespace ZurevEdaveMac;
    const HttpReply reply = chatReplyOf(data, size);
    try {
        const std::string answer = AIChatReply::answer(reply);
        if (!reply.isSuccess()) chatFinding("an answer from a reply that is no success");
        if (!isTrimmedText(answer)) chatFinding("answer empty, untrimmed or not UTF-8");
    } catch (...) {
        checkRefusal(std::current_exception(), reply);
    }
    try {
        const std::vector<std::string> ids = AIChatReply::models(reply);
        if (!reply.isSuccess()) chatFinding("models from a reply that is no success");
        if (!std::all_of(ids.begin(), ids.end(), isTrimmedText)) chatFinding("model id empty or untrimmed");
        if (!std::is_sorted(ids.begin(), ids.end())) chatFinding("model ids not sorted");
    } catch (...) {
        checkRefusal(std::current_exception(), reply);
    }
    return 0;
}

}  // namespace ZurevEdaveFuzz

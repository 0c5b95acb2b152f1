#pragma once

// Reading the chat service's replies: a chat-completions reply into its
// answer, a model-list reply into its model ids, or the error either stands
// for. These are the only readers of the service's bytes; the transport has
// already bounded them (a body past the limits below is cut and never read).

#include <cstddef>
#include <string>
#include <vector>

#include "app/Network/HttpMessages.h"

namespace ZurevEdaveMac::AIChatReply {

// The most bytes of a chat or model-list reply that are read; a longer one
// fails with replyTooLargeText (the model list after its prefix).
inline constexpr std::size_t maxReplyBytes = 4 << 20;
// The most bytes of an error reply that are read (its text shows 300 of them).
inline constexpr std::size_t maxErrorReplyBytes = 64 << 10;
inline constexpr const char *replyTooLargeText = "AI 服务的回复超过 4 MiB，已停止接收。";
inline constexpr const char *modelListPrefix = "获取模型失败：";

// The trimmed, non-empty answer of a chat reply; throws AITransportError,
// AIError or AIResponseDecodingError.
std::string answer(const HttpReply &reply);

// The trimmed, non-empty model ids of a model-list reply, ascending; throws
// the same errors.
std::vector<std::string> models(const HttpReply &reply);

}  // namespace ZurevEdaveMac::AIChatReply

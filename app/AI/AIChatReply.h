#pragma once

// Reading the chat service's replies: a chat-completions reply into its
// answer, a model-list reply into its model ids, or the error either stands
// for. These are the only readers of the service's bytes; the transport has
// already bounded them (a body past the limits below is cut and never read).

#include <cstddef>
#include <cstdint>
#include <optional>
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

// A task's reply is bounded by the tokens it asked for ("max_tokens"): its
// answer by a few bytes a token (a token is a word piece of at most a few
// letters or one or two Chinese characters), the reply's body by more (the
// answer escaped, what the service wraps around it) and an envelope. A
// request that names no limit (the connection test) is bounded as one of
// unnamedTokenLimit. Neither bound comes near megabytes for any task.
inline constexpr std::int64_t unnamedTokenLimit = 1024;
inline constexpr std::size_t answerBytesPerToken = 12;
inline constexpr std::size_t bodyBytesPerToken = 48;
inline constexpr std::size_t bodyEnvelopeBytes = 16 << 10;
std::size_t answerByteLimit(std::optional<std::int64_t> maxTokens);
std::size_t bodyByteLimit(std::optional<std::int64_t> maxTokens);
inline constexpr const char *answerTooLongText = "AI 服务的回复超出本次请求的长度上限，已拒绝，未保存也未显示。";

// The trimmed, non-empty answer of a chat reply; throws AITransportError,
// AIError or AIResponseDecodingError. A reply cut at its body limit, or an
// answer of more than `maxAnswerBytes`, is refused with answerTooLongText.
std::string answer(const HttpReply &reply, std::size_t maxAnswerBytes = maxReplyBytes);

// The trimmed, non-empty model ids of a model-list reply, ascending; throws
// the same errors.
std::vector<std::string> models(const HttpReply &reply);

}  // namespace ZurevEdaveMac::AIChatReply

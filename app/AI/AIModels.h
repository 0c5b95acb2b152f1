#pragma once

// The plain records the AI connection and the analysis pipeline share: the
// per-task state the pages show, the record of the last chat request, a
// connection profile and the chat-completions wire format. JSON forms use the field names as keys;
// optional fields are written only when present; decoding ignores unknown
// keys, treats null as absent and fails the whole document on any error.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/AI/AIProvider.h"
#include "app/Domain/AITask.h"
#include "app/Domain/AnalysisRun.h"
#include "platform/Date.h"
#include "platform/Json.h"

namespace ZurevEdaveMac {

// What the pages show of one task; memory only.
struct AITaskState {
    AITask task = AITask::dailyOverview;
    bool isLoading = false;
    std::optional<std::string> answer;
    std::optional<std::string> error;
    std::optional<ZurevEdavePlatform::Date> updatedAt;
    // A stored result restored from the fact store, not an answer of this run
    // of the application.
    bool isArchived = false;
    std::optional<std::string> sourceSummary;
    std::optional<std::string> model;
    std::optional<std::string> archivedRangeKey;
    // The daily analysis's structured digest (headline and points) as JSON,
    // stored beside the answer, which carries no digest comment.
    std::optional<std::string> digestJSON;

    std::string_view id() const { return toString(task); }
    friend bool operator==(const AITaskState &, const AITaskState &) = default;
};

// The outcome of the last chat request: the proof of a working connection.
struct AIRequestRecord {
    ZurevEdavePlatform::Date date;
    // The provider's label, not its case name.
    std::string provider;
    std::string model;
    bool success = false;
    std::string message;

    ZurevEdavePlatform::Json toJson() const;
    // All five keys required.
    static AIRequestRecord fromJson(const ZurevEdavePlatform::Json &json);
    friend bool operator==(const AIRequestRecord &, const AIRequestRecord &) = default;
};

struct AIProfile {
    // Upper-case UUID text when the system creates it; any text is accepted.
    std::string id;
    std::string name;
    AIProvider provider = AIProvider::openAICompatible;
    std::string endpoint;
    std::string model;

    ZurevEdavePlatform::Json toJson() const;
    // All five keys required; "provider" must be a case name.
    static AIProfile fromJson(const ZurevEdavePlatform::Json &json);
    friend bool operator==(const AIProfile &, const AIProfile &) = default;
};

ZurevEdavePlatform::Json profilesToJson(const std::vector<AIProfile> &profiles);
// One bad profile fails the whole list.
std::vector<AIProfile> profilesFromJson(const ZurevEdavePlatform::Json &json);

struct AIChatMessage {
    // "system" or "user".
    std::string role;
    std::string content;

    static AIChatMessage system(std::string content) { return {"system", std::move(content)}; }
    static AIChatMessage user(std::string content) { return {"user", std::move(content)}; }

    ZurevEdavePlatform::Json toJson() const;
    static AIChatMessage fromJson(const ZurevEdavePlatform::Json &json);
    friend bool operator==(const AIChatMessage &, const AIChatMessage &) = default;
};

// The body of a chat-completions request.
struct AIChatRequest {
    std::string model;
    std::vector<AIChatMessage> messages;
    double temperature = 0;
    bool stream = false;
    // "max_tokens"; left out entirely when absent, never null.
    std::optional<std::int64_t> maxTokens;

    ZurevEdavePlatform::Json toJson() const;
    static AIChatRequest fromJson(const ZurevEdavePlatform::Json &json);
    friend bool operator==(const AIChatRequest &, const AIChatRequest &) = default;
};

// The chat-completions response; only the first choice's content and the
// error message are read.
struct AIChatResponse {
    struct Message {
        std::optional<std::string> content;
        friend bool operator==(const Message &, const Message &) = default;
    };
    struct Choice {
        std::optional<Message> message;
        friend bool operator==(const Choice &, const Choice &) = default;
    };
    struct APIError {
        std::optional<std::string> message;
        friend bool operator==(const APIError &, const APIError &) = default;
    };

    std::optional<std::vector<Choice>> choices;
    std::optional<APIError> error;

    // The content of the first choice's message, if any.
    std::optional<std::string> firstContent() const;
    // error.message, if any.
    std::optional<std::string> errorMessage() const;

    static AIChatResponse fromJson(const ZurevEdavePlatform::Json &json);
    // Parses and decodes body bytes; throws JsonError.
    static AIChatResponse decode(std::string_view body);
    friend bool operator==(const AIChatResponse &, const AIChatResponse &) = default;
};

// The model-list response.
struct AIModelListResponse {
    struct Model {
        std::optional<std::string> id;
        friend bool operator==(const Model &, const Model &) = default;
    };
    std::optional<std::vector<Model>> data;

    static AIModelListResponse fromJson(const ZurevEdavePlatform::Json &json);
    static AIModelListResponse decode(std::string_view body);
    friend bool operator==(const AIModelListResponse &, const AIModelListResponse &) = default;
};

}  // namespace ZurevEdaveMac

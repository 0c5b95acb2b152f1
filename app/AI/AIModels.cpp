#include "app/AI/AIModels.h"

#include "app/Models/RecordJson.h"

namespace ZurevEdaveMac {

namespace {

using ZurevEdavePlatform::Date;
using ZurevEdavePlatform::Json;
using ZurevEdavePlatform::JsonError;
namespace JsonRead = ZurevEdavePlatform::JsonRead;

Json parseBody(std::string_view body) {
    return ZurevEdavePlatform::parseJson(body);
}

}  // namespace

Json AIRequestRecord::toJson() const {
    return Json{{"date", ZurevEdavePlatform::jsonValue(date)},
                {"provider", provider},
                {"model", model},
                {"success", success},
                {"message", message}};
}

AIRequestRecord AIRequestRecord::fromJson(const Json &json) {
    JsonRead::object(json, "request record");
    AIRequestRecord record;
    record.date = JsonRead::required<Date>(json, "date");
    record.provider = JsonRead::required<std::string>(json, "provider");
    record.model = JsonRead::required<std::string>(json, "model");
    record.success = JsonRead::required<bool>(json, "success");
    record.message = JsonRead::required<std::string>(json, "message");
    return record;
}

Json AIProfile::toJson() const {
    return Json{{"id", id},
                {"name", name},
                {"provider", std::string(ZurevEdaveMac::toString(provider))},
                {"endpoint", endpoint},
                {"model", model}};
}

AIProfile AIProfile::fromJson(const Json &json) {
    JsonRead::object(json, "profile");
    AIProfile profile;
    profile.id = JsonRead::required<std::string>(json, "id");
    profile.name = JsonRead::required<std::string>(json, "name");
    profile.provider = RecordJson::requiredCase<AIProvider>(json, "provider", parseAIProvider);
    profile.endpoint = JsonRead::required<std::string>(json, "endpoint");
    profile.model = JsonRead::required<std::string>(json, "model");
    return profile;
}

Json profilesToJson(const std::vector<AIProfile> &profiles) {
    Json array = Json::array();
    for (const AIProfile &profile : profiles) array.push_back(profile.toJson());
    return array;
}

std::vector<AIProfile> profilesFromJson(const Json &json) {
    return JsonRead::arrayOf<AIProfile>(json, AIProfile::fromJson);
}

Json AIChatMessage::toJson() const {
    return Json{{"role", role}, {"content", content}};
}

AIChatMessage AIChatMessage::fromJson(const Json &json) {
    JsonRead::object(json, "chat message");
    return {JsonRead::required<std::string>(json, "role"), JsonRead::required<std::string>(json, "content")};
}

Json AIChatRequest::toJson() const {
    Json list = Json::array();
    for (const AIChatMessage &message : messages) list.push_back(message.toJson());
    Json object{{"model", model}, {"messages", list}, {"temperature", temperature}, {"stream", stream}};
    ZurevEdavePlatform::putOptional(object, "max_tokens", maxTokens);
    return object;
}

AIChatRequest AIChatRequest::fromJson(const Json &json) {
    JsonRead::object(json, "chat request");
    AIChatRequest request;
    request.model = JsonRead::required<std::string>(json, "model");
    request.messages = JsonRead::requiredWith(json, "messages", [](const Json &value) {
        return JsonRead::arrayOf<AIChatMessage>(value, AIChatMessage::fromJson);
    });
    request.temperature = JsonRead::required<double>(json, "temperature");
    request.stream = JsonRead::required<bool>(json, "stream");
    request.maxTokens = JsonRead::optional<std::int64_t>(json, "max_tokens");
    return request;
}

std::optional<std::string> AIChatResponse::firstContent() const {
    if (!choices || choices->empty() || !choices->front().message) return std::nullopt;
    return choices->front().message->content;
}

std::optional<std::string> AIChatResponse::errorMessage() const {
    if (!error) return std::nullopt;
    return error->message;
}

AIChatResponse AIChatResponse::fromJson(const Json &json) {
    JsonRead::object(json, "chat response");
    auto decodeMessage = [](const Json &value) {
        JsonRead::object(value, "message");
        return Message{JsonRead::optional<std::string>(value, "content")};
    };
    auto decodeChoice = [&](const Json &value) {
        JsonRead::object(value, "choice");
        return Choice{JsonRead::optionalWith(value, "message", decodeMessage)};
    };
    AIChatResponse response;
    response.choices = JsonRead::optionalWith(
        json, "choices", [&](const Json &value) { return JsonRead::arrayOf<Choice>(value, decodeChoice); });
    response.error = JsonRead::optionalWith(json, "error", [](const Json &value) {
        JsonRead::object(value, "error");
        return APIError{JsonRead::optional<std::string>(value, "message")};
    });
    return response;
}

AIChatResponse AIChatResponse::decode(std::string_view body) {
    return fromJson(parseBody(body));
}

AIModelListResponse AIModelListResponse::fromJson(const Json &json) {
    JsonRead::object(json, "model list");
    AIModelListResponse response;
    response.data = JsonRead::optionalWith(json, "data", [](const Json &value) {
        return JsonRead::arrayOf<Model>(value, [](const Json &item) {
            JsonRead::object(item, "model");
            return Model{JsonRead::optional<std::string>(item, "id")};
        });
    });
    return response;
}

AIModelListResponse AIModelListResponse::decode(std::string_view body) {
    return fromJson(parseBody(body));
}

}  // namespace ZurevEdaveMac

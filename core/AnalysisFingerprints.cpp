#include "core/AnalysisFingerprints.h"

#include <cmath>

#include "platform/Crypto.h"
#include "platform/Json.h"

namespace ZurevEdaveCore::TavikAnalysisFingerprints {

namespace {

// The JSON writer sorts the keys of every object, nested ones included.
std::string fingerprint(const Json &identity) {
    try {
        return ZurevEdavePlatform::Crypto::sha256Hex(ZurevEdavePlatform::encodeJson(identity));
    } catch (const ZurevEdavePlatform::JsonError &) {
        // A text that is not valid UTF-8 cannot be written either.
        return std::string(invalidFingerprint);
    }
}

}  // namespace

std::string artifactInput(const InputFrontier &frontier, std::string_view systemPrompt, std::string_view userPrompt) {
    Json identity = Json::object();
    identity["frontier"] = toJson(frontier);
    identity["systemPrompt"] = std::string(systemPrompt);
    identity["userPrompt"] = std::string(userPrompt);
    return fingerprint(identity);
}

std::string request(std::string_view endpoint, std::string_view model, std::string_view systemPrompt,
                    std::string_view userPrompt, double temperature, std::int64_t maxTokens) {
    // The writer refuses non-finite numbers; say so before building anything.
    if (!std::isfinite(temperature)) return std::string(invalidFingerprint);
    Json identity = Json::object();
    identity["endpoint"] = std::string(endpoint);
    identity["model"] = std::string(model);
    identity["systemPrompt"] = std::string(systemPrompt);
    identity["userPrompt"] = std::string(userPrompt);
    identity["temperature"] = temperature;
    identity["maxTokens"] = maxTokens;
    return fingerprint(identity);
}

}  // namespace ZurevEdaveCore::TavikAnalysisFingerprints

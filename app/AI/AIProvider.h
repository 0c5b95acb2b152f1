#pragma once

// The closed list of chat-completions services a connection profile can name.
// Every service speaks the same OpenAI-compatible interface; a provider only
// fixes the label, the default endpoint and model, and whether the service
// runs on this machine. The label, not the case text, is what stored records
// name as the provider.

#include <array>
#include <optional>
#include <string_view>

namespace ZurevEdaveMac {

enum class AIProvider {
    openAICompatible,
    deepseek,
    moonshot,
    openRouter,
    alibabaCloud,
    zhipuAI,
    xAI,
    groq,
    mistral,
    siliconFlow,
    ollama,
    lmStudio,
    custom,
};

inline constexpr std::array<AIProvider, 13> allAIProviders = {
    AIProvider::openAICompatible, AIProvider::deepseek,    AIProvider::moonshot, AIProvider::openRouter,
    AIProvider::alibabaCloud,     AIProvider::zhipuAI,     AIProvider::xAI,      AIProvider::groq,
    AIProvider::mistral,          AIProvider::siliconFlow, AIProvider::ollama,   AIProvider::lmStudio,
    AIProvider::custom,
};

// The case name ("openAICompatible" …): the JSON form and the identity.
std::string_view toString(AIProvider provider);
// Exact, case-sensitive match of the case name; labels and padded texts give nothing.
std::optional<AIProvider> parseAIProvider(std::string_view text);

namespace AIProviders {
// The display name ("OpenAI 兼容", "阿里云百炼", "自定义" …); unique per case.
std::string_view label(AIProvider provider);
// One complete URL ending in "chat/completions"; empty for custom.
std::string_view defaultEndpoint(AIProvider provider);
// Passed as-is in the request's "model"; empty for custom.
std::string_view defaultModel(AIProvider provider);
// Ollama and LM Studio: no API key, no Authorization header, "http://" for a
// typed endpoint without scheme. The endpoint's host is judged separately.
bool isLocal(AIProvider provider);
}  // namespace AIProviders

}  // namespace ZurevEdaveMac

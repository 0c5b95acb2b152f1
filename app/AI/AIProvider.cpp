#include "app/AI/AIProvider.h"

#include "app/Models/RecordJson.h"

namespace ZurevEdaveMac {

namespace {

struct ProviderRow {
    std::string_view name;
    std::string_view label;
    std::string_view endpoint;
    std::string_view model;
};

constexpr std::array<ProviderRow, 13> providerTable = {{
    {"openAICompatible", "OpenAI 兼容", "https://api.openai.com/v1/chat/completions", "gpt-4o-mini"},
    {"deepseek", "DeepSeek", "https://api.deepseek.com/chat/completions", "deepseek-flash"},
    {"moonshot", "Moonshot", "https://api.moonshot.cn/v1/chat/completions", "moonshot-v1-8k"},
    {"openRouter", "OpenRouter", "https://openrouter.ai/api/v1/chat/completions", "openai/gpt-4o-mini"},
    {"alibabaCloud", "阿里云百炼", "https://dashscope.aliyuncs.com/compatible-mode/v1/chat/completions", "qwen-plus"},
    {"zhipuAI", "智谱 AI", "https://open.bigmodel.cn/api/paas/v4/chat/completions", "glm-4-flash"},
    {"xAI", "xAI", "https://api.x.ai/v1/chat/completions", "grok-3-mini"},
    {"groq", "Groq", "https://api.groq.com/openai/v1/chat/completions", "llama-3.3-70b-versatile"},
    {"mistral", "Mistral", "https://api.mistral.ai/v1/chat/completions", "mistral-small-latest"},
    {"siliconFlow", "SiliconFlow", "https://api.siliconflow.cn/v1/chat/completions", "deepseek-ai/DeepSeek-V3"},
    {"ollama", "Ollama", "http://localhost:11434/v1/chat/completions", "llama3.2"},
    {"lmStudio", "LM Studio", "http://localhost:1234/v1/chat/completions", "local-model"},
    {"custom", "自定义", "", ""},
}};

const ProviderRow &row(AIProvider provider) {
    return providerTable[static_cast<std::size_t>(provider)];
}

}  // namespace

std::string_view toString(AIProvider provider) {
    return row(provider).name;
}

std::optional<AIProvider> parseAIProvider(std::string_view text) {
    return RecordJson::parseCase(allAIProviders, text);
}

namespace AIProviders {

std::string_view label(AIProvider provider) {
    return row(provider).label;
}
std::string_view defaultEndpoint(AIProvider provider) {
    return row(provider).endpoint;
}
std::string_view defaultModel(AIProvider provider) {
    return row(provider).model;
}
bool isLocal(AIProvider provider) {
    return provider == AIProvider::ollama || provider == AIProvider::lmStudio;
}

}  // namespace AIProviders

}  // namespace ZurevEdaveMac

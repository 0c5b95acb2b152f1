// libFuzzer entry over the readers of chat and model-list replies. With clang
// installed, scripts/test builds it in build/fuzz and runs it over
// tests/fuzz/corpus/chat-reply. AppAITests runs the same function over
// generated inputs (ChatReplyFuzzTest).

#include "fuzz/ChatReplyFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    return ZurevEdaveFuzz::fuzzChatReplyReaders(data, size);
}

// libFuzzer entry over the browser history reader. With clang installed,
// scripts/test builds it in build/fuzz and runs it over
// tests/fuzz/corpus/browser-history. AppIngestionTests runs the same
// function over generated inputs (BrowserHistoryFuzzTest).

#include <cstdlib>
#include <filesystem>
#include <string>

#include "fuzz/BrowserHistoryFuzz.h"
#include "platform/Paths.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    // One working folder per process, in the temporary folder.
    static const std::filesystem::path work = [] {
        std::string pattern = (ZurevEdavePlatform::Paths::temporaryDirectory() / "browser-history-fuzz-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        return std::filesystem::path(pattern);
    }();
    return ZurevEdaveFuzz::fuzzBrowserHistory(data, size, work);
}

// libFuzzer entry over the browser history reader. With clang installed,
// scripts/test builds it in build/fuzz and runs it over
// tests/fuzz/corpus/browser-history. AppIngestionTests runs the same
// function over generated inputs (BrowserHistoryFuzzTest).

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "fuzz/BrowserHistoryFuzz.h"
#include "platform/Paths.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    // One working folder per process, in the temporary folder, removed when
    // the process ends (never destroyed before that).
    static const std::filesystem::path &work = *[] {
        std::string pattern = (ZurevEdavePlatform::Paths::temporaryDirectory() / "browser-history-fuzz-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        auto *folder = new std::filesystem::path(pattern);
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(work, ignored);
        });
        return folder;
    }();
    return ZurevEdaveFuzz::fuzzBrowserHistory(data, size, work);
}

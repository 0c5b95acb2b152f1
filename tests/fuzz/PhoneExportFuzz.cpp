// libFuzzer entry over the phone export's two readers. With clang installed,
// scripts/test builds it in build/fuzz and runs it over
// tests/fuzz/corpus/phone-export. AppIngestionTests runs the same function
// over generated inputs (PhoneExportFuzzTest).

#include "fuzz/PhoneExportFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    return ZurevEdaveFuzz::fuzzPhoneExport(data, size);
}

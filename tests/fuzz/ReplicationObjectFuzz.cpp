// libFuzzer entry over the replication envelope and batch decoders. Built by
// hand with clang, for example:
//   clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -I. -Itests \
//     tests/fuzz/ReplicationObjectFuzz.cpp <core and platform libraries> -o ReplicationObjectFuzz
// CoreTests runs the same function over generated inputs (ReplicationFuzzTest).

#include "fuzz/ReplicationObjectFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    return ZurevEdaveFuzz::fuzzReplicationDecoders(data, size);
}

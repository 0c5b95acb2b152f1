// libFuzzer entry over the replication envelope and batch decoders. With
// clang installed, scripts/test builds it in build/fuzz and runs it for a
// minute over tests/fuzz/corpus/replication-object.
// CoreTests runs the same function over generated inputs (ReplicationFuzzTest).

#include "fuzz/ReplicationObjectFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    return ZurevEdaveFuzz::fuzzReplicationDecoders(data, size);
}

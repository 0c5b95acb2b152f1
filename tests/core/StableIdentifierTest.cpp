#include "core/StableIdentifier.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace ZurevEdaveCore {
namespace {

std::string stableText(std::string_view nameSpace, std::string_view key) {
    return TavikStableIdentifier::uuid(nameSpace, key).uuidString();
}

TEST(TavikStableIdentifierTest, WorkedValues) {
    struct Case {
        const char *nameSpace;
        const char *key;
        const char *expected;
    };
    const std::vector<Case> cases = {
        {"journal-entry", "2024-05-01", "EDA8944B-88FB-59B8-A761-B9DE1D299D97"},
        {"", "", "CBE5CFDF-7C21-58A9-83D7-8EF1D684F3AF"},
        // Nothing is escaped, so equal joined texts give equal identifiers.
        {"a", "b|c", "A52DD81B-FD5E-5E66-996B-9F598382F6CB"},
        {"a|b", "c", "A52DD81B-FD5E-5E66-996B-9F598382F6CB"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(stableText(c.nameSpace, c.key), c.expected) << '"' << c.nameSpace << "\" / \"" << c.key << '"';
    }
}

TEST(TavikStableIdentifierTest, HashesTheTextsByteForByte) {
    const std::string upper = "5F0C1A2B-3C4D-4E5F-8A9B-0C1D2E3F4A5B";
    const std::string lower = "5f0c1a2b-3c4d-4e5f-8a9b-0c1d2e3f4a5b";
    EXPECT_NE(stableText("quick-capture-metadata", upper), stableText("quick-capture-metadata", lower));
    // Composed and decomposed forms of the same visible text differ here.
    EXPECT_NE(stableText("place-confirmation", "caf\xC3\xA9"), stableText("place-confirmation", "cafe\xCC\x81"));
    EXPECT_NE(stableText("journal-entry", "2024-05-01"), stableText("journal-entry", "2024-05-01 "));
    EXPECT_EQ(stableText("monthly-letter", "2024-05"), stableText("monthly-letter", "2024-05"));
    // Texts with an embedded NUL are hashed whole.
    EXPECT_NE(stableText(std::string_view("a\0b", 3), ""), stableText("a", ""));
}

TEST(TavikStableIdentifierTest, EveryResultHasVersionFiveAndVariantTen) {
    std::mt19937_64 random(5);
    for (int i = 0; i < 1000; ++i) {
        std::string nameSpace(random() % 20, '\0');
        std::string key(random() % 200, '\0');
        for (char &c : nameSpace) c = static_cast<char>(random());
        for (char &c : key) c = static_cast<char>(random());
        const ZurevEdavePlatform::Uuid id = TavikStableIdentifier::uuid(nameSpace, key);
        ASSERT_EQ(id.bytes[6] >> 4, 5);
        ASSERT_EQ(id.bytes[8] >> 6, 2);
        const std::string text = id.uuidString();
        ASSERT_EQ(text[14], '5');
        ASSERT_NE(std::string("89AB").find(text[19]), std::string::npos) << text;
    }
}

}  // namespace
}  // namespace ZurevEdaveCore

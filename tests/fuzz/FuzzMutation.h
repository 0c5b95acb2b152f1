#pragma once

// The mutations the GCC-run checks of the fuzz harnesses apply to their
// seeds: flipped and replaced bytes, cut, erased and repeated ranges, and
// tokens of the input's own grammar inserted anywhere. libFuzzer does the
// same, at length, where clang is installed.

#include <cstddef>
#include <random>
#include <string>
#include <vector>

namespace ZurevEdaveFuzz {

inline std::string mutated(std::string text, const std::vector<std::string> &tokens, std::mt19937 &random) {
    const int rounds = std::uniform_int_distribution<int>(1, 4)(random);
    for (int round = 0; round < rounds; ++round) {
        const std::size_t size = text.size();
        const std::size_t at = std::uniform_int_distribution<std::size_t>(0, size)(random);
        switch (std::uniform_int_distribution<int>(0, 5)(random)) {
            case 0:
                if (size > 0) text[at % size] ^= static_cast<char>(1 << (random() % 8));
                break;
            case 1:
                text.erase(at, std::uniform_int_distribution<std::size_t>(1, 16)(random));
                break;
            case 2:
                if (!tokens.empty()) text.insert(at, tokens[random() % tokens.size()]);
                break;
            case 3:
                text.resize(at);
                break;
            case 4: {
                const std::string chunk = text.substr(at, std::uniform_int_distribution<std::size_t>(1, 64)(random));
                text.insert(std::uniform_int_distribution<std::size_t>(0, text.size())(random), chunk);
                break;
            }
            default:
                if (size > 0) text[at % size] = static_cast<char>(random() % 256);
                break;
        }
    }
    return text;
}

// Bytes of any value, up to `longest` of them.
inline std::string noise(std::size_t longest, std::mt19937 &random) {
    std::string bytes(std::uniform_int_distribution<std::size_t>(0, longest)(random), '\0');
    for (char &c : bytes) c = static_cast<char>(random() % 256);
    return bytes;
}

}  // namespace ZurevEdaveFuzz

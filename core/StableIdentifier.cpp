#include "core/StableIdentifier.h"

#include <algorithm>
#include <string>

#include "platform/Crypto.h"

namespace ZurevEdaveCore::TavikStableIdentifier {

ZurevEdavePlatform::Uuid uuid(std::string_view nameSpace, std::string_view key) {
    std::string joined;
    joined.reserve(nameSpace.size() + 1 + key.size());
    joined.append(nameSpace);
    joined.push_back('|');
    joined.append(key);

    const ZurevEdavePlatform::Crypto::Digest digest = ZurevEdavePlatform::Crypto::sha256(std::string_view(joined));
    ZurevEdavePlatform::Uuid result;
    std::copy_n(digest.begin(), result.bytes.size(), result.bytes.begin());
    result.bytes[6] = static_cast<std::uint8_t>((result.bytes[6] & 0x0F) | 0x50);
    result.bytes[8] = static_cast<std::uint8_t>((result.bytes[8] & 0x3F) | 0x80);
    return result;
}

}  // namespace ZurevEdaveCore::TavikStableIdentifier

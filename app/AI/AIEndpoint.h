#pragma once

// From what the user typed as endpoint to the address of a request.

#include <optional>
#include <string>
#include <string_view>

#include "app/AI/AIProvider.h"

namespace ZurevEdaveMac::AIEndpoint {

inline constexpr std::string_view chatSuffix = "chat/completions";
inline constexpr std::string_view modelsSuffix = "models";

// True when the endpoint, as stored, parses with a host "localhost",
// "127.0.0.1" or "::1" (any letter case). A text without scheme has no host.
bool isLocal(std::string_view endpoint);

// Whether the text begins with "https://" or "http://" in any letter case.
bool hasScheme(std::string_view text);
// Whether the text begins with a scheme of another kind ("file:", "ftp://",
// "javascript:"); "localhost:11434" is a host and its port, not a scheme.
bool hasOtherScheme(std::string_view text);
// The text without the user name and password of its address
// ("https://user:secret@host/v1" gives "https://host/v1"); nothing when it
// carries none.
std::optional<std::string> withoutCredentials(std::string_view text);
// What a text typed without scheme gets: "http://" for a local provider,
// else (also without a profile) "https://".
std::string_view defaultScheme(std::optional<AIProvider> provider);

// The request address for the suffix: trimmed, trailing "/" removed, a scheme
// put in front when none was typed ("http://" for a local provider, else
// "https://"), then the chat or model-list path rules. Throws AIError −3 with
// `invalidMessage` for a text that is no URL, whose scheme, exactly as
// typed, is neither "https" nor "http", or that carries credentials; −4 for "http" to an endpoint that is
// not on this machine. `provider` is absent when there is no profile.
std::string normalizedURL(std::string_view endpoint, std::optional<AIProvider> provider, std::string_view suffix,
                          std::string_view invalidMessage);

}  // namespace ZurevEdaveMac::AIEndpoint

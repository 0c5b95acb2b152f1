#pragma once

// The payload texts of stored raw events as the writer gives them. Every
// event this store writes holds its payload as the writer's text, and the
// digest hashes that text; a text from elsewhere (an older file, a hand
// edit) may read as the same payload in another spelling, so the digest must
// hash the text the writer would give for it instead.

#include <optional>
#include <string>
#include <string_view>

namespace ZurevEdaveMac::StoredPayloadText {

// True only when `text` is exactly what the writer gives for the payload it
// reads as: one compact object of known members in key order, texts spelled
// as the writer spells them and numbers in their shortest form. False means
// "not sure": ask writtenForm.
bool isWrittenForm(std::string_view text);

// The writer's text for the payload `text` reads as ("{}" for a text that
// does not read as a payload); nothing when that payload cannot be written.
std::optional<std::string> writtenForm(std::string_view text);

// The writer's text for a stored payload: `text` itself when it is exactly
// that, else its writtenForm, kept in `buffer`; nothing when that payload
// cannot be written.
std::optional<std::string_view> writersText(std::string_view text, std::string &buffer);

}  // namespace ZurevEdaveMac::StoredPayloadText

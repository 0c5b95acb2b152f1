#pragma once

// Text properties of X11 windows (WM_NAME and the like) in any of their
// encodings: STRING (Latin-1), UTF8_STRING and COMPOUND_TEXT (and a locale's
// own encoding), turned into UTF-8. COMPOUND_TEXT is converted by Xlib's
// text-property conversion on a display connection of its own.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace ZurevEdaveMac {

// A STRING property's bytes as UTF-8. STRING is Latin-1 by the X
// conventions, but many programs put UTF-8 there: bytes that form valid UTF-8
// (Latin-1 text with letters above 0x7F almost never does) are taken as UTF-8.
std::string stringPropertyText(std::string_view bytes);

class X11TextConverter {
public:
    // `utf8String`: the display's UTF8_STRING atom. Connects on first use of
    // a COMPOUND_TEXT or other encoded property.
    X11TextConverter(std::string displayName, std::uint32_t utf8String);
    ~X11TextConverter();
    X11TextConverter(const X11TextConverter &) = delete;
    X11TextConverter &operator=(const X11TextConverter &) = delete;

    // The property's text (the first when it holds several; UTF8_STRING bytes
    // as they are, valid or not), or nothing when it is not 8-bit text or its
    // encoding cannot be converted. Callers serialise their calls.
    std::optional<std::string> toUtf8(std::uint32_t encoding, std::uint8_t format, std::string_view bytes);

private:
    struct Connection;
    std::string displayName_;
    std::uint32_t utf8String_;
    std::unique_ptr<Connection> connection_;
    bool tried_ = false;
};

}  // namespace ZurevEdaveMac

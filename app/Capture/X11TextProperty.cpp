#include "app/Capture/X11TextProperty.h"

#include "platform/Text.h"

// Xlib last: its macros (None, Bool, Status …) would clash with other headers.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/Xatom.h>

namespace ZurevEdaveMac {

std::string stringPropertyText(std::string_view bytes) {
    if (ZurevEdavePlatform::Text::isValidUtf8(bytes)) return std::string(bytes);
    std::string text;
    text.reserve(bytes.size());
    for (char byte : bytes) {
        const auto c = static_cast<unsigned char>(byte);
        if (c < 0x80) {
            text.push_back(static_cast<char>(c));
        } else {
            text.push_back(static_cast<char>(0xC0 | (c >> 6)));
            text.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return text;
}

struct X11TextConverter::Connection {
    Display *display = nullptr;
    ~Connection() {
        if (display) XCloseDisplay(display);
    }
};

X11TextConverter::X11TextConverter(std::string displayName, std::uint32_t utf8String)
    : displayName_(std::move(displayName)), utf8String_(utf8String) {}

X11TextConverter::~X11TextConverter() = default;

std::optional<std::string> X11TextConverter::toUtf8(std::uint32_t encoding, std::uint8_t format,
                                                    std::string_view bytes) {
    if (format != 8) return std::nullopt;
    if (encoding == XA_STRING) return stringPropertyText(bytes);
    if (encoding == utf8String_) return std::string(bytes);
    if (!tried_) {
        tried_ = true;
        if (Display *display = XOpenDisplay(displayName_.c_str())) {
            connection_ = std::make_unique<Connection>();
            connection_->display = display;
        }
    }
    if (!connection_) return std::nullopt;
    // COMPOUND_TEXT and a locale's own encodings.
    XTextProperty property;
    property.value = reinterpret_cast<unsigned char *>(const_cast<char *>(bytes.data()));
    property.encoding = encoding;
    property.format = 8;
    property.nitems = bytes.size();
    char **list = nullptr;
    int count = 0;
    const int status = Xutf8TextPropertyToTextList(connection_->display, &property, &list, &count);
    std::optional<std::string> text;
    // A positive status counts characters that had no UTF-8 form; the rest
    // is still text.
    if (status >= Success && list && count > 0 && list[0]) text = std::string(list[0]);
    if (list) XFreeStringList(list);
    return text;
}

}  // namespace ZurevEdaveMac

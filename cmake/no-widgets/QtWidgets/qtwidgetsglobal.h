// Searched before the system's Qt headers by the data library only: every Qt
// Widgets header includes this one first, so a widget reached through the
// module folder (<QtWidgets/QWidget>) stops the build here. A source that
// draws belongs under Views/, Shell/ or Design/.
#error "ZurevEdaveMacData builds without Qt Widgets; move the widget part of this file to the widget library"

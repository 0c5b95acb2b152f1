#pragma once

// A page shown in a host window the way the page tests look at it.

#include <QCoreApplication>
#include <QWidget>

namespace ZurevEdaveTest {

// Serves the queued work, draws what the page still has to draw, and serves
// what that queued.
template <class Page>
void rerenderPage(Page &page) {
    QCoreApplication::processEvents();
    page.flushRendering();
    QCoreApplication::processEvents();
}

// Lays the page out over width × height of its host, shows the host and
// draws the page once.
template <class Page>
Page &showPage(QWidget &host, Page &page, int width, int height) {
    host.resize(width, height);
    page.setGeometry(0, 0, width, height);
    host.show();
    rerenderPage(page);
    return page;
}

}  // namespace ZurevEdaveTest

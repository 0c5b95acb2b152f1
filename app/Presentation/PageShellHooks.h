#pragma once

// The shell's hooks every day page takes the same way: the focus handed back
// when the inspector it opened closes, and the selected day followed.

#include <QObject>
#include <QPointer>

#include <string>

#include "app/Presentation/DateContext.h"
#include "app/Presentation/PageRouting.h"

namespace ZurevEdaveMac::PageShellHooks {

// `Page` has returnFocus(const std::string &) and setSelectedDate(Date).
template <typename Page>
void attach(Page *page, const ShellPageContext &context, DateContextStore *dates) {
    if (context.setInspectorFocusReturn) {
        const QPointer<Page> guarded(page);
        context.setInspectorFocusReturn([guarded](const std::string &focusID) {
            if (guarded) guarded->returnFocus(focusID);
        });
    }
    if (dates != nullptr)
        QObject::connect(dates, &DateContextStore::selectedDateChanged, page,
                         [page, dates] { page->setSelectedDate(dates->selectedDate()); });
}

}  // namespace ZurevEdaveMac::PageShellHooks

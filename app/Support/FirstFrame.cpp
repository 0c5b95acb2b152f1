#include "app/Support/FirstFrame.h"

#include <QPointer>
#include <QTimer>

#include <utility>
#include <vector>

namespace ZurevEdaveMac::FirstFrame {

namespace {
struct Waiting {
    QPointer<QObject> context;
    std::function<void()> work;
};
int holds = 0;
std::vector<Waiting> &waiting() {
    static std::vector<Waiting> list;
    return list;
}
}  // namespace

Hold::Hold() { ++holds; }

Hold::~Hold() {
    if (--holds > 0) return;
    std::vector<Waiting> due = std::exchange(waiting(), {});
    for (Waiting &item : due)
        if (item.context) QTimer::singleShot(0, item.context.data(), std::move(item.work));
}

bool isHeld() { return holds > 0; }

void run(QObject *context, std::function<void()> work) {
    if (holds > 0)
        waiting().push_back({context, std::move(work)});
    else
        work();
}

}  // namespace ZurevEdaveMac::FirstFrame

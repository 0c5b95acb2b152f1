#include "app/Presentation/PageRouting.h"

#include <map>

#include "app/Design/ShellComponents.h"

namespace ZurevEdaveMac {

namespace {
std::map<TavikDestination, PageBuilder> &builders() {
    static std::map<TavikDestination, PageBuilder> table;
    return table;
}
std::map<TavikDestination, PageRefresh> &policies() {
    static std::map<TavikDestination, PageRefresh> table;
    return table;
}
}  // namespace

void PageRouting::registerPage(TavikDestination destination, PageBuilder builder, PageRefresh refresh) {
    builders()[destination] = std::move(builder);
    policies()[destination] = refresh;
}

PageRefresh PageRouting::refreshPolicy(TavikDestination destination) {
    const auto found = policies().find(destination);
    return found != policies().end() && hasBuilder(destination) ? found->second : PageRefresh::rebuildOnChanges;
}

bool PageRouting::hasBuilder(TavikDestination destination) {
    return builders().contains(destination);
}

QWidget *PageRouting::build(TavikDestination destination, ShellPageContext &context) {
    if (auto found = builders().find(destination); found != builders().end() && found->second)
        if (QWidget *page = found->second(context)) return page;
    return placeholder(destination);
}

QWidget *PageRouting::placeholder(TavikDestination destination) {
    auto *page = new TavikPage(880, 18, 20, 40, true);
    page->setObjectName(QStringLiteral("page-") + QString::fromLatin1(toString(destination).data()));
    page->addContent(new PageHeader(title(destination), std::nullopt, std::nullopt, false));
    return page;
}

}  // namespace ZurevEdaveMac

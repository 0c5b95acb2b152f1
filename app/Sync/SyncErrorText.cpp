#include "Sync/SyncErrorText.h"

#include "Shell/ErrorDescriptions.h"

namespace ZurevEdaveMac {

std::string syncErrorDescription(const std::exception_ptr &error) {
    if (!error) return {};
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &caught) {
        return ErrorDescriptions::describe(caught);
    } catch (...) {
        return "未知错误";
    }
}

}  // namespace ZurevEdaveMac

/*
 * Loads the print module at most once, even with several threads asking, and gives later callers
 * the same result; a failure is remembered too, not retried.
 */
#include "platform/widgets/print_support.h"

#include "platform/system/modules.h"

#include <QDebug>

#include <mutex>

namespace platform {

PrintSupport* printSupport() {
    static std::once_flag once;
    static PrintSupport* support = nullptr;
    std::call_once(once, [] {
        const os::ModuleEntry entry = os::moduleEntry("print", "fotoluchs_print_support");
        if (entry.function)
            support = reinterpret_cast<PrintModuleEntry>(entry.function)(FOTOLUCHS_PRINT_INTERFACE);
        // Null has two causes: no entry function was found, or the entry refused the interface
        // string.
        if (!support)
            qWarning().noquote() << "Fotoluchs: printing is not available:"
                                 << (entry.function
                                         ? QStringLiteral("the print module is of another build")
                                         : entry.error);
    });
    return support;
}

} // namespace platform

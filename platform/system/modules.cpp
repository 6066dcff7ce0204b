#include "platform/system/modules.h"

#include "platform/system/os.h"

#include <QDir>
#include <QHash>

#include <dlfcn.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::os {
namespace {

std::mutex& loaderMutex() {
    static std::mutex mutex;
    return mutex;
}

// Set only through setModuleFolders(); empty for the folders beside the program.
QStringList& chosenFolders() {
    static QStringList folders;
    return folders;
}

// Each module file loaded, by its module name; a module that failed to load is not tried
// again, so a missing module costs one look, not one per picture.
struct Loaded {
    void* handle = nullptr;
    QString error;
};
QHash<QByteArray, Loaded>& loadedModules() {
    static QHash<QByteArray, Loaded> modules;
    return modules;
}

// The folder the running program lies in, from the kernel: the program's own file, wherever
// it was started from and whatever its first argument says.
// Kept as its bytes: the folder's name need not be UTF-8.
QString programFolder() {
    char target[4096];
    const ssize_t length = readlink("/proc/self/exe", target, sizeof target);
    if (length <= 0 || length == ssize_t(sizeof target)) return {};
    const QByteArray path(target, qsizetype(length));
    return os::pathFromNative(path.left(path.lastIndexOf('/')));
}

Loaded load(const QByteArray& module) {
    const QString file = QStringLiteral("fotoluchs_%1.so").arg(QString::fromLatin1(module));
    for (const QString& folder : moduleFolders()) {
        const QByteArray path = os::nativePath(folder + u'/' + file);
        struct stat facts {};
        if (stat(path.constData(), &facts) != 0 || !S_ISREG(facts.st_mode)) continue;
        // Resolved in full now, so that a module whose libraries are missing or broken fails
        // here, with the loader's reason, and never halfway through reading a picture.
        void* handle = dlopen(path.constData(), RTLD_NOW | RTLD_LOCAL);
        if (handle) return {handle, {}};
        const char* why = dlerror();
        return {nullptr, why ? QString::fromLocal8Bit(why) : os::pathFromNative(path)};
    }
    return {nullptr, QStringLiteral("%1 not found in %2").arg(file, moduleFolders().join(u", "))};
}

} // namespace

QStringList moduleFolders() {
    {
        const QStringList& chosen = chosenFolders();
        if (!chosen.isEmpty()) return chosen;
    }
    const QString bin = programFolder();
    // Installed: <prefix>/bin/fotoluchs with <prefix>/lib/fotoluchs/. Built: the program at
    // the top of the build folder, the tests and benchmarks one folder down, with the
    // modules in the build folder's lib/fotoluchs/.
    return {QDir::cleanPath(bin + QStringLiteral("/../lib/fotoluchs")),
            QDir::cleanPath(bin + QStringLiteral("/lib/fotoluchs"))};
}

void setModuleFolders(const QStringList& folders) {
    const std::lock_guard lock(loaderMutex());
    chosenFolders() = folders;
}

ModuleEntry moduleEntry(const char* module, const char* symbol) {
    // Linked into the program (the tests of a kind's own code and the fuzz targets are).
    if (void* linked = dlsym(RTLD_DEFAULT, symbol)) return {linked, {}};
    const std::lock_guard lock(loaderMutex());
    auto it = loadedModules().find(module);
    if (it == loadedModules().end()) it = loadedModules().insert(module, load(module));
    if (!it->handle) return {nullptr, it->error};
    dlerror();
    if (void* function = dlsym(it->handle, symbol)) return {function, {}};
    return {
        nullptr,
        QStringLiteral("%1: no %2").arg(QString::fromLatin1(module), QString::fromLatin1(symbol))};
}

} // namespace platform::os

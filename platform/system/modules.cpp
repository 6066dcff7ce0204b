#include "platform/system/modules.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>

#include <dlfcn.h>
#include <mutex>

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
QString programFolder() {
    const QFileInfo self(QStringLiteral("/proc/self/exe"));
    return QFileInfo(self.symLinkTarget()).absolutePath();
}

Loaded load(const QByteArray& module) {
    const QString file = QStringLiteral("fotoluchs_%1.so").arg(QString::fromLatin1(module));
    QString tried;
    for (const QString& folder : moduleFolders()) {
        const QString path = QDir(folder).filePath(file);
        if (!QFileInfo(path).isFile()) continue;
        // Resolved in full now, so that a module whose libraries are missing or broken fails
        // here, with the loader's reason, and never halfway through reading a picture.
        void* handle = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
        if (handle) return {handle, {}};
        const char* why = dlerror();
        return {nullptr, why ? QString::fromLocal8Bit(why) : path};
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

#pragma once

#include "platform/system/room.h"

#include <QString>
#include <QStringList>

// The viewer's own modules: shared objects that carry the code of what only some pictures or
// commands need, with the large libraries behind it, loaded when first needed so that they
// cost nothing at start. They lie in lib/fotoluchs/ beside the program's bin/ folder when
// installed, and in lib/fotoluchs/ of the build folder that holds the program when built.
namespace platform::os {

// An entry function of a module, or why it could not be had.
struct ModuleEntry {
    void* function = nullptr;
    QString error; // what the loader said, with the file it tried; empty when found
};

// The function symbol of the module named module (its file is fotoluchs_<module>.so): from
// the program itself when the module's code is linked into it, else from the module's file,
// loaded once and kept for the life of the process. Safe to call on any thread.
ModuleEntry moduleEntry(const char* module, const char* symbol);

// The folders the modules are looked for in, in order: by default those beside the program.
QStringList moduleFolders();
// Looks for the modules in folders instead (a program that carries its modules elsewhere).
// Modules already loaded stay loaded.
void setModuleFolders(const QStringList& folders);

} // namespace platform::os

// The settings file: its lines and values read, the settings parsed, and the file made from
// them, which must read back to settings that make the same file.
#include "fuzz_input.h"

#include "app/logic/settings_file.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > fuzz::kMaxInput) return -1;
    const QByteArray bytes = fuzz::bytesOf(data, size);
    const QStringList lines = settingsLines(bytes);
    (void)settingsValue(lines, QStringLiteral("Lastdir"));
    const QByteArray written = formatSettings(parseSettings(bytes));
    if (formatSettings(parseSettings(written)) != written) {
        std::fprintf(stderr, "the settings file written does not read back the same\n");
        std::abort();
    }
    return 0;
}

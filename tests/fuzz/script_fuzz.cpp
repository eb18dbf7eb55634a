// libFuzzer target: the headless script parser on any bytes. A script is
// refused or accepted, never a crash; an accepted one holds only steps the
// runner can take.
#include "main/script.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    rl::main::Script script;
    std::string error;
    bool ok = rl::main::parseScriptText(std::string_view(reinterpret_cast<const char*>(data), size), "fuzz.json",
                                        script, error);
    // Every accepted step names its action; a refusal always says why.
    if (ok) {
        for (const auto& step : script.steps)
            if (rl::main::actionOf(step).empty()) std::abort();
    } else if (error.empty()) {
        std::abort();
    }
    return 0;
}

// Any bytes as a scene file, built with every component class of the system: a bad scene must
// be refused with an error naming the scene, never crash, recurse without end or hang, however
// deep its nesting.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "app/components.h"
#include "xpromo/host/engine/engine.h"
#include "xpromo/host/scene/scene_file.h"
#include "xpromo/platform/registry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace xpromo;
    static host::Engine* const engine = [] {
        app::RegisterComponents(platform::Registry::Global());
        return new host::Engine();  // lives for the process, as the fuzzer does
    }();
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        auto roots = host::BuildScene(text, "scene 'fuzz'", engine, platform::Registry::Global());
        for (const auto& root : roots) {
            if (!root)
                __builtin_trap();
        }
    } catch (const std::runtime_error& e) {
        if (std::string_view(e.what()).rfind("scene 'fuzz'", 0) != 0)
            __builtin_trap();  // every refusal names the scene
    }
    return 0;
}

// The preset index of an installation from arbitrary bytes: a sentence or an index whose every
// path lies inside the profiles folder.
#include <cstdlib>

#include "scratch.hpp"
#include "tl-formats/bambu/install.hpp"

using namespace tl::formats::bambu;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto& folder = bambu_fuzz::scratch();
    bambu_fuzz::write(folder / "resources/profiles/BBL.json", data, size);
    auto found = find_bambu_installation(folder);
    if (!found) return 0;
    const auto base = found->profiles_folder().string() + "/";
    for (auto kind : {PresetKind::PrinterModel, PresetKind::Printer, PresetKind::Process,
                      PresetKind::Filament})
        for (const auto& name : found->preset_names(kind)) {
            auto path = found->preset_path(kind, name);
            if (!path || !path->lexically_normal().string().starts_with(base)) std::abort();
        }
    return 0;
}

// A preset file from arbitrary bytes, merged with a parent and an include that are the same
// file: a sentence or a merged map without `inherits` and `include`.
#include <cstdlib>

#include "scratch.hpp"
#include "tl-formats/bambu/presets.hpp"

using namespace tl::formats::bambu;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto& folder = bambu_fuzz::scratch();
    static const bool indexed = [&] {
        std::ofstream(folder / "resources/profiles/BBL.json")
            << R"({"version":"02.00.00.00","process_list":[{"name":"A","sub_path":"a.json"},)"
               R"({"name":"B","sub_path":"a.json"}]})";
        return true;
    }();
    (void)indexed;
    bambu_fuzz::write(folder / "resources/profiles/BBL/a.json", data, size);
    auto installation = find_bambu_installation(folder);
    if (!installation) std::abort();
    auto merged = merged_preset(*installation, PresetKind::Process, "A");
    if (merged && *merged && ((**merged)->find("inherits") || (**merged)->find("include")))
        std::abort();
    (void)preset_summary(*installation, PresetKind::Process, "B");
    return 0;
}

/*
 * Runs the orientation search on one object or on the whole model and turns an empty result into a
 * message. The document is a copy, so merging its objects doesn't reach the caller.
 */
#include "analysis/orient.hpp"

namespace quillmere::analysis {

std::expected<std::vector<tl::analysis::Orientation>, std::string> find_orientations(
    tl::model::ModelDoc document, std::optional<std::uint16_t> object,
    tl::analysis::PrintSettings settings) {
    std::vector<tl::analysis::Orientation> list;
    if (object) {
        if (*object >= document.objects.size())
            return std::unexpected(std::string("That print object is no longer in the model."));
        list = tl::analysis::search_orientations(document, *object, settings);
    } else {
        if (document.objects.size() > 1) document.objects.resize(1);
        // With each region moved to object 0, searching that one index covers the whole model.
        for (auto& region : document.regions) region.object = 0;
        list = tl::analysis::search_orientations(document, 0, settings);
    }
    if (list.empty())
        return std::unexpected(
            std::string("No way to put this on the bed was found; check the print settings."));
    return list;
}

}  // namespace quillmere::analysis

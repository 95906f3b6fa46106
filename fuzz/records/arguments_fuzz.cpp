// Whatever the bytes, every argument reader returns its record or a sentence, and the feature
// extents read back from any value are rounded, never minus zero, and in id order.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "records/arguments.hpp"
#include "tl-base/json.hpp"

namespace {

using namespace quillmere::records;

template <class T>
void check(const std::expected<T, std::string>& result) {
    if (!result && result.error().empty()) __builtin_trap();
}

void check_extents(const tl::json::Value& features) {
    const auto extents = read_feature_extents(features);
    for (const auto& [id, extent] : extents) {
        if (id != extent.id) __builtin_trap();
        for (const auto* corner : {&extent.min, &extent.max}) {
            for (const double v : *corner) {
                if (v == 0.0 && std::signbit(v)) __builtin_trap();
                if (round_to(v, 100.0) != v) __builtin_trap();
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto parsed = tl::json::parse(bytes);
    if (!parsed) return 0;
    const tl::json::Value& value = *parsed;
    // The value as the command's arguments, and as the one argument under each key.
    check(beside_from_arg("add_profile", "beside", value));
    check(project_request_from_arg("export_model", "project", value));
    tl::json::Value wrapped = tl::json::Value::object();
    wrapped.add("beside", value);
    wrapped.add("project", value);
    check(beside_from_arg("add_profile", "beside", wrapped));
    check(project_request_from_arg("export_model", "project", wrapped));
    check(render_tool_args(value));
    check(build_tool_args(value));
    check_extents(value);
    if (const tl::json::Value* features = value.find("features")) check_extents(*features);
    return 0;
}

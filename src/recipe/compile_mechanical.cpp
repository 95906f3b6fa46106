// The mechanical generators: gears, threads and springs. The kernel owns their geometry; the
// compiler resolves the numbers, checks the counts and angles, and leaves out what the recipe
// leaves out so the kernel's defaults apply.
#include "shape_parts.hpp"

namespace quillmere::recipe::shape {
namespace {

// A named range check on a field that may be absent.
template <class T, class Check>
std::expected<std::optional<T>, std::string> optional_checked(const ParamValues& params,
                                                              const std::optional<Scalar>& s,
                                                              Check check) {
    // Two layers come back: the outer one carries a failed check, the inner one says whether the
    // field was given. An absent field succeeds as an empty optional and `check` is not called.
    if (!s) return std::nullopt;
    auto v = check(params, *s);
    if (!v) return pass(v);
    return *v;
}

}  // namespace

// Resolves the fields one by one and returns the first failure, so the order of these calls
// decides which error is reported. The output object is started only once every field has passed,
// and the other generators here work the same way.
Result gear(const ParamValues& params, const Shape::Gear& s) {
    // The tooth count is required and limited to 6 to 200.
    auto teeth = eval_count(params, s.teeth, "teeth", 6, 200);
    if (!teeth) return pass(teeth);
    auto module = eval_expression(params, s.module, "module");
    if (!module) return pass(module);
    auto thickness = eval_expression(params, s.thickness, "thickness");
    if (!thickness) return pass(thickness);
    auto pressure = optional_checked<double>(params, s.pressure, eval_pressure);
    if (!pressure) return pass(pressure);
    auto bore = eval_optional(params, s.bore, "bore");
    if (!bore) return pass(bore);
    auto helix = optional_checked<double>(params, s.helix, eval_helix);
    if (!helix) return pass(helix);
    auto backlash = eval_optional(params, s.backlash, "backlash");
    if (!backlash) return pass(backlash);
    Value o = object_of(ShapeKind::Gear);
    o.add("teeth", *teeth);
    o.add("module", *module);
    o.add("thickness", *thickness);
    // `pressure` is an expected around an optional; the star removes the expected, already checked
    // above, and hands on the optional.
    add_optional(o, "pressure", *pressure);
    add_optional(o, "bore", *bore);
    add_optional(o, "helix", *helix);
    add_optional(o, "backlash", *backlash);
    return o;
}

// Only diameter and length are required. Pitch, clearance, starts and segments may each be absent,
// and still go through their evaluators so that a bad value is reported.
Result thread(const ParamValues& params, const Shape::Thread& s) {
    auto diameter = eval_expression(params, s.diameter, "diameter");
    if (!diameter) return pass(diameter);
    auto length = eval_expression(params, s.length, "length");
    if (!length) return pass(length);
    auto pitch = eval_optional(params, s.pitch, "pitch");
    if (!pitch) return pass(pitch);
    auto clearance = optional_checked<double>(params, s.clearance, eval_clearance);
    if (!clearance) return pass(clearance);
    // Starts are a whole number, hence the unsigned type where the gear's optional checks use
    // double.
    auto starts = optional_checked<std::uint32_t>(params, s.starts, eval_starts);
    if (!starts) return pass(starts);
    auto segments = eval_segments(params, s.segments);
    if (!segments) return pass(segments);
    Value o = object_of(ShapeKind::Thread);
    o.add("diameter", *diameter);
    o.add("length", *length);
    add_optional(o, "pitch", *pitch);
    // Written only when true; an external thread has no such key at all.
    if (s.internal) o.add("internal", true);
    add_optional(o, "clearance", *clearance);
    add_present(o, "profile", to_value(s.profile));
    // The first star reaches the optional, the second its number: with starts at 2 the key is
    // written as 2, and with none given it is left out.
    if (*starts) o.add("starts", **starts);
    add_optional(o, "segments", *segments);
    return o;
}

// Unlike a thread, a spring must give its pitch: it is read with eval_expression and always
// written. Turns are always written too, after their own check, so only ends and segments can be
// missing from the result.
Result spring(const ParamValues& params, const Shape::Spring& s) {
    auto radius = eval_expression(params, s.radius, "radius");
    if (!radius) return pass(radius);
    auto wire = eval_expression(params, s.wire, "wire");
    if (!wire) return pass(wire);
    auto pitch = eval_expression(params, s.pitch, "pitch");
    if (!pitch) return pass(pitch);
    auto turns = eval_turns(params, s.turns);
    if (!turns) return pass(turns);
    auto segments = eval_segments(params, s.segments);
    if (!segments) return pass(segments);
    Value o = object_of(ShapeKind::Spring);
    o.add("radius", *radius);
    o.add("wire", *wire);
    o.add("pitch", *pitch);
    o.add("turns", *turns);
    // The ends are not an expression to evaluate, so they are converted here and have no failure
    // to pass on.
    add_present(o, "ends", to_value(s.ends));
    add_optional(o, "segments", *segments);
    return o;
}

}  // namespace quillmere::recipe::shape

// The outline, section, mechanical, text and imported-mesh shapes: each kind's shape object
// (keys in their order, optional keys left out), the compiler's own checks and the order in
// which fields fail. Every object compiled here is also read by the kernel's shape reader,
// which builds it.
#include <cmath>
#include <numbers>
#include <ostream>

#include <fmt/format.h>

#include "compile_support.hpp"

namespace quillmere::recipe::testing {
namespace {

// Compiles single shapes from recipe JSON and compares the result with the exact JSON or message
// expected, then offers most accepted shapes to the kernel's reader as well. Small string builders
// supply lists that sit on or just past a length limit, and paired constants hold the same
// geometry as a recipe writes it and as the compiler writes it. One parameterised test serves the
// tables for solids, profiles, lofts, gears and text, while meshes have their own because they
// need a palette. Plain tests cover groups without steps, the longest outline and the writers of
// optional values.
struct KindCase {
    std::string name;
    std::string shape;     // recipe JSON
    // Text beginning with a brace and text beginning with "Feature" share this one field, because
    // the test turns either outcome into a string before comparing.
    std::string expected;  // the kernel's shape object, or the framed message
    // Whether the kernel must build the object. Off where the compiler accepts what only the
    // kernel's geometry refuses (corner radii without a width limit).
    bool builds = true;
};
// Must stay in the same namespace as KindCase for GoogleTest to find it. The shape is printed too,
// so a failing row can be reproduced from the output alone.
void PrintTo(const KindCase& c, std::ostream* os) {
    *os << c.name << ": " << c.shape;
}

// `n` points on a circle of radius 10, as recipe JSON.
std::string ring(std::size_t n, double radius = 10) {
    std::string out = "[";
    for (std::size_t i = 0; i < n; ++i) {
        // The angles divide a full turn into n parts and stop one part short of it, so the first
        // point is not repeated at the end. With n = 4 they are 0, 90, 180 and 270 degrees.
        const double a = 2 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n);
        // The comma goes before each point but the first, since JSON allows none at the end of a
        // list. fmt writes the shortest digits that read back to the same double, so neighbouring
        // points stay distinct even at 257 points.
        out += fmt::format("{}[{},{}]", i ? "," : "", radius * std::cos(a), radius * std::sin(a));
    }
    return out + "]";
}

// `n` entries of `entry`, comma-separated.
std::string repeated(std::size_t n, std::string_view entry) {
    // Brackets are left to the caller, which lets the entries be joined to others in the same
    // list.
    std::string out;
    // The explicit std::string is needed because a character pointer and a string_view can't be
    // added together.
    for (std::size_t i = 0; i < n; ++i) out += (i ? "," : "") + std::string(entry);
    return out;
}

// This outline and the next are one square in two spellings: the recipe may write whole numbers,
// while compiled lengths carry a decimal point. Change both together.
const std::string square = "[[0,0],[10,0],[10,10],[0,10]]";
const std::string square_out = "[[0.0,0.0],[10.0,0.0],[10.0,10.0],[0.0,10.0]]";

// Holds no state. The tables below share it, so they need different prefixes, such as Prisms and
// Mechanical, to keep their test names apart.
class Kinds : public ::testing::TestWithParam<KindCase> {};

TEST_P(Kinds, CompileToTheKernelsShapeObject) {
    const KindCase& c = GetParam();
    // Supplies the one dimension the tables may refer to. With w at 10, "w/5" compiles to 2.0 and
    // "w/2" to 5.0; a name such as `q` stays unknown on purpose, to provoke a message.
    const std::string params = R"({"id":"w","label":"W","value":10,"min":0,"max":100})";
    auto shape = shape_value(c.shape, params);
    // One comparison covers both outcomes. It is an ASSERT so that a shape whose text is already
    // wrong does not go on to the kernel and add a second, misleading failure.
    ASSERT_EQ(shape ? tl::json::write(*shape) : shape.error(), c.expected);
    // A row that expects a message is finished here, as there is no shape to read. So is a row
    // with `builds` off, whose text has been checked but which the kernel would refuse.
    if (!shape || !c.builds) return;
    const std::string reading = kernel_shape_reading(*shape);
    // An empty string means the kernel had no complaint; otherwise the comparison prints what it
    // said.
    EXPECT_EQ(reading, "");
}

// Counts are rounded before their range is checked: 6.5 sides become 7 and 64.4 become 64, but
// 2.49 become 2 and are refused. For six sides of radius 10 the corner limit is 10 * cos(30°) =
// 8.66, so 8.6 compiles and 8.7 does not. Rows with two bad fields fix which one is reported: a
// star checks height, edges, points, then outer, and an extrusion checks height and corners before
// its outline. The arc over 90 degrees in 2 segments yields 3 points, at 0, 45 and 90 degrees, and
// the 256-point limit applies after that expansion.
INSTANTIATE_TEST_SUITE_P(
    Prisms, Kinds,
    ::testing::Values(
        KindCase{"polygon: sides rounded",
                 R"({"kind":"polygon","sides":6.5,"radius":10,"height":2})",
                 R"({"kind":"polygon","sides":7,"radius":10.0,"height":2.0})"},
        KindCase{"polygon: 64.4 sides", R"({"kind":"polygon","sides":64.4,"radius":10,"height":2})",
                 R"({"kind":"polygon","sides":64,"radius":10.0,"height":2.0})"},
        KindCase{"polygon: 2.49 sides", R"({"kind":"polygon","sides":2.49,"radius":10,"height":2})",
                 "Feature `s`: sides must be between 3 and 64"},
        KindCase{"polygon: sides before radius",
                 R"({"kind":"polygon","sides":"q","radius":"r","height":2})",
                 "Feature `s`: sides: unknown dimension `q`"},
        KindCase{"polygon: corners below the inner radius",
                 R"({"kind":"polygon","sides":6,"radius":10,"height":2,"corners":8.6})",
                 R"({"kind":"polygon","sides":6,"radius":10.0,"height":2.0,"corners":8.6})", false},
        KindCase{
            "polygon: corners at 10 cos 30°",
            R"({"kind":"polygon","sides":6,"radius":10,"height":2,"corners":8.7})",
            "Feature `s`: corners must be less than 8.66 mm, half the shape's narrowest width"},
        KindCase{
            "polygon: edges then corners",
            R"({"kind":"polygon","corners":1,"edges":{"top":{"kind":"chamfer","size":0.5}},"sides":6,"radius":"w","height":5})",
            R"({"kind":"polygon","sides":6,"radius":10.0,"height":5.0,"edges":{"top":{"kind":"chamfer","size":0.5}},"corners":1.0})"},
        KindCase{"star", R"({"kind":"star","points":5,"outer":10,"inner":4,"height":3})",
                 R"({"kind":"star","points":5,"outer":10.0,"inner":4.0,"height":3.0})"},
        KindCase{"star: height first",
                 R"({"kind":"star","points":2,"outer":10,"inner":4,"height":"h"})",
                 "Feature `s`: height: unknown dimension `h`"},
        KindCase{
            "star: edges before points",
            R"({"kind":"star","points":2,"outer":10,"inner":4,"height":3,"edges":{"top":{"kind":"fillet","size":0}}})",
            "Feature `s`: edge size must be positive"},
        KindCase{"star: 2 points", R"({"kind":"star","points":2,"outer":10,"inner":4,"height":3})",
                 "Feature `s`: points must be between 3 and 64"},
        KindCase{"star: inner after outer",
                 R"({"kind":"star","points":5,"outer":"o","inner":"i","height":3})",
                 "Feature `s`: outer: unknown dimension `o`"},
        KindCase{
            "star: no width limit on corners",
            R"({"kind":"star","points":5,"outer":10,"inner":4,"height":3,"corners":50})",
            R"({"kind":"star","points":5,"outer":10.0,"inner":4.0,"height":3.0,"corners":50.0})",
            false},
        KindCase{"extrude", R"({"kind":"extrude","outline":)" + square + R"(,"height":"w/5"})",
                 R"({"kind":"extrude","outline":)" + square_out + R"(,"height":2.0})"},
        KindCase{
            "extrude: an arc expanded",
            R"({"kind":"extrude","outline":[[0,0],{"arc":{"center":[0,0],"radius":5,"from":0,"to":90,"segments":2}}],"height":1})",
            R"({"kind":"extrude","outline":[[0.0,0.0],[5.0,0.0],[3.5355339059327378,3.5355339059327373],[3.061616997868383e-16,5.0]],"height":1.0})"},
        KindCase{"extrude: 257 points",
                 R"({"kind":"extrude","outline":)" + ring(257) + R"(,"height":1})",
                 "Feature `s`: outline needs 3 to 256 points after expanding arcs (has 257)"},
        KindCase{"extrude: height before outline",
                 R"({"kind":"extrude","outline":[[0,0]],"height":"h"})",
                 "Feature `s`: height: unknown dimension `h`"},
        KindCase{"extrude: edges before outline",
                 R"({"kind":"extrude","outline":[[0,0]],"height":1,"corners":-1})",
                 "Feature `s`: corners must be 0 or more"},
        KindCase{
            "extrude: no width limit on edges",
            R"({"kind":"extrude","outline":)" + square +
                R"(,"height":30,"edges":{"bottom":{"kind":"fillet","size":20}},"corners":2})",
            R"({"kind":"extrude","outline":)" + square_out +
                R"(,"height":30.0,"edges":{"bottom":{"kind":"fillet","size":20.0}},"corners":2.0})",
            false}));

INSTANTIATE_TEST_SUITE_P(
    ProfilesAndRevolutions, Kinds,
    ::testing::Values(
        KindCase{"profile without size", R"({"kind":"profile","asset":"logo2","height":2})",
                 R"({"kind":"profile","asset":"logo2","height":2.0})"},
        KindCase{
            "profile: every key",
            R"({"kind":"profile","corners":0.5,"edges":{"top":{"kind":"fillet","size":0.5}},"size":[20,"w"],"asset":"a","height":2})",
            R"({"kind":"profile","asset":"a","height":2.0,"size":[20.0,10.0],"edges":{"top":{"kind":"fillet","size":0.5}},"corners":0.5})"},
        KindCase{"profile: size under its label",
                 R"({"kind":"profile","asset":"a","height":2,"size":["q",1]})",
                 "Feature `s`: size: unknown dimension `q`"},
        KindCase{"profile: upper case before any field",
                 R"({"kind":"profile","asset":"Logo","height":"h"})",
                 "Feature `s`: `Logo` is not an imported outline id"},
        KindCase{"profile: empty id", R"({"kind":"profile","asset":"","height":2})",
                 "Feature `s`: `` is not an imported outline id"},
        KindCase{"profile: a hyphen", R"({"kind":"profile","asset":"a-b","height":2})",
                 "Feature `s`: `a-b` is not an imported outline id"},
        KindCase{"profile: 40 characters",
                 R"({"kind":"profile","asset":")" + std::string(40, 'z') + R"(","height":2})",
                 R"({"kind":"profile","asset":")" + std::string(40, 'z') + R"(","height":2.0})"},
        KindCase{"profile: 41 characters",
                 R"({"kind":"profile","asset":")" + std::string(41, 'z') + R"(","height":2})",
                 "Feature `s`: `" + std::string(41, 'z') + "` is not an imported outline id"},
        KindCase{"revolve: exactly kind and profile",
                 R"({"kind":"revolve","profile":[[0,0],[5,0],[5,10],[0,10]]})",
                 R"({"kind":"revolve","profile":[[0.0,0.0],[5.0,0.0],[5.0,10.0],[0.0,10.0]]})"},
        KindCase{
            "revolve: segments",
            R"({"kind":"revolve","segments":32.4,"profile":[[1,0],[5,0],[5,10]]})",
            R"({"kind":"revolve","profile":[[1.0,0.0],[5.0,0.0],[5.0,10.0]],"segments":32.0})"},
        KindCase{"revolve: profile before segments",
                 R"({"kind":"revolve","segments":2,"profile":[[1,0],[5,0]]})",
                 "Feature `s`: profile needs 3 to 256 points after expanding arcs (has 2)"},
        KindCase{"revolve: 257 points", R"({"kind":"revolve","profile":)" + ring(257) + "}",
                 "Feature `s`: profile needs 3 to 256 points after expanding arcs (has 257)"}));

// The smallest ring allowed, a triangle of three points. Its compiled form follows, and the two
// must describe the same ring.
const std::string ring_entry = R"({"z":0,"outline":[[0,0],[1,0],[0,1]]})";
const std::string ring_out = R"({"z":0.0,"outline":[[0.0,0.0],[1.0,0.0],[0.0,1.0]]})";
// The radius has no expression in it, so this entry compiles the same whatever the parameters are.
// It is paired with the compiled form below.
const std::string section_entry = R"({"center":[0,0,0],"radius":1})";
const std::string section_out = R"({"center":[0.0,0.0,0.0],"radius":1.0})";

// `n` entries of `entry` with `{}` replaced by 0, 1, 2, …, so that the longest ring and section
// lists stand one above the other and also build.
std::string stacked(std::size_t n, std::string_view entry, std::string_view z_suffix = "") {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        // fmt::runtime is required because the pattern arrives as an argument and can't be checked
        // at compile time. Braces that belong to the JSON must be doubled in the pattern; only the
        // single pair receives the number. With i = 3 and the suffix ".0" it receives 3.0, the
        // form the compiled text needs, while the recipe side passes no suffix and gets 3.
        out += (i ? "," : "") +
               fmt::format(fmt::runtime(entry), fmt::format("{}{}", i, z_suffix));
    }
    return out;
}

// List lengths are tested on both sides: 1 and 49 rings fail while 2 and 48 pass, and sweeps pass
// at 2 and 64 and fail at 1 and 65. The 49 rings hold an unknown z and empty outlines, yet the
// message is about the count, so the count is checked first. Rings are then compiled one after
// another, z before outline, and the subdivision comes last; it is written as 0 when the recipe
// has none. A ring outline stops at 128 points, half of what an extrusion allows. In a section the
// centre goes before the radius, coordinate by coordinate.
INSTANTIATE_TEST_SUITE_P(
    LoftsAndSweeps, Kinds,
    ::testing::Values(
        KindCase{"loft: 1 ring", R"({"kind":"loft","rings":[)" + ring_entry + "]}",
                 "Feature `s`: a loft needs 2 to 48 rings"},
        KindCase{"loft: 49 rings, whatever they hold",
                 R"({"kind":"loft","rings":[)" + repeated(49, R"({"z":"q","outline":[]})") + "]}",
                 "Feature `s`: a loft needs 2 to 48 rings"},
        KindCase{"loft: 2 rings and subdivision 0",
                 R"({"kind":"loft","rings":[)" + ring_entry +
                     R"(,{"z":"w","outline":[[0,0],[2,0],[0,2]]}]})",
                 R"({"kind":"loft","rings":[)" + ring_out +
                     R"(,{"z":10.0,"outline":[[0.0,0.0],[2.0,0.0],[0.0,2.0]]}],"subdivision":0})"},
        KindCase{"loft: 48 rings",
                 R"({"kind":"loft","subdivision":2,"rings":[)" +
                     stacked(48, R"({{"z":{},"outline":[[0,0],[1,0],[0,1]]}})") + "]}",
                 R"({"kind":"loft","rings":[)" +
                     stacked(48, R"({{"z":{},"outline":[[0.0,0.0],[1.0,0.0],[0.0,1.0]]}})", ".0") +
                     R"(],"subdivision":2})"},
        KindCase{"loft: 129 ring points",
                 R"({"kind":"loft","rings":[)" + ring_entry + R"(,{"z":1,"outline":)" + ring(129) +
                     "}]}",
                 "Feature `s`: ring outline needs 3 to 128 points after expanding arcs (has 129)"},
        KindCase{"loft: the second ring's z before the third's outline",
                 R"({"kind":"loft","rings":[)" + ring_entry +
                     R"(,{"z":"q","outline":[[0,0],[1,0],[0,1]]},{"z":2,"outline":[]}]})",
                 "Feature `s`: ring z: unknown dimension `q`"},
        KindCase{
            "loft: subdivision after the rings",
            R"({"kind":"loft","subdivision":3,"rings":[)" + ring_entry + "," + ring_entry + "]}",
            "Feature `s`: subdivision must be 0, 1 or 2"},
        KindCase{"loft: a ring before the subdivision",
                 R"({"kind":"loft","subdivision":3,"rings":[)" + ring_entry +
                     R"(,{"z":1,"outline":[[0,0]]}]})",
                 "Feature `s`: ring outline needs 3 to 128 points after expanding arcs (has 1)"},
        KindCase{"sweep: 1 section", R"({"kind":"sweep","sections":[)" + section_entry + "]}",
                 "Feature `s`: a sweep needs 2 to 64 sections"},
        KindCase{"sweep: 65 sections",
                 R"({"kind":"sweep","sections":[)" + repeated(65, section_entry) + "]}",
                 "Feature `s`: a sweep needs 2 to 64 sections"},
        KindCase{"sweep: 2 sections",
                 R"({"kind":"sweep","sections":[)" + section_entry +
                     R"(,{"center":[0,0,"w"],"radius":"w/5"}],"subdivision":1})",
                 R"({"kind":"sweep","sections":[)" + section_out +
                     R"(,{"center":[0.0,0.0,10.0],"radius":2.0}],"subdivision":1})"},
        KindCase{"sweep: 64 sections",
                 R"({"kind":"sweep","sections":[)" +
                     stacked(64, R"({{"center":[0,0,{}],"radius":1}})") + "]}",
                 R"({"kind":"sweep","sections":[)" +
                     stacked(64, R"({{"center":[0.0,0.0,{}],"radius":1.0}})", ".0") +
                     R"(],"subdivision":0})"},
        KindCase{"sweep: centre y before the radius",
                 R"({"kind":"sweep","sections":[{"center":[0,"q","z"],"radius":"r"},)" +
                     section_entry + "]}",
                 "Feature `s`: section center: unknown dimension `q`"},
        KindCase{"sweep: the radius under its label",
                 R"({"kind":"sweep","sections":[)" + section_entry +
                     R"(,{"center":[0,0,1],"radius":"1/0"}]})",
                 "Feature `s`: section radius: division by zero"}));

// Teeth and starts are rounded first, halves upward, and then checked: 5.5 teeth become 6 and
// pass, 5.49 become 5 and fail, and 200.5 become 201 and fail before the unknown module `m` is
// noticed. Likewise 2.5 starts become 3, but 8.5 become 9, over the limit of 8. The turns of a
// spring are not rounded, so 2.5 stays 2.5. Limits are inclusive: pressure 14.5, helix -45 and 100
// turns compile. An `internal` of false leaves no key, the same output as a thread that never
// mentions it.
INSTANTIATE_TEST_SUITE_P(
    Mechanical, Kinds,
    ::testing::Values(
        KindCase{"gear: exactly the required keys",
                 R"({"kind":"gear","teeth":20,"module":1,"thickness":5})",
                 R"({"kind":"gear","teeth":20,"module":1.0,"thickness":5.0})"},
        KindCase{"gear: 5.5 teeth", R"({"kind":"gear","teeth":5.5,"module":1,"thickness":5})",
                 R"({"kind":"gear","teeth":6,"module":1.0,"thickness":5.0})"},
        KindCase{"gear: 200.4 teeth", R"({"kind":"gear","teeth":200.4,"module":1,"thickness":5})",
                 R"({"kind":"gear","teeth":200,"module":1.0,"thickness":5.0})"},
        KindCase{"gear: 5.49 teeth", R"({"kind":"gear","teeth":5.49,"module":1,"thickness":5})",
                 "Feature `s`: teeth must be between 6 and 200"},
        KindCase{"gear: 200.5 teeth", R"({"kind":"gear","teeth":200.5,"module":"m","thickness":5})",
                 "Feature `s`: teeth must be between 6 and 200"},
        KindCase{
            "gear: every key in order",
            R"({"kind":"gear","backlash":0.1,"helix":-45,"bore":"w/2","pressure":14.5,"thickness":5,"module":1.5,"teeth":12})",
            R"({"kind":"gear","teeth":12,"module":1.5,"thickness":5.0,"pressure":14.5,"bore":5.0,"helix":-45.0,"backlash":0.1})"},
        KindCase{"gear: pressure 14",
                 R"({"kind":"gear","teeth":20,"module":1,"thickness":5,"pressure":14})",
                 "Feature `s`: pressure must be between 14.5 and 30 degrees"},
        KindCase{"gear: helix 45.5",
                 R"({"kind":"gear","teeth":20,"module":1,"thickness":5,"helix":45.5})",
                 "Feature `s`: helix must be between -45 and 45 degrees"},
        KindCase{"gear: thickness before pressure",
                 R"({"kind":"gear","teeth":20,"module":1,"thickness":"t","pressure":1})",
                 "Feature `s`: thickness: unknown dimension `t`"},
        KindCase{"gear: bore before helix",
                 R"({"kind":"gear","teeth":20,"module":1,"thickness":5,"bore":"b","helix":90})",
                 "Feature `s`: bore: unknown dimension `b`"},
        KindCase{"thread: no internal key", R"({"kind":"thread","diameter":8,"length":20})",
                 R"({"kind":"thread","diameter":8.0,"length":20.0})"},
        KindCase{"thread: internal after pitch",
                 R"({"kind":"thread","internal":true,"pitch":1.25,"diameter":8,"length":20})",
                 R"({"kind":"thread","diameter":8.0,"length":20.0,"pitch":1.25,"internal":true})"},
        KindCase{"thread: internal false is left out",
                 R"({"kind":"thread","internal":false,"diameter":8,"length":20})",
                 R"({"kind":"thread","diameter":8.0,"length":20.0})"},
        KindCase{
            "thread: every key in order",
            R"({"kind":"thread","segments":48,"starts":2.5,"profile":"trapezoid","clearance":0.2,"internal":true,"pitch":2,"length":20,"diameter":"w"})",
            R"({"kind":"thread","diameter":10.0,"length":20.0,"pitch":2.0,"internal":true,"clearance":0.2,"profile":"trapezoid","starts":3,"segments":48.0})"},
        KindCase{"thread: clearance 1.2",
                 R"({"kind":"thread","diameter":8,"length":20,"clearance":1.2})",
                 "Feature `s`: clearance must be between 0 and 1 mm"},
        KindCase{"thread: starts 8.5", R"({"kind":"thread","diameter":8,"length":20,"starts":8.5})",
                 "Feature `s`: starts must be between 1 and 8"},
        KindCase{"thread: starts before segments",
                 R"({"kind":"thread","diameter":8,"length":20,"starts":0,"segments":1})",
                 "Feature `s`: starts must be between 1 and 8"},
        KindCase{"thread: pitch before clearance",
                 R"({"kind":"thread","diameter":8,"length":20,"pitch":"p","clearance":2})",
                 "Feature `s`: pitch: unknown dimension `p`"},
        KindCase{"spring: no ends key",
                 R"({"kind":"spring","radius":5,"wire":1,"pitch":3,"turns":2.5})",
                 R"({"kind":"spring","radius":5.0,"wire":1.0,"pitch":3.0,"turns":2.5})"},
        KindCase{
            "spring: every key in order",
            R"({"kind":"spring","segments":16,"ends":"ground","turns":100,"pitch":3,"wire":1,"radius":5})",
            R"({"kind":"spring","radius":5.0,"wire":1.0,"pitch":3.0,"turns":100.0,"ends":"ground","segments":16.0})"},
        KindCase{"spring: 0.5 turns",
                 R"({"kind":"spring","radius":5,"wire":1,"pitch":3,"turns":0.5})",
                 "Feature `s`: turns must be between 1 and 100"},
        KindCase{"spring: pitch before turns",
                 R"({"kind":"spring","radius":5,"wire":1,"pitch":"p","turns":0})",
                 "Feature `s`: pitch: unknown dimension `p`"},
        KindCase{"spring: turns before segments",
                 R"({"kind":"spring","radius":5,"wire":1,"pitch":3,"turns":101,"segments":2})",
                 "Feature `s`: turns must be between 1 and 100"}));

// `more` is pasted in before the closing brace, so it must begin with its own comma.
std::string text_shape(std::string_view text, std::string_view more = "") {
    std::string out = R"({"kind":"text","text":)";
    // The JSON writer adds the quotes and escapes the text. Pasting it in directly would break on
    // the rows with tabs and line breaks, since raw control characters are not allowed inside a
    // JSON string.
    tl::json::write_string(out, text);
    return out + R"(,"size":10,"depth":2)" + std::string(more) + "}";
}
// The compiler writes an alignment even when the recipe gives none, hence the default. A caller
// that passes `more` replaces that default entirely and must repeat the align key itself, as the
// row with edges does.
std::string text_object(std::string_view text, std::string_view more = R"(,"align":"center")") {
    std::string out = R"({"kind":"text","text":)";
    tl::json::write_string(out, text);
    return out + R"(,"size":10.0,"depth":2.0)" + std::string(more) + "}";
}
// Blank, overlong and unprintable text all end in this one message, so the rows using it differ
// only in which rule they break.
const std::string text_message = "Feature `s`: text needs 1 to 60 printable characters on one line";

// Takes a string rather than a character because an accented letter is more than one byte in
// UTF-8, which std::string's repeating constructor can't handle. Unlike `repeated`, it puts no
// commas between the pieces.
std::string times(std::size_t n, std::string_view piece) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += piece;
    return out;
}

// Text is trimmed before it is measured, so 60 letters with a blank and a tab around them pass.
// The limit counts characters, not bytes: 60 accented letters take 120 bytes in UTF-8 and are
// accepted. White space that is also a control character depends on its place: U+0085 or a line
// break is trimmed at the end but refused inside, whereas U+00A0 inside is kept. The order of
// checks shows in rows with two faults: text before font, font before depth, depth and edges
// before size. The edge of 3 mm fails against the depth of 2 mm.
INSTANTIATE_TEST_SUITE_P(
    Text, Kinds,
    ::testing::Values(
        KindCase{"trimmed at both ends", text_shape("  Hi  "), text_object("Hi")},
        KindCase{"inner blanks stay", text_shape(" a  b "), text_object("a  b")},
        KindCase{"spaces only", text_shape("   "), text_message},
        KindCase{"empty", text_shape(""), text_message},
        KindCase{"60 accented letters", text_shape(times(60, "é")), text_object(times(60, "é"))},
        KindCase{"61 accented letters", text_shape(times(61, "é")), text_message},
        KindCase{"60 letters inside blanks", text_shape(" " + std::string(60, 'x') + "\t"),
                 text_object(std::string(60, 'x'))},
        KindCase{"a tab inside", text_shape("a\tb"), text_message},
        KindCase{"a line break inside", text_shape("a\nb"), text_message},
        KindCase{"a trailing line break", text_shape("Hi\n"), text_object("Hi")},
        KindCase{"U+0085 inside is a control", text_shape("a\u0085b"), text_message},
        KindCase{"U+0085 at the end is white space", text_shape("Hi\u0085"), text_object("Hi")},
        KindCase{"U+007F", text_shape("a\u007Fb"), text_message},
        KindCase{"U+00A0 inside is printable", text_shape("a\u00A0b"), text_object("a\u00A0b")},
        KindCase{"font and align", text_shape("Hi", R"(,"font":"stencil","align":"left")"),
                 text_object("Hi", R"(,"align":"left","font":"stencil")")},
        KindCase{
            "every font name", R"({"kind":"text","text":"A","size":1,"depth":1,"font":"script"})",
            R"({"kind":"text","text":"A","size":1.0,"depth":1.0,"align":"center","font":"script"})"},
        KindCase{
            "a capital font name, before the depth",
            R"({"kind":"text","text":"Hi","size":10,"depth":"q","font":"Sans"})",
            "Feature `s`: unknown font Sans: use sans, serif, mono, rounded, stencil or script"},
        KindCase{"the text before the font", text_shape(" ", R"(,"font":"Sans")"), text_message},
        KindCase{"depth before size", R"({"kind":"text","text":"Hi","size":"q","depth":"d"})",
                 "Feature `s`: depth: unknown dimension `d`"},
        KindCase{
            "edges before size",
            R"({"kind":"text","text":"Hi","size":"q","depth":2,"edges":{"top":{"kind":"fillet","size":3}}})",
            "Feature `s`: the top and bottom edges together must be at most the height (2 mm)"},
        KindCase{
            "edges without a width limit",
            text_shape("Hi", R"(,"edges":{"top":{"kind":"chamfer","size":1.5}})"),
            text_object("Hi", R"(,"align":"center","edges":{"top":{"kind":"chamfer","size":1.5}})"),
            false}));  // the kernel: the edge is larger than the shape allows

// A group whose members yield no step compiles to no steps. The kernel refuses such a group,
// and validation refuses it first (a group needs a visible member), so these are compiled
// alone, without the kernel's reader.
TEST(Groups, MembersThatYieldNoStep) {
    // Returns the compiled group as text, or the message, so that one comparison serves both
    // outcomes. The caller writes only the shape; the feature around it is always an added `s`.
    auto compile = [](std::string_view group) {
        auto recipe =
            read_recipe(recipe_with(R"({"id":"s","op":"add","shape":)" + std::string(group) + "}"));
        EXPECT_TRUE(recipe);
        // Goes straight from the recipe that was read to compiling its features, where the tables
        // above go through shape_value or compile_text.
        auto spec = compile_features(*recipe);
        // The message names the path to the member that failed: 3 teeth in `b` inside `s` give
        // "Feature `s` › `b`: teeth must be between 6 and 200".
        if (!spec) return spec.error();
        // Picks the shape out of the first step of the first object, which is the group itself.
        // Feature numbers inside it still count from the whole recipe: `s` is 0, so a nested `g`
        // is written with 1.
        return tl::json::write(
            *spec->find("objects")->as_array()[0].find("steps")->as_array()[0].find("shape"));
    };
    // The steps key stays, with an empty list, although optional keys elsewhere are dropped when
    // there is nothing to write.
    EXPECT_EQ(compile(R"({"kind":"group","features":[]})"), R"({"kind":"group","steps":[]})");
    // A hidden member is left out altogether, so this group gives the same text as the empty one.
    EXPECT_EQ(
        compile(
            R"({"kind":"group","features":[{"id":"m","op":"add","hidden":true,"shape":{"kind":"sphere","radius":1}}]})"),
        R"({"kind":"group","steps":[]})");
    // A group inside a group is a step whose shape is a group object.
    EXPECT_EQ(
        compile(
            R"({"kind":"group","features":[{"id":"g","op":"add","shape":{"kind":"group","features":[]}}]})"),
        R"({"kind":"group","steps":[{"id":"g","feature":1,"op":"add","shape":{"kind":"group","steps":[]},)"
        R"("instances":[[1.0,0.0,0.0,0.0,0.0,1.0,0.0,0.0,0.0,0.0,1.0,0.0,0.0,0.0,0.0,1.0]],"color":0}]})");
    // The second member fails; the third, which would fail too, is not compiled.
    EXPECT_EQ(
        compile(
            R"({"kind":"group","features":[{"id":"a","op":"add","shape":{"kind":"sphere","radius":1}},)"
            R"({"id":"b","op":"add","shape":{"kind":"gear","teeth":3,"module":1,"thickness":1}},)"
            R"({"id":"c","op":"add","shape":{"kind":"text","text":"","size":1,"depth":1}}]})"),
        "Feature `s` › `b`: teeth must be between 6 and 200");
}

// The largest outline is compiled whole; the kernel builds it.
TEST(Outlines, TwoHundredFiftySixPoints) {
    // The other side of the limit from the table's row with 257 points, which is refused.
    auto shape = shape_value(R"({"kind":"extrude","outline":)" + ring(256) + R"(,"height":1})");
    ASSERT_TRUE(shape) << shape.error();
    // Counts the points instead of comparing text; a lost or added point would show here even if
    // the kernel still built the outline.
    EXPECT_EQ(shape->find("outline")->as_array().size(), 256u);
    EXPECT_EQ(kernel_shape_reading(*shape), "");
}

// Imported meshes with their paint, against a palette of three colours.
struct MeshCase {
    std::string name;
    std::string shape;
    // The opening brace matters: the test uses it to tell rows that must compile from rows that
    // must fail.
    std::string expected;
};
// As for the other tables, this prints the recipe shape beside the name, so the failing input is
// visible.
void PrintTo(const MeshCase& c, std::ostream* os) {
    *os << c.name << ": " << c.shape;
}

// Separate from Kinds because paint is given by colour id and needs the known palette that the
// test below wraps around the shape.
class Meshes : public ::testing::TestWithParam<MeshCase> {};

TEST_P(Meshes, CompileWithTheirPaint) {
    const MeshCase& c = GetParam();
    // The order of the palette fixes the expected numbers: red is 0, green is 1 and blue is 2. It
    // has no colour called `main`, which one row uses as a missing id.
    const std::string recipe =
        R"({"title":"t","palette":[{"id":"red","name":"R","color":"#FF0000"},)"
        R"({"id":"green","name":"G","color":"#00FF00"},{"id":"blue","name":"B","color":"#0000FF"}],)"
        R"("features":[{"id":"s","op":"add","shape":)" +
        c.shape + "}]}";
    auto spec = compile_text(recipe);
    // Fails at once, with the compiler's message, if a row that expects a shape is refused. Rows
    // that expect a message pass through to the comparison. The message is evaluated only on
    // failure, when there is certain to be one.
    ASSERT_TRUE(spec || !c.expected.starts_with("{")) << spec.error();
    // Only the shape is compared; the step's own colour and placements lie outside it.
    EXPECT_EQ(
        spec ? tl::json::write(
                   *spec->find("objects")->as_array()[0].find("steps")->as_array()[0].find("shape"))
             : spec.error(),
        c.expected);
}

// Paint ids become palette indices in the order given, so blue and red turn into [2,0]. An empty
// list leaves no paint key. With `main` and `nope` both missing, the first in the list is
// reported, and a bad asset id is reported before any paint. The prefix Table also keeps this
// suite's name apart from the plain test in Meshes below.
INSTANTIATE_TEST_SUITE_P(
    Table, Meshes,
    ::testing::Values(
        MeshCase{"without paint", R"({"kind":"mesh","asset":"m0123456789"})",
                 R"({"kind":"mesh","asset":"m0123456789"})"},
        MeshCase{"an empty paint list", R"({"kind":"mesh","asset":"m1","paint":[]})",
                 R"({"kind":"mesh","asset":"m1"})"},
        MeshCase{"two paint colours in order",
                 R"({"kind":"mesh","asset":"m1","paint":["blue","red"]})",
                 R"({"kind":"mesh","asset":"m1","paint":[2,0]})"},
        MeshCase{"the first missing colour ends it",
                 R"({"kind":"mesh","asset":"m1","paint":["green","main","nope"]})",
                 "Feature `s`: color `main` isn't in the palette"},
        MeshCase{"an upper-case id", R"({"kind":"mesh","asset":"M1","paint":["nope"]})",
                 "Feature `s`: `M1` is not an imported model id"},
        MeshCase{"a hyphen", R"({"kind":"mesh","asset":"m-1"})",
                 "Feature `s`: `m-1` is not an imported model id"},
        MeshCase{"empty", R"({"kind":"mesh","asset":""})",
                 "Feature `s`: `` is not an imported model id"},
        MeshCase{"40 characters", R"({"kind":"mesh","asset":")" + std::string(40, '7') + R"("})",
                 R"({"kind":"mesh","asset":")" + std::string(40, '7') + R"("})"},
        MeshCase{"41 characters", R"({"kind":"mesh","asset":")" + std::string(41, '7') + R"("})",
                 "Feature `s`: `" + std::string(41, '7') + "` is not an imported model id"}));

// The kernel's input reader takes the paint of a mesh as palette indices.
TEST(Meshes, PaintReachesTheKernelsReader) {
    // Here a is 0 and b is 1. The paint names b twice to show that repeated colours are kept, not
    // merged.
    auto spec = compile_text(
        R"({"title":"t","palette":[{"id":"a","name":"A","color":"#111111"},{"id":"b","name":"B","color":"#222222"}],)"
        R"("features":[{"id":"s","op":"add","shape":{"kind":"mesh","asset":"m1","paint":["b","a","b"]}}]})");
    ASSERT_TRUE(spec) << spec.error();
    // The compiled value is handed over directly, without being written and parsed first. The
    // asset set is empty, yet the read must succeed for a mesh that names `m1`.
    auto read = tl::kernel::read_spec(*spec, tl::kernel::LoadedAssets{},
                                      tl::kernel::KeySeeds{1, 2, 3, 4}, false);
    ASSERT_TRUE(read) << read.error();
    // std::get throws if the step holds another kind of source, which GoogleTest reports as a
    // failure of this test.
    const auto& source = std::get<tl::kernel::ModelSource>(read->objects[0].steps[0].tool);
    EXPECT_EQ(source.asset, "m1");
    // The outer parentheses are needed: without them the preprocessor would take the commas in the
    // braces as separators between macro arguments.
    EXPECT_EQ(source.paint, (std::vector<std::uint16_t>{1, 0, 1}));
}

}  // namespace
}  // namespace quillmere::recipe::testing

namespace quillmere::recipe::testing {
namespace {

// The small writers of optional shape values: a name or a copy of the text, null when absent.
TEST(ValueWriters, NullWhenAbsent) {
    // The value must equal the lower-case name that recipes use, not a number taken from the
    // enumeration.
    EXPECT_EQ(recipe::to_value(std::optional<ThreadProfile>(ThreadProfile::Trapezoid)),
              tl::json::Value("trapezoid"));
    // A default-constructed value is JSON null, so an absent option is told apart from an empty
    // string.
    EXPECT_EQ(recipe::to_value(std::optional<ThreadProfile>()), tl::json::Value());
    EXPECT_EQ(recipe::to_value(std::optional<SpringEnds>(SpringEnds::Open)),
              tl::json::Value("open"));
    EXPECT_EQ(recipe::to_value(std::optional<SpringEnds>()), tl::json::Value());
    EXPECT_EQ(opt_string_to_value(std::string("mono")), tl::json::Value("mono"));
    EXPECT_EQ(opt_string_to_value(std::nullopt), tl::json::Value());
    // This writer takes plain text and has no absent case, unlike the two above it.
    EXPECT_EQ(string_to_value("m1"), tl::json::Value("m1"));
}

}  // namespace
}  // namespace quillmere::recipe::testing

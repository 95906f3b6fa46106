// Reading the flush data files and looking volumes up by matched colour and by filament ids.
#include "tl-formats/bambu/flush.hpp"

#include <charconv>
#include <cmath>

#include "tl-base/json.hpp"
#include "tl-base/text.hpp"
#include "tl-model/color.hpp"

namespace tl::formats::bambu {

namespace {

// The next run of non-white-space characters after `at`, skipping white space before it.
std::optional<std::string_view> next_token(std::string_view text, std::size_t& at) {
    // Besides its answer, the lambda sets `length` to the size of the scalar at `i`, and both
    // loops below step by it, so `at` never stops inside a multi-byte character.
    auto white_at = [&](std::size_t i, std::size_t& length) {
        // Decode one UTF-8 scalar (the text was checked to be UTF-8).
        auto byte = static_cast<unsigned char>(text[i]);
        // The lead byte's high bits give the length and its low bits start the value: E3 80 80
        // starts as 3, and two shifts by six bits make it U+3000.
        char32_t c = byte;
        length = 1;
        if (byte >= 0xF0) c = byte & 0x07, length = 4;
        else if (byte >= 0xE0) c = byte & 0x0F, length = 3;
        else if (byte >= 0xC0) c = byte & 0x1F, length = 2;
        for (std::size_t k = 1; k < length && i + k < text.size(); ++k)
            c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        return tl::text::is_white_space(c);
    };
    std::size_t length = 0;
    while (at < text.size() && white_at(at, length)) at += length;
    // Text that ends in white space gives no empty last token; the caller's loop stops here.
    if (at >= text.size()) return std::nullopt;
    std::size_t start = at;
    while (at < text.size() && !white_at(at, length)) at += length;
    return text.substr(start, at - start);
}

// A decimal 32-bit float: optional sign and exponent, or inf, infinity, nan in any case.
std::optional<float> parse_f32(std::string_view token) {
    // The double parse settles whether the token is a number at all. The value itself is then read
    // again straight into a float, because rounding first to double and then to float can land on
    // a neighbouring float.
    auto wide = tl::text::parse_f64(token);
    if (!wide) return std::nullopt;
    if (!std::isfinite(*wide)) return static_cast<float>(*wide);
    std::string_view digits = token;
    bool negative = !digits.empty() && digits[0] == '-';
    // std::from_chars refuses a leading "+", so the sign is taken off here and put back on return.
    if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) digits.remove_prefix(1);
    float value = 0;
    // On a range error from_chars leaves `value` as it was, so the 0 it started with can't be told
    // from a result; `error` has to be checked. A token such as 1e-50 then takes its value from
    // the double.
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    (void)end;
    // Past float's range the double (or its own overflow to infinity) decides.
    if (error != std::errc()) value = static_cast<float>(std::fabs(*wide));
    return negative ? -value : value;
}

// Cuts at each "\n" and drops one "\r" before it, so "a\r\n\nb" gives "a", "" and "b". Empty lines
// are kept because the flush table goes by line position, while a final newline adds no extra
// line. The views point into `text`, which must outlive them.
std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

// A file that can't be read, is over the cap or isn't UTF-8 gives none, so the loader treats all
// three like an absent file.
std::optional<std::string> read_text(const Files& files, const fs::path& path) {
    auto text = files.read(path, json_file_cap);
    if (!text || !tl::text::is_utf8(*text)) return std::nullopt;
    return std::move(*text);
}

double to_radians(double degrees) { return degrees * (3.14159265358979323846 / 180.0); }
double to_degrees(double radians) { return radians * (180.0 / 3.14159265358979323846); }

// The angle in degrees, moved up from atan2's negative half: b = -1, a = 0 gives -90 and so 270. A
// grey has no direction and gets 0, which the mean hue in ciede2000 relies on.
double hue(double b, double a) {
    if (a == 0 && b == 0) return 0;
    double h = to_degrees(std::atan2(b, a));
    return h < 0 ? h + 360 : h;
}

}  // namespace

// Packs the ordered pair into 48 bits, `from` above `to`: red to blue is 0xFF00000000FF. Swapping
// the colours gives another key, since the two directions have their own volumes.
std::uint64_t FlushTable::pair_key(Rgb from, Rgb to) {
    auto packed = [](Rgb c) { return std::uint64_t(c.r) << 16 | std::uint64_t(c.g) << 8 | c.b; };
    return packed(from) << 24 | packed(to);
}

// Both colours are first replaced by listed colours close enough to them, and only then is the
// pair looked up exactly. A row whose colours aren't in the table's colour list is therefore never
// found, and a matched pair without a row gives none.
std::optional<float> FlushTable::lookup(Rgb from, Rgb to) const {
    auto f = match_flush_color(colors, from);
    if (!f) return std::nullopt;
    auto t = match_flush_color(colors, to);
    if (!t) return std::nullopt;
    auto found = volumes.find(pair_key(*f, *t));
    if (found == volumes.end()) return std::nullopt;
    return found->second;
}

const FlushTable* FlushData::table(std::uint64_t dataset) const {
    const std::optional<FlushTable>* tables[] = {&standard, &dual_standard, &dual_highflow};
    // The range check has to come first, as `dataset` indexes the array above.
    if (dataset > 2 || !*tables[dataset]) return nullptr;
    return &**tables[dataset];
}

std::optional<float> FlushData::material_pair(std::string_view from_id,
                                              std::string_view to_id) const {
    auto found = material_pairs.find(std::pair<std::string, std::string>(from_id, to_id));
    if (found == material_pairs.end()) return std::nullopt;
    return found->second;
}

std::optional<FlushTable> parse_flush_table(std::string_view text) {
    if (!tl::text::is_utf8(text)) return std::nullopt;
    auto lines = split_lines(text);
    if (lines.size() < 3) return std::nullopt;
    FlushTable table;
    std::size_t at = 0;
    while (auto token = next_token(lines[1], at)) {
        auto color = tl::model::parse_color(*token);
        // One unreadable colour rejects the whole table, as does one bad volume row below.
        if (!color) return std::nullopt;
        table.colors.push_back(*color);
    }
    for (std::size_t i = 3; i < lines.size(); ++i) {
        std::string_view line = tl::text::trim(lines[i]);
        if (line.empty()) continue;
        at = 0;
        auto from_token = next_token(line, at);
        auto to_token = next_token(line, at);
        auto volume_token = next_token(line, at);
        // Once the line has run out, next_token keeps answering none, so a third token proves that
        // the first two exist and may be dereferenced. Further tokens on the line are ignored.
        if (!volume_token) return std::nullopt;
        auto from = tl::model::parse_color(*from_token);
        auto to = tl::model::parse_color(*to_token);
        auto volume = parse_f32(*volume_token);
        if (!from || !to || !volume) return std::nullopt;
        // A repeated pair keeps the volume of its last row.
        table.volumes[FlushTable::pair_key(*from, *to)] = *volume;
    }
    return table;
}

// More lenient than the table reader: a faulty element is skipped alone, and a document of the
// wrong shape gives an empty map instead of a failure. A repeated pair keeps its last purge value.
std::map<std::pair<std::string, std::string>, float, std::less<>> parse_material_pairs(
    std::string_view text) {
    std::map<std::pair<std::string, std::string>, float, std::less<>> pairs;
    auto document = tl::json::parse(text);
    if (!document) return pairs;
    const auto* list = document->find("pairs");
    if (!list || !list->is_array()) return pairs;
    for (const auto& element : list->as_array()) {
        if (!element.is_object()) continue;
        const auto* from = element.find("from");
        const auto* to = element.find("to");
        const auto* purge = element.find("purge");
        if (!from || !from->is_string() || from->as_string().empty()) continue;
        if (!to || !to->is_string() || to->as_string().empty()) continue;
        if (!purge || !purge->is_number()) continue;
        pairs[{from->as_string(), to->as_string()}] = static_cast<float>(purge->as_number());
    }
    return pairs;
}

// The four files are independent, and one that is missing or malformed just leaves its member
// empty. Lookups then answer none and the matrix falls back to its estimate.
FlushData load_flush_data(const fs::path& folder, const Files& files) {
    FlushData data;
    fs::path flush = folder / "flush";
    auto table = [&](const char* name) -> std::optional<FlushTable> {
        auto text = read_text(files, flush / name);
        if (!text) return std::nullopt;
        return parse_flush_table(*text);
    };
    data.standard = table("flush_data_standard.txt");
    data.dual_standard = table("flush_data_dual_standard.txt");
    data.dual_highflow = table("flush_data_dual_highflow.txt");
    if (auto text = read_text(files, flush / "flush_data_material_pair.json"))
        data.material_pairs = parse_material_pairs(*text);
    return data;
}

// Takes the first listed colour within the limit, not the nearest one, so the order of the colour
// list can decide the result.
std::optional<Rgb> match_flush_color(std::span<const Rgb> colors, Rgb color) {
    Lab wanted = flush_lab(color);
    for (Rgb candidate : colors)
        if (within_flush_limit(ciede2000(wanted, flush_lab(candidate)))) return candidate;
    return std::nullopt;
}

// The comparison is made in float, so a difference a hair over the limit, such as 5.0000001,
// rounds to 5 and still matches.
bool within_flush_limit(double difference) { return static_cast<float>(difference) <= 5.0f; }

// Goes from sRGB through linear light, scaled to 0 to 100, and XYZ to CIE Lab. White has y = 100,
// so fy = 1 and l = 116 - 16 = 100, with a and b close to 0.
Lab flush_lab(Rgb rgb) {
    auto linear = [](std::uint8_t c) {
        double v = c / 255.0;
        return (v > 0.04045 ? std::pow((v + 0.055) / 1.055, 2.4) : v / 12.92) * 100.0;
    };
    double r = linear(rgb.r), g = linear(rgb.g), b = linear(rgb.b);
    double x = 0.412453 * r + 0.357580 * g + 0.180423 * b;
    double y = 0.212671 * r + 0.715160 * g + 0.072169 * b;
    double z = 0.019334 * r + 0.119193 * g + 0.950227 * b;
    auto f = [](double t) {
        return t > 0.008856000378727913 ? std::pow(t, 1.0 / 3.0) : 7.787 * t + 0.137931;
    };
    double fx = f(x / 95.0489), fy = f(y / 100.0), fz = f(z / 108.884);
    return {116.0 * fy - 16.0, 500.0 * (fx - fy), 200.0 * (fy - fz)};
}

// The CIEDE2000 colour difference with all three weighting factors at 1. Lightness, chroma and hue
// differences are each divided by a scale taken from the pair's means, then combined.
double ciede2000(Lab x, Lab y) {
    double c1 = std::hypot(x.a, x.b), c2 = std::hypot(y.a, y.b);
    double mean_c = (c1 + c2) / 2;
    double mean_c7 = std::pow(mean_c, 7);
    // Stretches the a axis for dull colours: the factor is 0.5 for greys and falls towards 0 as
    // chroma grows.
    double g = 0.5 * (1 - std::sqrt(mean_c7 / (mean_c7 + std::pow(25.0, 7))));
    double a1 = (1 + g) * x.a, a2 = (1 + g) * y.a;
    double cp1 = std::hypot(a1, x.b), cp2 = std::hypot(a2, y.b);
    double h1 = hue(x.b, a1), h2 = hue(y.b, a2);

    double dl = y.l - x.l;
    double dc = cp2 - cp1;
    double chroma_product = cp1 * cp2;
    double dh = 0;
    // With a grey on either side there is no hue difference to measure, so dh stays 0.
    if (chroma_product != 0) {
        dh = h2 - h1;
        // Takes the short way round the circle: from 350 to 10 the plain difference is -340, which
        // becomes 20.
        if (dh > 180) dh -= 360;
        else if (dh < -180) dh += 360;
    }
    double dH = 2 * std::sqrt(chroma_product) * std::sin(to_radians(dh) / 2);

    double mean_l = (x.l + y.l) / 2;
    double mean_cp = (cp1 + cp2) / 2;
    // When one colour is grey its hue is 0, so the sum is simply the other colour's hue.
    double mean_h = h1 + h2;
    if (chroma_product != 0) {
        // Hues more than 180 apart are averaged across the 0 mark: 300 and 20 give (320 + 360) / 2
        // = 340, not 160.
        if (std::fabs(h1 - h2) <= 180) mean_h = (h1 + h2) / 2;
        else if (h1 + h2 < 360) mean_h = (h1 + h2 + 360) / 2;
        else mean_h = (h1 + h2 - 360) / 2;
    }
    double t = 1 - 0.17 * std::cos(to_radians(mean_h - 30)) + 0.24 * std::cos(to_radians(2 * mean_h)) +
               0.32 * std::cos(to_radians(3 * mean_h + 6)) - 0.20 * std::cos(to_radians(4 * mean_h - 63));
    double d_theta = 30 * std::exp(-std::pow((mean_h - 275) / 25, 2));
    double mean_cp7 = std::pow(mean_cp, 7);
    double rc = 2 * std::sqrt(mean_cp7 / (mean_cp7 + std::pow(25.0, 7)));
    double l50 = (mean_l - 50) * (mean_l - 50);
    double sl = 1 + 0.015 * l50 / std::sqrt(20 + l50);
    double sc = 1 + 0.045 * mean_cp;
    double sh = 1 + 0.015 * mean_cp * t;
    // Couples chroma and hue differences for blues, strongest at a mean hue of 275. Its product in
    // the sum below can be negative.
    double rt = -std::sin(to_radians(2 * d_theta)) * rc;
    double tl = dl / sl, tc = dc / sc, th = dH / sh;
    return std::sqrt(tl * tl + tc * tc + th * th + rt * tc * th);
}

}  // namespace tl::formats::bambu

// The checks of incoming photos: the PNG header reader on ImageMagick's files and on damaged
// ones, the size rules, and the name and path rules of saved photos.
#include <gtest/gtest.h>
#include <zlib.h>

#include <fstream>
#include <iterator>
#include <ostream>

#include "photo/picture.hpp"

namespace quillmere::photo {
namespace {

// Checks which pictures are accepted, the exact sentences for those refused, and the final form of
// photo names and save paths. The tables each pair a row struct and its PrintTo with a GoogleTest
// body that runs once per row. PNG rows load a file through fixture, and the damage and
// header-field rows then change those bytes before decode_png_picture sees them. put32, fix_crc
// and chunk rebuild lengths and checksums, so that a row can be refused for the damage it names
// and not for a stale checksum. A file that cannot be opened is reported as a failure and read as
// empty bytes.
std::vector<std::uint8_t> fixture(const std::string& name) {
    std::ifstream in(std::string(QM_SOURCE_DIR) + "/src/photo/tests/data/photos/" + name,
                     std::ios::binary);
    EXPECT_TRUE(in) << name;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Damaged files, bad header fields and other formats all share this sentence, so a test cannot
// tell which rule refused the bytes. A new row proves its rule only if the rest of its file is
// still good.
const std::string not_png = "That isn't a PNG picture.";

struct FileRow {
    const char* file;
    std::uint32_t width, height;
};
// GoogleTest finds PrintTo by argument-dependent lookup, so it has to stay in the namespace of its
// row type. Without it a failing row would be shown as raw bytes.
void PrintTo(const FileRow& row, std::ostream* os) {
    *os << row.file;
}

class PngHeader : public ::testing::TestWithParam<FileRow> {};
// The reader reports the size and does not apply the thumbnail limits: 15x100 and 2049x100 succeed
// here, while the same two files are refused in ThumbnailSides.
TEST_P(PngHeader, GivesTheSizeOfImageMagicksFiles) {
    const auto size = decode_png_picture(fixture(GetParam().file));
    ASSERT_TRUE(size) << size.error();
    EXPECT_EQ(size->width, GetParam().width);
    EXPECT_EQ(size->height, GetParam().height);
}
INSTANTIATE_TEST_SUITE_P(
    Files, PngHeader,
    ::testing::Values(FileRow{"rgb-16x16.png", 16, 16}, FileRow{"rgb-2048x2048.png", 2048, 2048},
                      FileRow{"rgb-15x100.png", 15, 100}, FileRow{"rgb-2049x100.png", 2049, 100},
                      FileRow{"palette-40x30.png", 40, 30}, FileRow{"rgba-20x20.png", 20, 20},
                      FileRow{"text-chunk-64x48.png", 64, 48},
                      FileRow{"interlaced-24x24.png", 24, 24}, FileRow{"deep-30x20.png", 30, 20}));

// Damage done to a good file: each gives "That isn't a PNG picture.".
struct DamageRow {
    const char* name;
    // Takes the good file by value, so a row may change or drop its copy. The captureless lambdas
    // below convert to this plain function pointer.
    std::vector<std::uint8_t> (*damage)(std::vector<std::uint8_t>);
};
void PrintTo(const DamageRow& row, std::ostream* os) {
    *os << row.name;
}

// PNG numbers are stored with the highest byte first: 1'000'001 is 0x000F4241 and becomes 00 0F 42
// 41. The vector must already hold the bytes up to at + 3, since nothing here makes it longer.
void put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    b[at] = std::uint8_t(v >> 24);
    b[at + 1] = std::uint8_t(v >> 16);
    b[at + 2] = std::uint8_t(v >> 8);
    b[at + 3] = std::uint8_t(v);
}
// Writes the checksum of the chunk at `at` again after its data was changed.
void fix_crc(std::vector<std::uint8_t>& b, std::size_t at) {
    // The first byte is widened before its shift by 24, because as an int a value of 0x80 or more
    // would reach the sign bit. The other three bytes fit in an int after their shifts.
    const std::uint32_t len =
        std::uint32_t(b[at]) << 24 | b[at + 1] << 16 | b[at + 2] << 8 | b[at + 3];
    // A PNG checksum covers the chunk's type and data but not its length, hence the start at at +
    // 4 and the count len + 4. For the header chunk at 8 with 13 data bytes, the checksum lands at
    // 8 + 8 + 13 = 29.
    put32(b, at + 8 + len, std::uint32_t(crc32(0, &b[at + 4], len + 4)));
}
std::vector<std::uint8_t> chunk(const char* type, std::vector<std::uint8_t> data) {
    // The 12 extra bytes are the length, the type and the checksum, four each. An empty chunk is
    // therefore 12 bytes long.
    std::vector<std::uint8_t> c(12 + data.size(), 0);
    put32(c, 0, std::uint32_t(data.size()));
    for (std::size_t i = 0; i < 4; ++i) c[4 + i] = std::uint8_t(type[i]);
    for (std::size_t i = 0; i < data.size(); ++i) c[8 + i] = data[i];
    // Comes last because the checksum is computed over the type and data written above, and its
    // place is found from the length field.
    fix_crc(c, 0);
    return c;
}
// The first chunk after IHDR starts at 33.
std::vector<std::uint8_t> insert_at_33(std::vector<std::uint8_t> b, std::vector<std::uint8_t> c) {
    // 33 is the 8-byte signature plus the header chunk's 4 length, 4 type, 13 data and 4 checksum
    // bytes.
    b.insert(b.begin() + 33, c.begin(), c.end());
    return b;
}

class PngDamage : public ::testing::TestWithParam<DamageRow> {};
// Each row starts from its own fresh read of the good file, so damage never carries over from one
// row to the next.
TEST_P(PngDamage, IsNotAPicture) {
    const auto bytes = GetParam().damage(fixture("rgb-16x16.png"));
    const auto size = decode_png_picture(bytes);
    ASSERT_FALSE(size);
    EXPECT_EQ(size.error(), not_png);
}
INSTANTIATE_TEST_SUITE_P(
    Rows, PngDamage,
    ::testing::Values(DamageRow{"empty", [](auto) { return std::vector<std::uint8_t>{}; }},
                      DamageRow{"signature only",
                                [](auto b) {
                                    // Eight bytes are exactly the signature, with no chunk after
                                    // it.
                                    b.resize(8);
                                    return b;
                                }},
                      DamageRow{"wrong signature byte",
                                [](auto b) {
                                    b[1] = 'p';
                                    return b;
                                }},
                      DamageRow{"cut inside the header",
                                [](auto b) {
                                    // Byte 20 is where the height starts, so the signature, the
                                    // chunk's length and type, and the width survive.
                                    b.resize(20);
                                    return b;
                                }},
                      DamageRow{"cut before the image data",
                                [](auto b) {
                                    // Keeps the signature and a complete, valid header chunk. A
                                    // good header alone is not enough; the reader also wants to
                                    // reach image data.
                                    b.resize(33);
                                    return b;
                                }},
                      DamageRow{"header checksum wrong",
                                [](auto b) {
                                    // Byte 29 is the first byte of the header's checksum, so the
                                    // header's fields stay as they were.
                                    b[29] ^= 1;
                                    return b;
                                }},
                      DamageRow{"header of 12 bytes",
                                [](auto b) {
                                    // Takes 12 of the 13 header data bytes, leaving out the
                                    // interlace byte at 28. chunk writes a matching length and
                                    // checksum, so only the header's size is wrong.
                                    auto ihdr = chunk("IHDR", std::vector<std::uint8_t>(
                                                                  b.begin() + 16, b.begin() + 28));
                                    std::vector<std::uint8_t> out(b.begin(), b.begin() + 8);
                                    out.insert(out.end(), ihdr.begin(), ihdr.end());
                                    out.insert(out.end(), b.begin() + 33, b.end());
                                    return out;
                                }},
                      DamageRow{"end chunk before the image data",
                                [](auto b) { return insert_at_33(b, chunk("IEND", {})); }},
                      DamageRow{"unknown critical chunk",
                                [](auto b) { return insert_at_33(b, chunk("QUIX", {1})); }},
                      DamageRow{"ancillary chunk with a bad checksum",
                                [](auto b) {
                                    // The small first letter marks the chunk as ancillary, meaning
                                    // a reader may skip a type it doesn't know. A wrong checksum
                                    // still makes the file unreadable here.
                                    auto c = chunk("teSt", {1, 2, 3});
                                    c.back() ^= 1;
                                    return insert_at_33(b, c);
                                }},
                      DamageRow{"chunk length past the end",
                                [](auto b) {
                                    auto c = chunk("teSt", {1, 2, 3});
                                    // Claims 65536 data bytes where three follow. fix_crc must not
                                    // be called after this, as it would use the false length to
                                    // find the checksum's place.
                                    put32(c, 0, 0x10000);
                                    return insert_at_33(b, c);
                                }},
                      DamageRow{"chunk type of non-letters",
                                [](auto b) { return insert_at_33(b, chunk("te5t", {})); }},
                      DamageRow{"second header",
                                [](auto b) {
                                    // Bytes 8 to 32 are the whole header chunk, checksum included,
                                    // so the copy is valid in itself and only its repetition is
                                    // wrong.
                                    return insert_at_33(b, std::vector<std::uint8_t>(
                                                               b.begin() + 8, b.begin() + 33));
                                }},
                      DamageRow{"image data first",
                                [](auto b) {
                                    // Keeps the signature alone, so the image data chunk stands
                                    // where the header must be.
                                    std::vector<std::uint8_t> out(b.begin(), b.begin() + 8);
                                    auto idat = chunk("IDAT", {0});
                                    out.insert(out.end(), idat.begin(), idat.end());
                                    return out;
                                }},
                      DamageRow{"a JPEG file", [](auto) { return fixture("photo.jpg"); }}));

// One field of the header chunk changed (its checksum made good again).
struct FieldRow {
    const char* name;
    // The header's data starts at 16: width at 16, height at 20, then single bytes for bit depth
    // at 24, colour type at 25, compression at 26 and interlace at 28.
    std::size_t offset;  // in the file
    std::uint32_t value;
    bool word;  // four bytes, else one
};
void PrintTo(const FieldRow& row, std::ostream* os) {
    *os << row.name;
}

class PngHeaderField : public ::testing::TestWithParam<FieldRow> {};
TEST_P(PngHeaderField, OutOfRangeIsNotAPicture) {
    auto b = fixture("rgb-16x16.png");
    if (GetParam().word) {
        put32(b, GetParam().offset, GetParam().value);
    } else {
        b[GetParam().offset] = std::uint8_t(GetParam().value);
    }
    // The header chunk starts at 8, right after the signature. Without this step each row would be
    // refused for its checksum, and the field's range would go untested.
    fix_crc(b, 8);
    const auto size = decode_png_picture(b);
    ASSERT_FALSE(size);
    EXPECT_EQ(size.error(), not_png);
}
INSTANTIATE_TEST_SUITE_P(
    Rows, PngHeaderField,
    ::testing::Values(FieldRow{"zero width", 16, 0, true}, FieldRow{"zero height", 20, 0, true},
                      FieldRow{"width over the reader's limit", 16, 1'000'001, true},
                      FieldRow{"bit depth 7", 24, 7, false},
                      FieldRow{"colour type 5", 25, 5, false},
                      FieldRow{"compression method 1", 26, 1, false},
                      FieldRow{"interlace method 2", 28, 2, false}));

TEST(PngHeader, PixelDataIsNotRead) {
    // Garbage after the first image-data chunk's header does not matter.
    auto b = fixture("rgb-16x16.png");
    // A std::string can hold zero bytes, so the whole file is searched and not just the part
    // before its first zero.
    const std::size_t idat = std::string(b.begin(), b.end()).find("IDAT");
    ASSERT_NE(idat, std::string::npos);
    // Starting four bytes on keeps the chunk's length and type. Its data, its checksum and all
    // later chunks are overwritten, which shows that reading stops at the first image data header.
    for (std::size_t i = idat + 4; i < b.size(); ++i) b[i] = 0xEE;
    EXPECT_TRUE(decode_png_picture(b));
}

TEST(PngBody, LimitsAndKinds) {
    const auto good = fixture("rgb-16x16.png");
    EXPECT_EQ(read_png_picture(std::nullopt, photo_thumbnail_limit).error(),
              "Send the picture as PNG bytes.");
    auto exact = good;
    // The limit is inclusive: a body of exactly photo_thumbnail_limit bytes passes and comes back
    // whole, padding too. One more byte is refused below.
    exact.resize(photo_thumbnail_limit, 0);  // bytes after the image data are never read
    const auto ok = read_png_picture(exact, photo_thumbnail_limit);
    ASSERT_TRUE(ok);
    EXPECT_EQ(*ok, exact);
    exact.push_back(0);
    EXPECT_EQ(read_png_picture(exact, photo_thumbnail_limit).error(), "The picture is too large.");
    EXPECT_EQ(read_png_picture(fixture("photo.jpg"), photo_thumbnail_limit).error(), not_png);
}

struct SideRow {
    const char* file;
    bool accepted;
};
void PrintTo(const SideRow& row, std::ostream* os) {
    *os << row.file;
}

class ThumbnailSides : public ::testing::TestWithParam<SideRow> {};
// Both ends of the range are allowed, and one side outside it is enough for a refusal: 15x100
// fails on its width although its height fits.
TEST_P(ThumbnailSides, AreSixteenTo2048) {
    const auto size = decode_png_picture(fixture(GetParam().file));
    ASSERT_TRUE(size);
    const auto check = check_photo_thumbnail_size(*size);
    EXPECT_EQ(bool(check), GetParam().accepted);
    if (!check) {
        EXPECT_EQ(check.error(), "A thumbnail is 16 to 2048 pixels a side.");
    }
}
INSTANTIATE_TEST_SUITE_P(Files, ThumbnailSides,
                         ::testing::Values(SideRow{"rgb-16x16.png", true},
                                           SideRow{"rgb-2048x2048.png", true},
                                           SideRow{"rgb-15x100.png", false},
                                           SideRow{"rgb-2049x100.png", false},
                                           SideRow{"rgba-20x20.png", true}));

struct TextRow {
    const char* name;
    std::string in, out;
};
void PrintTo(const TextRow& row, std::ostream* os) {
    *os << row.name;
}

class PercentDecode : public ::testing::TestWithParam<TextRow> {};
// Decoding is a single pass, so %2541 gives %41 and not A. A pair may be a plus sign and one digit
// (%+F is byte 0x0F), while a percent without a usable pair stays as text. UTF-8 is checked after
// decoding, so the cut sequence E2 82 before z becomes one U+FFFD.
TEST_P(PercentDecode, DecodesBytesThenUtf8) {
    EXPECT_EQ(percent_decode(GetParam().in), GetParam().out);
}
INSTANTIATE_TEST_SUITE_P(
    Rows, PercentDecode,
    ::testing::Values(TextRow{"plain", "Desk lamp", "Desk lamp"},
                      TextRow{"space and mark", "Desk%20lamp%21", "Desk lamp!"},
                      TextRow{"either case", "%c3%A9", "\xC3\xA9"},
                      TextRow{"plus sign with one digit", "a%+Fb",
                              "a\x0F"
                              "b"},
                      TextRow{"percent without a pair", "100%", "100%"},
                      TextRow{"percent with one digit", "%4", "%4"},
                      TextRow{"percent with a non-digit", "%G1x", "%G1x"},
                      TextRow{"minus sign is no number", "%-1", "%-1"},
                      TextRow{"ill-formed bytes become U+FFFD", "a%FFb",
                              "a\xEF\xBF\xBD"
                              "b"},
                      TextRow{"a cut sequence is one U+FFFD", "%E2%82z", "\xEF\xBF\xBDz"},
                      TextRow{"decoded percent is not decoded again", "%2541", "%41"}));

class PhotoName : public ::testing::TestWithParam<TextRow> {};
// Other characters are dropped before the length is counted: 50 marks and 90 letters give 80
// letters, where cutting first would leave 30. Outer spaces are trimmed, and a name with nothing
// left becomes Photo. Percent decoding is the caller's step, as the first row shows.
TEST_P(PhotoName, KeepsLettersDigitsSpaceDashUnderscore) {
    EXPECT_EQ(photo_name(GetParam().in), GetParam().out);
}
INSTANTIATE_TEST_SUITE_P(
    Rows, PhotoName,
    ::testing::Values(TextRow{"percent-decoded space kept, mark dropped",
                              percent_decode("Desk%20lamp%21"), "Desk lamp"},
                      TextRow{"empty", "", "Photo"}, TextRow{"only punctuation", "!?.,;", "Photo"},
                      TextRow{"only spaces", "   ", "Photo"},
                      TextRow{"trimmed", "  lamp v2_final-3  ", "lamp v2_final-3"},
                      TextRow{"letters of other scripts", "Caf\xC3\xA9 \xE6\x9D\xAF",
                              "Caf\xC3\xA9 \xE6\x9D\xAF"},
                      TextRow{"path separators dropped", "../../etc/passwd", "etcpasswd"},
                      TextRow{"100 letters cut to 80", std::string(100, 'a'), std::string(80, 'a')},
                      TextRow{"the count is of kept characters",
                              std::string(50, '!') + std::string(90, 'b'), std::string(80, 'b')},
                      TextRow{"tab is dropped", "a\tb", "ab"}));

struct PathRow {
    const char* name;
    std::string chosen;
    std::optional<std::string> saved;  // none: refused
};
void PrintTo(const PathRow& row, std::ostream* os) {
    *os << row.name;
}

class PhotoPath : public ::testing::TestWithParam<PathRow> {};
// The extension is compared without regard to case and the chosen spelling is kept. A path without
// one gets .png added, and a dot in a folder name does not count as an extension. Only the last
// extension matters, so lamp.png.txt is refused.
TEST_P(PhotoPath, NeedsThePngExtension) {
    const auto path = photo_save_path(GetParam().chosen);
    if (GetParam().saved) {
        ASSERT_TRUE(path) << path.error();
        EXPECT_EQ(*path, *GetParam().saved);
    } else {
        ASSERT_FALSE(path);
        EXPECT_EQ(path.error(), "Use the .png extension.");
    }
}
INSTANTIATE_TEST_SUITE_P(
    Rows, PhotoPath,
    ::testing::Values(PathRow{"png", "/home/u/lamp.png", "/home/u/lamp.png"},
                      PathRow{"PNG in capitals", "/home/u/lamp.PNG", "/home/u/lamp.PNG"},
                      PathRow{"mixed case", "/home/u/lamp.pNg", "/home/u/lamp.pNg"},
                      PathRow{"no extension", "/home/u/lamp", "/home/u/lamp.png"},
                      PathRow{"dot in a folder name", "/home/u.v/lamp", "/home/u.v/lamp.png"},
                      PathRow{"jpg", "/home/u/lamp.jpg", std::nullopt},
                      PathRow{"png inside the name", "/home/u/lamp.png.txt", std::nullopt}));

}  // namespace
}  // namespace quillmere::photo

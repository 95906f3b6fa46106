/*
 * Checks the zip writer and the zip reader against each other and against outside programs. One
 * fixed list of entries is written to an archive in memory, which is compared with a second run,
 * read back by ZipReader, and handed to unzip, 7z and Python. The other direction starts from
 * archives made once per suite by Python, zip and 7z in a shared scratch directory. Tests that
 * need damaged or renamed entries patch a copy in memory, so the files on disk stay as they were
 * made for the next test.
 */
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "invariants.hpp"
#include "tl-formats/zip_reader.hpp"
#include "tl-formats/zip_writer.hpp"
#include "tools.hpp"

namespace tl::formats {
namespace {

using testing::bytes_of;

// Content that deflates well and is still checked byte by byte.
std::vector<std::uint8_t> pattern(std::size_t n, unsigned seed) {
    // The literal has 24 characters and its closing NUL makes 25, so the text repeats every 25
    // bytes with a NUL in each round. The generator only decides where the lowest bit is flipped:
    // when the top four bits of x are zero, about one byte in sixteen. The same n and seed give
    // the same bytes, which the equality test needs.
    std::vector<std::uint8_t> v(n);
    std::uint32_t x = seed * 2654435761u + 1;
    for (std::size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        v[i] = static_cast<std::uint8_t>("<vertex x=\"0.5\" y=\"1\"/>\n"[i % 25] ^ ((x >> 28) == 0 ? 1 : 0));
    }
    return v;
}

// One entry as handed to the writer, and also the expected result when it is read back.
struct Written {
    std::string name;
    ZipEntryOptions options;
    std::vector<std::uint8_t> bytes;
};

// The order matters: the Python check lists the same names, methods and modes in this order, and
// the reader test uses index 1 for the 3,000,000-byte entry. Change them together.
std::vector<Written> sample_entries() {
    return {
        {"[Content_Types].xml", {ZipMethod::deflate, 3}, bytes_of("<Types/>")},
        {"3D/3dmodel.model", {ZipMethod::deflate, 3}, pattern(3'000'000, 1)},
        {"Metadata/thumbnail.png", {ZipMethod::stored}, pattern(70'000, 2)},
        {"empty.txt", {ZipMethod::deflate}, {}},
        {"Modèle/größe.stl", {ZipMethod::deflate, 9, 0600}, pattern(1000, 3)},
    };
}

std::vector<std::uint8_t> write_sample() {
    ZipWriter writer(1 << 20);
    for (const Written& e : sample_entries()) {
        // EXPECT rather than ASSERT, because GoogleTest's fatal checks can only return from a void
        // function.
        EXPECT_TRUE(writer.start_entry(e.name, e.options).has_value());
        // Uneven pieces, as a producer hands them over.
        for (std::size_t at = 0; at < e.bytes.size();) {
            // The leading 1 keeps n above zero, so the loop always advances. For the large entry
            // the first pieces are 1, 7,920 and 24,519 bytes (at = 0, 1, 7,921). An empty entry
            // skips the loop and is started without any write.
            const std::size_t n = std::min<std::size_t>(e.bytes.size() - at, 1 + (at * 7919) % 100'003);
            EXPECT_TRUE(writer.write(std::span(e.bytes).subspan(at, n)).has_value());
            at += n;
        }
    }
    auto out = std::move(writer).finish();
    EXPECT_TRUE(out.has_value());
    // A failed finish has already been recorded above; the empty vector only lets the caller go
    // on.
    return out.value_or(std::vector<std::uint8_t>{});
}

// This holds only if nothing from the clock gets into the archive; the Python check below expects
// the fixed date 1980-01-01 for each entry.
TEST(ZipWriter, EqualInputsGiveEqualBytes) { EXPECT_EQ(write_sample(), write_sample()); }

TEST(ZipWriter, OurReaderReadsItBack) {
    const auto archive = write_sample();
    auto reader = ZipReader::open(archive);
    ASSERT_TRUE(reader.has_value()) << reader.error();
    const auto entries = sample_entries();
    ASSERT_EQ(reader->entry_count(), entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(reader->name(i), entries[i].name);
        // The sample names are UTF-8 already, so the decoded and the raw name must be the same
        // bytes, for the non-ASCII name too.
        EXPECT_EQ(reader->raw_name(i), entries[i].name);
        EXPECT_EQ(reader->declared_size(i), entries[i].bytes.size());
        auto bytes = reader->read_entry(i, 1 << 24);
        ASSERT_TRUE(bytes.has_value()) << bytes.error();
        EXPECT_EQ(*bytes, entries[i].bytes) << entries[i].name;
    }
    // The limit is one byte below the size of entry 1, so the read must fail rather than return a
    // shortened result.
    EXPECT_FALSE(reader->read_entry(1, 2'999'999).has_value());
}

TEST(ZipWriter, OutsideToolsAcceptIt) {
    testing::Scratch dir;
    testing::write_file(dir / "ours.zip", write_sample());
    std::string out;
    // A missing tool fails the test instead of skipping it.
    ASSERT_TRUE(testing::have("unzip") && testing::have("7z")) << "scripts/setup installs unzip and 7z";
    EXPECT_EQ(testing::run(dir.dir(), "unzip -tq ours.zip", &out), 0) << out;
    EXPECT_EQ(testing::run(dir.dir(), "7z t ours.zip", &out), 0) << out;
    // Every header field Python reads, against what the writer promises.
    const std::string check = R"(
import zipfile, zlib
z = zipfile.ZipFile("ours.zip")
expect = [("[Content_Types].xml", 8, 0o100644), ("3D/3dmodel.model", 8, 0o100644),
          ("Metadata/thumbnail.png", 0, 0o100644), ("empty.txt", 8, 0o100644),
          ("Modèle/größe.stl", 8, 0o100600)]
infos = z.infolist()
assert len(infos) == len(expect), len(infos)
for info, (name, method, mode) in zip(infos, expect):
    assert info.filename == name, info.filename
    assert info.compress_type == method, (name, info.compress_type)
    assert info.date_time == (1980, 1, 1, 0, 0, 0), info.date_time
    assert info.external_attr >> 16 == mode, oct(info.external_attr)
    assert info.create_system == 3
    assert info.flag_bits == (0x800 if not name.isascii() else 0), info.flag_bits
    assert info.extra == b""
    data = z.read(info)
    assert zlib.crc32(data) == info.CRC
assert z.testzip() is None
)";
    // The script's asserts make Python exit with a non-zero status, which the next line catches.
    // Flag 0x800 marks a UTF-8 name and is expected only for the non-ASCII one.
    testing::write_file(dir / "check.py", bytes_of(check));
    EXPECT_EQ(testing::run(dir.dir(), "python3 check.py", &out), 0) << out;
}

TEST(ZipWriter, RefusesWritesWithoutAnEntry) {
    ZipWriter writer;
    // The exact text is compared, so rewording the writer's message breaks this test.
    EXPECT_EQ(writer.write(std::string_view("x")).error(), "no entry is open");
    EXPECT_FALSE(std::move(writer).finish().has_value());
}

// Archives from other writers, made here by Python, zip and 7z.
class ZipFromOthers : public ::testing::Test {
protected:
    // Runs once before the first test of the suite. The order counts: make.py also writes
    // plain.txt, which zip and 7z then pack. A failed ASSERT leaves this function at once, so
    // later archives are not made.
    static void SetUpTestSuite() {
        dir_ = new testing::Scratch;
        const std::string make = R"(
import io, zipfile
def content(name): return (name * 50 + "\n").encode() * 40
with zipfile.ZipFile("py.zip", "w") as z:
    z.writestr(zipfile.ZipInfo("stored.txt"), content("stored"), zipfile.ZIP_STORED)
    z.writestr("deflated.txt", content("deflated"), zipfile.ZIP_DEFLATED)
# Written to a stream that cannot seek: every entry has a data descriptor.
class Stream(io.RawIOBase):
    def __init__(self): self.buf = bytearray()
    def writable(self): return True
    def write(self, b): self.buf += b; return len(b)
s = Stream()
with zipfile.ZipFile(s, "w", zipfile.ZIP_DEFLATED) as z:
    with z.open("described.txt", "w") as f: f.write(content("described"))
open("descriptor.zip", "wb").write(bytes(s.buf))
with zipfile.ZipFile("zip64.zip", "w", zipfile.ZIP_DEFLATED) as z:
    with z.open("big.txt", "w", force_zip64=True) as f: f.write(content("big"))
# A name in the legacy code page: 0x81 is u-umlaut in CP437, and no UTF-8 flag.
with zipfile.ZipFile("cp437.zip", "w") as z:
    z.writestr(zipfile.ZipInfo("m?ller.txt"), content("cp437"))
data = open("cp437.zip", "rb").read().replace(b"m?ller", b"m\x81ller")
open("cp437.zip", "wb").write(data)
open("plain.txt", "wb").write(content("plain"))
)";
        testing::write_file(*dir_ / "make.py", bytes_of(make));
        std::string out;
        ASSERT_EQ(testing::run(dir_->dir(), "python3 make.py", &out), 0) << out;
        ASSERT_EQ(testing::run(dir_->dir(), "zip -q -X infozip.zip plain.txt", &out), 0) << out;
        ASSERT_EQ(testing::run(dir_->dir(), "7z a -tzip -bd sevenzip.zip plain.txt", &out), 0) << out;
    }
    static void TearDownTestSuite() { delete dir_; }

    // Must build the same bytes as content() in make.py. For "big" a line is 3 * 50 + 1 = 151
    // bytes, and 40 lines give 6,040.
    static std::vector<std::uint8_t> content(const std::string& name) {
        std::string line;
        for (int i = 0; i < 50; ++i) line += name;
        line += "\n";
        std::string all;
        for (int i = 0; i < 40; ++i) all += line;
        return bytes_of(all);
    }

    static testing::Scratch* dir_;
};
testing::Scratch* ZipFromOthers::dir_ = nullptr;

struct Archive {
    std::string file;
    std::string entry;
    // The word given to content() to rebuild the expected data, not the data itself.
    std::string content_of;
    // The name's bytes as stored in the archive. They differ from entry only for cp437.zip, where
    // 0x81 must come out as the UTF-8 form of u-umlaut.
    std::string raw_name;
};

TEST_F(ZipFromOthers, ReadsEveryForm) {
    const Archive archives[] = {
        {"py.zip", "stored.txt", "stored", "stored.txt"},
        {"py.zip", "deflated.txt", "deflated", "deflated.txt"},
        {"descriptor.zip", "described.txt", "described", "described.txt"},
        {"zip64.zip", "big.txt", "big", "big.txt"},
        {"cp437.zip", "m\u00FCller.txt", "cp437", "m\x81ller.txt"},
        {"infozip.zip", "plain.txt", "plain", "plain.txt"},
        {"sevenzip.zip", "plain.txt", "plain", "plain.txt"},
    };
    for (const Archive& a : archives) {
        SCOPED_TRACE(a.file + " " + a.entry);
        // Goes on to the next archive, so one missing file does not hide the results of the
        // others.
        if (!std::filesystem::exists(*dir_ / a.file)) {
            ADD_FAILURE() << a.file << " was not made";
            continue;
        }
        const auto bytes = testing::read_file(*dir_ / a.file);
        auto reader = ZipReader::open(bytes);
        ASSERT_TRUE(reader.has_value()) << reader.error();
        // The entry count stands for "not found", since no valid index reaches it; the ASSERT
        // after the loop stops before it is used as an index.
        std::size_t index = reader->entry_count();
        for (std::size_t i = 0; i < reader->entry_count(); ++i)
            if (reader->name(i) == a.entry) index = i;
        ASSERT_LT(index, reader->entry_count());
        EXPECT_EQ(reader->raw_name(index), a.raw_name);
        EXPECT_EQ(reader->declared_size(index), content(a.content_of).size());
        auto data = reader->read_entry(index, 1 << 20);
        ASSERT_TRUE(data.has_value()) << data.error();
        EXPECT_EQ(*data, content(a.content_of));
    }
}

TEST_F(ZipFromOthers, RawNamesKeepNulBytes) {
    // The same length, so only the name bytes change: "stored.txt" becomes "st\0../txt".
    auto bytes = testing::read_file(*dir_ / "py.zip");
    std::string text(bytes.begin(), bytes.end());
    // The name stands in both the local header and the central directory, and both must change to
    // stay in agreement. The search runs over the unpatched copy in text, so the edits to bytes
    // cannot disturb it.
    for (std::size_t at = text.find("stored.txt"); at != std::string::npos; at = text.find("stored.txt", at + 1))
        std::memcpy(bytes.data() + at, "st\0../txt", 10);
    auto reader = ZipReader::open(bytes);
    ASSERT_TRUE(reader.has_value()) << reader.error();
    // The literal has nine characters and its closing NUL is the tenth byte, so the name holds a
    // NUL at index 2 and at index 9. Without the explicit length the view would end at "st".
    EXPECT_EQ(reader->raw_name(0), std::string_view("st\0../txt", 10));
    EXPECT_EQ(reader->raw_name(1), "deflated.txt");
    // Forced Zip64 directories are walked too.
    const auto zip64 = testing::read_file(*dir_ / "zip64.zip");
    reader = ZipReader::open(zip64);
    ASSERT_TRUE(reader.has_value());
    EXPECT_EQ(reader->raw_name(0), "big.txt");
}

// A name libzip cannot give is a failure, never an empty name that reads like one.
TEST_F(ZipFromOthers, ANameThatCannotBeReadFails) {
    const auto bytes = testing::read_file(*dir_ / "py.zip");
    auto reader = ZipReader::open(bytes);
    ASSERT_TRUE(reader.has_value()) << reader.error();
    // Indexes start at 0, so the entry count is the first one out of range.
    auto beyond = reader->name(reader->entry_count());
    ASSERT_FALSE(beyond.has_value());
    EXPECT_FALSE(beyond.error().empty());
}

TEST_F(ZipFromOthers, RefusesTruncatedArchivesAtOpen) {
    auto bytes = testing::read_file(*dir_ / "py.zip");
    // A zip's end record lies at its tail, so even a cut of one byte damages it; the last case is
    // an empty input.
    for (std::size_t keep : {bytes.size() - 1, bytes.size() / 2, std::size_t{22}, std::size_t{0}}) {
        std::vector<std::uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(keep));
        EXPECT_FALSE(ZipReader::open(cut).has_value()) << keep;
    }
    EXPECT_FALSE(ZipReader::open(bytes_of("not a zip at all")).has_value());
}

TEST_F(ZipFromOthers, RefusesBadDataWhenReading) {
    auto bytes = testing::read_file(*dir_ / "py.zip");
    // The stored entry's data starts after its 30-byte header and name.
    auto bad_crc = bytes;
    // Byte 45 is the sixth data byte, the "d" of the first "stored", which turns into "D". Sizes
    // and headers still agree, so opening succeeds and only the checksum can reveal the change.
    bad_crc[30 + 10 + 5] ^= 0x20;
    auto reader = ZipReader::open(bad_crc);
    ASSERT_TRUE(reader.has_value()) << reader.error();
    auto data = reader->read_entry(0, 1 << 20);
    ASSERT_FALSE(data.has_value());
    EXPECT_NE(data.error().find("CRC"), std::string::npos) << data.error();
    // The deflated entry's stream damaged.
    auto offset = std::string(bytes.begin(), bytes.end()).find("deflated.txt") + 12 + 3;
    auto bad_stream = bytes;
    for (int i = 0; i < 8; ++i) bad_stream[offset + i] = 0xFF;
    reader = ZipReader::open(bad_stream);
    ASSERT_TRUE(reader.has_value()) << reader.error();
    // Only the failure is checked, not its text, unlike the CRC case above.
    EXPECT_FALSE(reader->read_entry(1, 1 << 20).has_value());
}

}  // namespace
}  // namespace tl::formats

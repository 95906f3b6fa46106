/*
 * Runs the updater's pieces against tables of cases: package signatures, downloads, version order,
 * the release manifest and the sentences shown on failure. Signatures come from real minisign
 * keys, made on first use and shared by the signature and download tests. The download tests sign
 * generated bytes, serve them from a fake server in the same process and run SelfUpdater::download
 * on a runtime until it yields the bytes or an error. The remaining tests call pure functions and
 * need neither keys nor a server. Expected error texts are compared word for word, so rewording a
 * message in the updater means changing its row here.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include "signing.hpp"
#include "tl-http/testing/fake_server.hpp"
#include "tl-runtime/runtime.hpp"
#include "updates/minisign.hpp"
#include "updates/updater.hpp"
#include "version.hpp"

namespace quillmere::updates {
namespace {

using testing::base64;
using testing::SigningKey;
using testing::unbase64;

// ---- signatures ------------------------------------------------------------------------------

const std::string package = "#!/bin/sh\necho 'Quillmere 1.2.1'\n" + std::string(5000, 'x');

// Keys made once for the whole table: `minisign -G` is the slow part.
const SigningKey& release_key() {
    // Built on the first call and kept until the program exits, so the key's folder outlives the
    // tests that sign with it.
    static SigningKey key;
    return key;
}
const SigningKey& other_key() {
    static SigningKey key;
    return key;
}

// Swaps the trusted comment and leaves the signature lines as they were. Going from
// "version:1.2.0" to "version:1.2.1" keeps the package's own signature valid, so what fails is the
// second signature, which covers the comment.
std::string with_trusted_comment(const std::string& signature, std::string_view comment) {
    std::string file = unbase64(signature);
    // The leading newline matters: the file's first line starts with "untrusted comment: ", which
    // contains the same words. The added 1 steps over that newline, so the replacement starts at
    // the line itself.
    auto start = file.find("\ntrusted comment: ") + 1;
    auto end = file.find('\n', start);
    file.replace(start, end - start, "trusted comment: " + std::string(comment));
    return base64(file);
}

// One case for verify_package. The signature is a function, so signing runs inside the row's own
// test and not while the table is being listed.
struct SignatureRow {
    std::string name;
    // The signature text and the package, made from the release key.
    std::function<std::string()> signature;
    // What the check is given, which may differ from the `package` that the row's function signed.
    std::string package_bytes;
    // Without a value the check has no version rule, and a trusted comment that names no version
    // passes.
    std::optional<std::string> version;
    std::string pubkey;  // empty: the release key
    std::string failure;  // empty: passes
};
// GoogleTest finds this by argument lookup and prints the row's name in place of a dump of its
// fields.
void PrintTo(const SignatureRow& row, std::ostream* os) { *os << row.name; }

std::vector<SignatureRow> signature_rows() {
    std::string flipped = package;
    // Index 10 is the "e" of "echo", just after the 10 bytes of "#!/bin/sh" and its newline.
    // Flipping the lowest bit makes it "d", so the length stays the same and one byte differs.
    flipped[10] ^= 1;
    return {
        {"prehashed signature passes", [] { return release_key().sign(package, "version:1.2.1"); },
         package, "1.2.1", "", ""},
        {"legacy signature passes", [] { return release_key().sign(package, "version:1.2.1", true); },
         package, "1.2.1", "", ""},
        {"version field among others", [] { return release_key().sign(package, "timestamp:7\tversion:1.2.1 file:q"); },
         package, "1.2.1", "", ""},
        {"no version rule ignores the comment", [] { return release_key().sign(package, "timestamp:7"); },
         package, std::nullopt, "", ""},
        {"one flipped byte", [] { return release_key().sign(package, "version:1.2.1"); }, flipped,
         "1.2.1", "", "the signature doesn't match the package"},
        {"flipped byte, legacy form", [] { return release_key().sign(package, "version:1.2.1", true); },
         flipped, "1.2.1", "", "the signature doesn't match the package"},
        {"edited trusted comment",
         [] { return with_trusted_comment(release_key().sign(package, "version:1.2.0"), "version:1.2.1"); },
         package, "1.2.1", "", "the trusted comment doesn't match its signature"},
        {"signed for an older version", [] { return release_key().sign(package, "version:1.2.0"); },
         package, "1.2.1", "", "the signature is for version 1.2.0, not 1.2.1"},
        {"signed without a version", [] { return release_key().sign(package, "timestamp:7"); },
         package, "1.2.1", "", "the signature names no version"},
        {"signed by another key", [] { return other_key().sign(package, "version:1.2.1"); }, package,
         "1.2.1", "", "the signature was made by another key"},
        {"signature not base64", [] { return std::string("not base64!"); }, package, "1.2.1", "",
         "the signature isn't valid base64"},
        {"signature file of another kind", [] { return base64("hello\nworld\n"); }, package, "1.2.1",
         "", "the signature cannot be decoded: it is not a minisign signature file"},
        {"public key not base64", [] { return release_key().sign(package, "version:1.2.1"); }, package,
         "1.2.1", "%%%", "the public key isn't valid base64"},
    };
}

class SignatureTable : public ::testing::TestWithParam<SignatureRow> {};

TEST_P(SignatureTable, ChecksThePackage) {
    const SignatureRow& row = GetParam();
    // The signing happens here, with the key created by whichever test needs it first.
    const std::string signature = row.signature();
    const std::string pubkey = row.pubkey.empty() ? release_key().pubkey() : row.pubkey;
    SignatureCheck check{pubkey, signature, std::nullopt};
    if (row.version) check.signed_version = *row.version;
    auto verified = verify_package(check, row.package_bytes);
    if (row.failure.empty()) {
        // The message is evaluated only when the expectation fails, so error() isn't called on a
        // result that holds a value.
        EXPECT_TRUE(verified) << verified.error().text;
    } else {
        // An assertion and not an expectation: the test has to end here on an unexpected pass,
        // because the next line reads error().
        ASSERT_FALSE(verified);
        EXPECT_EQ(verified.error().text, row.failure);
    }
}

INSTANTIATE_TEST_SUITE_P(Minisign, SignatureTable, ::testing::ValuesIn(signature_rows()),
                         [](const auto& info) {
                             std::string name;
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names, and they must be unique: "flipped byte, legacy form" becomes
                             // "flipped_byte__legacy_form". The cast is there because isalnum is
                             // undefined for negative char values.
                             for (char c : info.param.name) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return name;
                         });

TEST(Minisign, ThePublicKeyFileIsReadByLines) {
    // The comment line's length varies with the key id, so the key is found by its line, also
    // with CRLF line ends or without the comment.
    const std::string file = unbase64(release_key().pubkey());
    // Everything after the first line end, which drops the comment line and leaves the key line
    // first.
    const std::string key_line = file.substr(file.find('\n') + 1);
    const std::string signature = release_key().sign(package, "version:1.2.1");
    std::string crlf = file;
    // Only the comment line gets the CRLF end; the key line keeps the end minisign wrote.
    crlf.insert(crlf.find('\n'), "\r");
    for (const std::string& variant : {crlf, key_line}) {
        const std::string pubkey = base64(variant);
        auto verified = verify_package({pubkey, signature, "1.2.1"}, package);
        EXPECT_TRUE(verified) << verified.error().text;
    }
}

// ---- downloads -------------------------------------------------------------------------------

// A large announced download is hashed by a thread that follows the transfer; a small or
// unannounced one on the transfer thread. Either way the check sees every byte.
struct DownloadRow {
    // Also used unchanged as the GoogleTest case name, so it may hold only letters, digits and
    // underscores.
    std::string name;
    std::size_t size;
    bool announced;
    // Must be below `size`, since it indexes the generated bytes directly.
    std::optional<std::size_t> flipped;  // the byte changed after signing
    bool legacy;
};
void PrintTo(const DownloadRow& row, std::ostream* os) { *os << row.name; }

class Downloads : public ::testing::TestWithParam<DownloadRow> {};

TEST_P(Downloads, CheckEveryByteOfThePackage) {
    const DownloadRow& row = GetParam();
    std::string bytes(row.size, '\0');
    // Fills the package with bytes that depend on their position. Index 2 gives 262 >> 7 = 2,
    // while index 43 gives 5633 >> 7 = 44; the cast keeps the low eight bits.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 131) >> 7);
    Release release;
    release.version = "1.2.1";
    release.current_version = "1.2.0";
    release.signature = release_key().sign(bytes, "version:1.2.1", row.legacy);
    // Has to come after signing. Flipped earlier, the byte would be covered by the signature and
    // the download would pass.
    if (row.flipped) bytes[*row.flipped] ^= 1;

    tl::http::testing::FakeServer server;
    tl::http::testing::Reply reply(200, bytes);
    // Without a length the client can't announce a size, which sends even a large body down the
    // path that hashes on the transfer thread.
    reply.without_length = !row.announced;
    server.script("GET /q.AppImage", {reply});
    release.url = server.origin() + "/q.AppImage";
    UpdaterConfig config;
    // Not contacted here, as the test calls download() alone. build() refuses a configuration
    // without endpoints or with one over plain http elsewhere, so it needs an acceptable address.
    config.endpoints = {"https://example.com/latest.json"};
    config.pubkey = release_key().pubkey();
    config.current_version = "1.2.0";
    auto updater = SelfUpdater::build(config);
    ASSERT_TRUE(updater) << updater.error().text;

    std::size_t seen = 0;
    tl::runtime::Runtime runtime;
    // The callback captures `seen` by reference; block_on returns once the download has its
    // result.
    auto result = runtime.block_on(updater->download(
        release, [&](std::size_t n, std::optional<std::uint64_t>) { seen += n; }, nullptr));
    tl::http::wait_for_no_transfers(std::chrono::seconds(5));
    // Holds for the flipped rows too: the pieces are reported as they arrive, before the signature
    // is judged.
    EXPECT_EQ(seen, bytes.size());
    if (!row.flipped) {
        ASSERT_TRUE(result) << result.error().text;
        EXPECT_EQ(*result, bytes);
    } else {
        ASSERT_FALSE(result);
        // The kind matters as well as the text, because update_failure_text picks its sentence by
        // kind.
        EXPECT_EQ(result.error().kind, UpdaterError::Kind::Signature);
        EXPECT_EQ(result.error().text, "the signature doesn't match the package");
    }
}

// 5 MiB and 333 bytes, 5243213 in all. That is above the 1 MiB from which the updater hashes on a
// separate thread, and the odd remainder leaves a last slice that isn't full. The 5000-byte rows
// stay below that limit.
constexpr std::size_t large = (std::size_t{5} << 20) + 333;
INSTANTIATE_TEST_SUITE_P(
    Updater, Downloads,
    ::testing::Values(DownloadRow{"large", large, true, std::nullopt, false},
                      DownloadRow{"large_first_byte_flipped", large, true, 0, false},
                      DownloadRow{"large_middle_byte_flipped", large, true, large / 2, false},
                      DownloadRow{"large_last_byte_flipped", large, true, large - 1, false},
                      DownloadRow{"large_unannounced", large, false, std::nullopt, false},
                      DownloadRow{"large_unannounced_flipped", large, false, large / 3, false},
                      DownloadRow{"large_legacy", large, true, std::nullopt, true},
                      DownloadRow{"small", 5000, true, std::nullopt, false},
                      DownloadRow{"small_flipped", 5000, true, 4999, false},
                      DownloadRow{"empty", 0, true, std::nullopt, false}),
    [](const auto& info) { return info.param.name; });

// ---- versions --------------------------------------------------------------------------------

struct OrderRow {
    std::string older, newer;
};
void PrintTo(const OrderRow& row, std::ostream* os) { *os << row.older << " < " << row.newer; }

class VersionOrder : public ::testing::TestWithParam<OrderRow> {};
TEST_P(VersionOrder, SortsBySemanticVersioning) {
    auto a = Version::parse(GetParam().older);
    auto b = Version::parse(GetParam().newer);
    // Both texts must parse before the comparisons dereference them.
    ASSERT_TRUE(a && b);
    EXPECT_LT(*a, *b);
    // Checked in both directions, so that an ordering that says "less" either way would fail.
    EXPECT_GT(*b, *a);
}
// The rows cover one rule each in turn: numbers compare as numbers (9 < 10), a pre-release sorts
// before its release, a longer pre-release list after its own prefix, numeric parts before words,
// and a leading "v" is accepted. The last row shows that a pre-release of 1.0.0 still beats 0.9.9.
INSTANTIATE_TEST_SUITE_P(Versions, VersionOrder,
                         ::testing::Values(OrderRow{"1.2.0", "1.2.1"}, OrderRow{"1.2.9", "1.10.0"},
                                           OrderRow{"1.2.1-rc.1", "1.2.1"},
                                           OrderRow{"1.2.1-alpha", "1.2.1-alpha.1"},
                                           OrderRow{"1.2.1-alpha.2", "1.2.1-alpha.10"},
                                           OrderRow{"1.2.1-1", "1.2.1-alpha"},
                                           OrderRow{"v1.2.0", "2.0.0"}, OrderRow{"0.9.9", "1.0.0-0"}));

TEST(Versions, BuildPartsAreIgnoredAndBadTextsRefused) {
    EXPECT_EQ(*Version::parse("1.2.1+abc"), *Version::parse("1.2.1"));
    // Refused for a wrong count of parts, a leading zero (also in a numeric pre-release part), a
    // part that isn't a number, or an empty part.
    for (std::string_view bad : {"1.2", "1.2.3.4", "01.2.3", "1.2.x", "1.2.3-", "1.2.3-01", "", "1..2"})
        EXPECT_FALSE(Version::parse(bad)) << bad;
}

// ---- the manifest ----------------------------------------------------------------------------

TEST(Manifest, OffersOnlyANewerReleaseAndKeepsItsTextsAsWritten) {
    // In these raw strings \n is the JSON escape of two characters. Parsing turns it into a real
    // newline, which the notes are compared with below.
    const std::string manifest =
        R"({"version":"1.2.1","notes":"  Faster.\n","pub_date":"2026-12-01T10:00:00+01:00",)"
        R"("platforms":{"linux-x86_64":{"url":"https://example.com/q.AppImage","signature":"c2ln"}}})";
    auto found = read_manifest(manifest, "1.2.0", false);
    // Two layers: the outer says the manifest could be read, the inner that it offers something
    // newer.
    ASSERT_TRUE(found && *found);
    EXPECT_EQ((*found)->version, "1.2.1");
    EXPECT_EQ((*found)->current_version, "1.2.0");
    EXPECT_EQ((*found)->notes, "  Faster.\n");
    EXPECT_EQ((*found)->date, "2026-12-01T10:00:00+01:00");
    EXPECT_EQ((*found)->url, "https://example.com/q.AppImage");
    EXPECT_EQ((*found)->manifest, manifest);
    // Running the same or a later version is a success with an empty offer, not an error.
    for (std::string_view running : {"1.2.1", "1.3.0"}) {
        auto none = read_manifest(manifest, running, false);
        ASSERT_TRUE(none);
        EXPECT_FALSE(*none) << running;
    }
}

TEST(Manifest, RefusesWhatIsNoReleaseAndPackagesOverPlainHttpElsewhere) {
    struct Row {
        std::string text;
        UpdaterError::Kind kind;
    };
    // The first three fail before a version can be compared. The fourth has a valid newer version
    // but no package for this platform, and the fifth has a package on another machine over plain
    // http.
    const Row rows[] = {
        {"not json", UpdaterError::Kind::ReleaseNotFound},
        {R"({"notes":"x"})", UpdaterError::Kind::ReleaseNotFound},
        {R"({"version":"soon","platforms":{}})", UpdaterError::Kind::ReleaseNotFound},
        {R"({"version":"1.3.0","platforms":{}})", UpdaterError::Kind::Other},
        {R"({"version":"1.3.0","platforms":{"linux-x86_64":{"url":"http://192.168.1.2/q","signature":"x"}}})",
         UpdaterError::Kind::Other},
    };
    for (const auto& row : rows) {
        auto read = read_manifest(row.text, "1.2.0", false);
        ASSERT_FALSE(read) << row.text;
        EXPECT_EQ(read.error().kind, row.kind) << row.text;
    }
    // The same plain http is accepted when the host is the loopback address.
    auto local = read_manifest(
        R"({"version":"1.3.0","platforms":{"linux-x86_64":{"url":"http://127.0.0.1:8000/q","signature":"x"}}})",
        "1.2.0", false);
    EXPECT_TRUE(local && *local);
}

// ---- failure sentences -----------------------------------------------------------------------

struct FailureRow {
    std::string context;
    UpdaterError error;
    std::string sentence;
};
void PrintTo(const FailureRow& row, std::ostream* os) { *os << row.sentence; }

class FailureText : public ::testing::TestWithParam<FailureRow> {};
TEST_P(FailureText, ShapesTheDetail) {
    EXPECT_EQ(update_failure_text(GetParam().context, GetParam().error), GetParam().sentence);
}
using K = UpdaterError::Kind;
// Between them the rows pin the trimming, the removal of trailing dots, and the first letter,
// which is lowered in "Broken pipe" but kept in "HTTP error" and in the one-letter "X". The last
// two show that a missing release replaces the detail and a failed signature replaces the context.
INSTANTIATE_TEST_SUITE_P(
    Updates, FailureText,
    ::testing::Values(
        FailureRow{"Couldn't download the update", {K::Network, "Download request failed with status: 404 Not Found"},
                   "Couldn't download the update: download request failed with status: 404 Not Found."},
        FailureRow{"Couldn't download the update", {K::Other, "  Broken pipe...  "},
                   "Couldn't download the update: broken pipe."},
        FailureRow{"Couldn't check for updates", {K::Network, "HTTP error"},
                   "Couldn't check for updates: HTTP error."},
        FailureRow{"Couldn't check for updates", {K::Other, "X"}, "Couldn't check for updates: X."},
        FailureRow{"Couldn't check for updates", {K::Other, ""}, "Couldn't check for updates: ."},
        FailureRow{"Couldn't check for updates", {K::Other, "Ébauche"}, "Couldn't check for updates: ébauche."},
        FailureRow{"Couldn't check for updates", {K::ReleaseNotFound, "whatever"},
                   "Couldn't check for updates: the update feed has no release."},
        FailureRow{"Couldn't start the update", {K::Signature, "The signature was made by another key"},
                   "The download didn't pass Quillmere's signature check, so it wasn't installed: "
                   "the signature was made by another key."}));

}  // namespace
}  // namespace quillmere::updates

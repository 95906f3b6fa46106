/*
 * Makes real minisign keys and signatures for tests by running the `minisign` program, which must
 * be on the path. A SigningKey owns a temporary folder holding its key pair; signing writes the
 * package there, runs the tool and returns the signature file as base64, the form verify_package
 * takes. The folder goes away with the object.
 */
#include "signing.hpp"

#include <sodium.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace quillmere::updates::testing {

namespace fs = std::filesystem;

namespace {

// Input comes from /dev/null, so a command that prompts gets end of file instead of waiting.
// Arguments must already be quoted, since a shell reads the line.
void run(const std::string& command) {
    if (std::system((command + " >/dev/null 2>&1 </dev/null").c_str()) != 0)
        throw std::runtime_error("failed: " + command);
}

// A single quote can't stand inside single quotes, so it closes them, adds an escaped quote and
// reopens: it's becomes 'it'\''s'.
std::string shell_quoted(std::string_view s) {
    std::string out = "'";
    for (char c : s) {
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    return out + "'";
}

}  // namespace

std::string base64(std::string_view bytes) {
    // The length counts a terminating zero: three bytes need 5, and 4 remain after pop_back.
    std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                      bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    out.pop_back();  // the terminating zero
    return out;
}

std::string unbase64(std::string_view text) {
    std::string out(text.size(), '\0');
    std::size_t length = 0;
    // Without an end pointer libsodium itself refuses trailing characters. Decoded bytes never
    // outnumber the characters, so the buffer is large enough.
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                          text.size(), nullptr, &length, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
        throw std::runtime_error("not base64");
    out.resize(length);
    return out;
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_file(const fs::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

SigningKey::SigningKey() {
    static std::atomic<int> counter{0};
    const char* tmp = std::getenv("TMPDIR");
    // The process id separates running test programs, the counter the keys within one.
    folder_ = fs::path(tmp && *tmp ? tmp : "/tmp") /
              ("qm-minisign-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    // A folder left by an earlier process with the same id would otherwise get in the way.
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    // -W makes a key without a password, so that signing needs no prompt.
    run("minisign -G -W -p " + shell_quoted((folder_ / "key.pub").string()) + " -s " +
        shell_quoted((folder_ / "key.sec").string()));
    pubkey_ = base64(read_file(folder_ / "key.pub"));
}

SigningKey::~SigningKey() {
    std::error_code ignored;
    // The error_code form keeps a failed removal from throwing out of the destructor.
    fs::remove_all(folder_, ignored);
}

// The -l option picks the "Ed" form that signs the package itself; without it the tool signs the
// hash. The counter gives each call its own file name.
std::string SigningKey::sign(std::string_view package, std::string_view trusted_comment,
                             bool legacy) const {
    static std::atomic<int> counter{0};
    const fs::path file = folder_ / ("package-" + std::to_string(counter++));
    write_file(file, package);
    run(std::string("minisign -S ") + (legacy ? "-l " : "") + "-s " +
        shell_quoted((folder_ / "key.sec").string()) + " -m " + shell_quoted(file.string()) + " -x " +
        shell_quoted(file.string() + ".minisig") + " -t " + shell_quoted(trusted_comment));
    // The signature has to be read before its file is removed.
    std::string signature = base64(read_file(file.string() + ".minisig"));
    fs::remove(file);
    fs::remove(file.string() + ".minisig");
    return signature;
}

}  // namespace quillmere::updates::testing

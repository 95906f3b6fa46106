// Keys and signatures made by Debian's `minisign` at test time, as base64 of the whole files,
// the way the configuration and the manifest carry them.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace quillmere::updates::testing {

class SigningKey {
  public:
    // A fresh key pair without a password, in a folder of its own under the test's temporary
    // folder.
    SigningKey();
    ~SigningKey();
    SigningKey(const SigningKey&) = delete;
    SigningKey& operator=(const SigningKey&) = delete;

    // Base64 of the `.pub` file.
    const std::string& pubkey() const { return pubkey_; }
    // Base64 of the `.minisig` file of `package` with this trusted comment; `legacy` signs the
    // bytes themselves ("Ed") instead of their hash ("ED").
    std::string sign(std::string_view package, std::string_view trusted_comment,
                     bool legacy = false) const;

  private:
    std::filesystem::path folder_;
    std::string pubkey_;
};

std::string base64(std::string_view bytes);
std::string unbase64(std::string_view text);
std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace quillmere::updates::testing

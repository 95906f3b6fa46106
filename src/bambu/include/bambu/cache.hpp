// The one cache of the installed Bambu Studio and of what has been read from it.
//
// One mutex guards the whole cache, and every Bambu Studio operation holds it for all of its
// work on the entry, file reading included: callers wait in turn, and the second finds the
// installation loaded. It is taken with no other lock held. What an entry hands out (the
// catalogue, recipes, printer choices, colour lists) is shared immutable and outlives the lock.
#pragma once

#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "records/replies.hpp"
#include "tl-formats/bambu/install.hpp"
#include "tl-formats/bambu/mixing.hpp"
#include "tl-runtime/sync.hpp"

namespace quillmere::records {
struct PrinterSummary;
}

namespace quillmere::bambu {

namespace fs = std::filesystem;
using tl::formats::bambu::BambuInstallation;
using tl::formats::bambu::MixRecipes;

// "Bambu Studio isn't installed. Install it from bambulab.com, or locate it in Settings."
std::string not_installed_sentence();

struct PrinterProfiles;
struct FilamentColors;
using ColorList = std::vector<FilamentColors>;

struct BambuCacheEntry {
    fs::path executable;
    BambuInstallation installation;
    // Empty until first asked; then the table or the failure, kept for the entry's life.
    std::optional<std::expected<std::shared_ptr<const MixRecipes>, std::string>> recipes;
    std::map<std::string, std::shared_ptr<const PrinterProfiles>, std::less<>> printer_choices;
    std::map<std::string, std::shared_ptr<const ColorList>, std::less<>> color_lists;
    std::shared_ptr<const std::vector<records::PrinterSummary>> catalogue;
};

class BambuCache {
  public:
    explicit BambuCache(std::shared_ptr<const tl::formats::bambu::Files> files =
                            tl::formats::bambu::real_files())
        : files_(std::move(files)) {}

    using Guard = tl::runtime::Mutex<std::optional<BambuCacheEntry>>::Guard;
    [[nodiscard]] Guard lock() { return entry_.lock(); }

    // With the lock held: the entry for this program, kept when it is the same path (equal
    // bytes, else equal component by component), else found anew. A failure leaves the cache
    // as it was.
    std::expected<BambuCacheEntry*, std::string> entry_for(Guard& locked,
                                                           const fs::path& executable);

  private:
    std::shared_ptr<const tl::formats::bambu::Files> files_;
    tl::runtime::Mutex<std::optional<BambuCacheEntry>> entry_;
};

using BambuCacheHandle = std::shared_ptr<BambuCache>;

// The entry's printer catalogue, built on first use (a failure is not kept).
std::expected<std::shared_ptr<const std::vector<records::PrinterSummary>>, std::string> catalogue(
    BambuCacheEntry& entry);
// The entry's mixing recipes, loaded on first use; a failed load is kept too.
std::expected<std::shared_ptr<const MixRecipes>, std::string> mixing_recipes(
    BambuCacheEntry& entry);

}  // namespace quillmere::bambu

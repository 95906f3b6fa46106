// The checks every reader result must pass, run on every result in these tests.
#pragma once

#include <cmath>

#include <gtest/gtest.h>

#include "tl-base/text.hpp"
#include "tl-formats/imported.hpp"

namespace tl::formats::testing {

// Stops at the first broken rule, so the message names that one value and later rules go
// unchecked. A part with an empty mesh passes as long as it carries no paint.
inline ::testing::AssertionResult holds_reader_invariants(const ImportedModel& m) {
    if (m.objects.empty()) return ::testing::AssertionFailure() << "no object";
    if (m.palette.size() > max_palette) return ::testing::AssertionFailure() << m.palette.size() << " palette entries";
    for (const auto& f : m.palette)
        if (!tl::model::parse_color(f.color)) return ::testing::AssertionFailure() << "palette colour " << f.color;
    for (const auto& o : m.objects) {
        if (!tl::text::is_utf8(o.name)) return ::testing::AssertionFailure() << "object name not UTF-8";
        for (const auto& p : o.parts) {
            if (!tl::text::is_utf8(p.name)) return ::testing::AssertionFailure() << "part name not UTF-8";
            for (const auto& v : p.mesh.vertices)
                for (float c : v)
                    if (!std::isfinite(c)) return ::testing::AssertionFailure() << "coordinate " << c;
            for (const auto& t : p.mesh.triangles)
                for (auto i : t)
                    if (i >= p.mesh.vertices.size()) return ::testing::AssertionFailure() << "index " << i << " out of range";
            // The filament is a zero-based palette index: with 2 entries, 0 and 1 pass and 2
            // fails. A part without one passes.
            if (p.filament && *p.filament >= m.palette.size())
                return ::testing::AssertionFailure() << "filament " << *p.filament << " outside the palette";
            // Paint has one entry per triangle and records only what differs from the part's own
            // filament. With filament 1, the entries {unpainted, 0} pass, while {unpainted, 1}
            // fails because 1 repeats the filament.
            if (p.paint) {
                if (p.paint->size() != p.mesh.triangles.size())
                    return ::testing::AssertionFailure() << "paint of " << p.paint->size() << " for "
                                                         << p.mesh.triangles.size() << " triangles";
                bool any = false;
                for (auto e : *p.paint) {
                    if (e == unpainted) continue;
                    any = true;
                    if (e >= m.palette.size()) return ::testing::AssertionFailure() << "paint " << e << " outside the palette";
                    if (p.filament && e == *p.filament) return ::testing::AssertionFailure() << "paint repeats the filament";
                }
                // A part with nothing painted must leave paint unset; an empty list fails here
                // too.
                if (!any) return ::testing::AssertionFailure() << "paint of only unpainted entries";
            }
        }
    }
    return ::testing::AssertionSuccess();
}

// The STL column of the imported model: one unnamed object with one unnamed, uncoloured part.
inline ImportedModel stl_model(tl::model::Mesh mesh) {
    ImportedModel m;
    m.objects.push_back({"", {}, std::nullopt});
    m.objects[0].parts.push_back({"", std::move(mesh), std::nullopt, std::nullopt, false});
    return m;
}

// Each char becomes the byte with the same bits even where char is signed, so \xEF arrives as 239.
inline std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

}  // namespace tl::formats::testing

#include <sys/mman.h>

namespace tl::formats::testing {

// A large zero-filled input whose pages are only touched where written, so that size-limit cases
// cost nothing.
class ZeroPages {
public:
    // mmap reports failure as MAP_FAILED, not null. Throwing here leaves the object unconstructed,
    // so the destructor doesn't run and munmap never gets a failed mapping.
    explicit ZeroPages(std::size_t size) : size_(size) {
        void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (p == MAP_FAILED) throw std::bad_alloc();
        data_ = static_cast<std::uint8_t*>(p);
    }
    ~ZeroPages() { munmap(data_, size_); }
    // A copy would hold the same address, and the second destructor would unmap a range already
    // released.
    ZeroPages(const ZeroPages&) = delete;
    ZeroPages& operator=(const ZeroPages&) = delete;
    std::uint8_t* data() { return data_; }
    // A view of the first bytes, valid only while this object lives; the size asked for must not
    // exceed the mapped size.
    std::span<const std::uint8_t> span(std::size_t size) const { return {data_, size}; }

private:
    std::uint8_t* data_;
    std::size_t size_;
};

}  // namespace tl::formats::testing

// The records kept in a project folder: project.json (the chat and the revision list), an
// outline's files, build.json (the build report) and an asset's description file. The rules
// all readers and writers keep are in value_sets.hpp.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "records/value_sets.hpp"
#include "tl-base/json.hpp"
#include "tl-model/model.hpp"
#include "tl-model/report.hpp"

namespace quillmere::records {

// An asset's colours are the model document's palette entries.
using Filament = tl::model::Filament;

// clang-format off

// ---- project.json --------------------------------------------------------------------------

// Why an AI turn failed.
struct Failure {
    QM_KEYS_Failure(QM_RECORD_MEMBER)
    void serialize(std::string& out) const;
    friend bool operator==(const Failure&, const Failure&) = default;
};

// What the hosted AI service charged for a turn and the balance left, in micros.
struct TurnCost {
    QM_KEYS_TurnCost(QM_RECORD_MEMBER)
    void serialize(std::string& out) const;
    friend bool operator==(const TurnCost&, const TurnCost&) = default;
};

// One line of a design's chat.
struct Line {
    QM_KEYS_Line(QM_RECORD_MEMBER)
    // `role` and `text`; `attachments` when not empty; `failure` and `cost` when present.
    void serialize(std::string& out) const;
    friend bool operator==(const Line&, const Line&) = default;
};

// The label, source and time of one revision.
struct RevisionInfo {
    QM_KEYS_RevisionInfo(QM_RECORD_MEMBER)
    void serialize(std::string& out) const;
    friend bool operator==(const RevisionInfo&, const RevisionInfo&) = default;
};

void serialize(RevisionSource source, std::string& out);

// A design's record.
struct Project {
    QM_KEYS_Project(QM_RECORD_MEMBER)
    friend bool operator==(const Project&, const Project&) = default;
};

// Reads the bytes of project.json; linear in their size.
std::expected<Project, std::string> read_project_json(std::string_view bytes);
// All eight keys in order, compact; linear in the record's size.
std::string write_project_json(const Project& project);
void write_project_json(std::string& out, const Project& project);

// ---- outline profiles ----------------------------------------------------------------------

// An outline: closed rings of (x, y) points in millimetres, and its fill rule.
struct Profile {
    QM_KEYS_Profile(QM_RECORD_MEMBER)
    friend bool operator==(const Profile&, const Profile&) = default;
};

// An outline's description file.
struct ProfileAsset {
    QM_KEYS_ProfileAsset(QM_RECORD_MEMBER)
    friend bool operator==(const ProfileAsset&, const ProfileAsset&) = default;
};

std::expected<Profile, std::string> read_profile_json(std::string_view bytes);
std::expected<ProfileAsset, std::string> read_profile_asset_json(std::string_view bytes);
// `contours` then `fill`.
std::string write_profile_json(const Profile& profile);
// The keys in order, `notes` only when not empty, `hash` only when present.
std::string write_profile_asset_json(const ProfileAsset& asset);

// ---- build.json ----------------------------------------------------------------------------

// The volume printed with one filament, and a build's report: the records the kernel's build
// writes and build.json keeps. Feature entries and `bounds` are kept as the values they are, so
// entries with other keys survive reading and writing unchanged.
using ColorUse = tl::model::ColorUse;
using Report = tl::model::Report;

void write_color_use(std::string& out, const ColorUse& use);
tl::json::Value color_use_value(const ColorUse& use);
// `engine` and `warnings` always; the rest only when present or not empty; a non-finite
// `volume` or `area` as null.
std::string serialize_report(const Report& report);
void serialize_report(std::string& out, const Report& report);

// Reads the bytes of build.json; no key is required.
std::expected<Report, std::string> read_report_json(std::string_view bytes);

// ---- an asset's description file -----------------------------------------------------------

// One part of an imported model kept in a design.
struct Asset {
    QM_KEYS_Asset(QM_RECORD_MEMBER)
    // Reads the bytes of the description file (id + ".json").
    static std::expected<Asset, std::string> from_json(std::string_view bytes);
    // The description file's text: `id`, `name`, `size`, `triangles`, `notes` always, the rest
    // only when present, true or not empty.
    std::string to_json() const;
    // The same keys as a JSON value.
    tl::json::Value to_value() const;
    friend bool operator==(const Asset&, const Asset&) = default;
};

// clang-format on

}  // namespace quillmere::records

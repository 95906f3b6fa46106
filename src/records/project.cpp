// project.json and the chat lines and revision entries inside it.
#include "table.hpp"
#include "writing.hpp"

namespace quillmere::records {

// Passes a project and the entries inside it to the shared record writer, which puts their JSON
// into the caller's string, and reads a whole project back from a file's bytes.
void Failure::serialize(std::string& out) const {
    write::record(out, *this);
}

void TurnCost::serialize(std::string& out) const {
    write::record(out, *this);
}

void Line::serialize(std::string& out) const {
    write::record(out, *this);
}

void RevisionInfo::serialize(std::string& out) const {
    write::record(out, *this);
}

// A bare value rather than a record, so it goes straight to the writer of its form.
void serialize(RevisionSource source, std::string& out) {
    write::FormWriter<Name<RevisionSource>>::write(out, source);
}

std::expected<Project, std::string> read_project_json(std::string_view bytes) {
    return read::read_file<Project>(bytes);
}

void write_project_json(std::string& out, const Project& project) {
    write::record(out, project);
}

// Fills a fresh string through the overload above, so both give the same JSON.
std::string write_project_json(const Project& project) {
    std::string out;
    write_project_json(out, project);
    return out;
}

}  // namespace quillmere::records

/*
 * Hands the kernel's report to the records' serializer, returning its text.
 */
#include "report_text.hpp"

#include "records/project_files.hpp"

std::string report_text(const tl::kernel::Report& report) {
    return quillmere::records::serialize_report(report);
}

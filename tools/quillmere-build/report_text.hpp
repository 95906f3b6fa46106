// The report's JSON text, written by the application records in a file of its own: the recipe's
// and the records' key tables cannot share one translation unit.
#pragma once

#include <string>

#include "tl-kernel/values.hpp"

std::string report_text(const tl::kernel::Report& report);

// Every record header at once, for the code that walks all the key tables (table.hpp and the
// readers and the writer over it). Code that uses one concern includes its header:
// settings.hpp, project_files.hpp, replies.hpp, events.hpp or arguments.hpp.
#pragma once

#include "records/arguments.hpp"
#include "records/events.hpp"
#include "records/project_files.hpp"
#include "records/replies.hpp"
#include "records/settings.hpp"
#include "records/value_sets.hpp"

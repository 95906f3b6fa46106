// Whether a JSON value has the form a record's key table gives it, so that what a command
// answers can be held to the record its row in the command table names. The check is strict
// where the readers are forgiving: every key the writer always writes is there, no key is
// there that the table does not have, and every value has its key's form.
#pragma once

#include <optional>
#include <string>

#include "records/records.hpp"
#include "tl-base/json.hpp"

namespace quillmere::records {

// None when `value` is a record of type R as its writer writes it; otherwise where and how it
// departs, as "view.palette[0]: no key `color`", with `at` saying where the value stands in
// the answer (empty: it is the answer). Defined for the records of keys.def and for Attachment.
template <class R>
std::optional<std::string> shape_mismatch(const tl::json::Value& value, const std::string& at = {});

}  // namespace quillmere::records

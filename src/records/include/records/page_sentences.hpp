// The back end's sentences that the page recognises, from page_sentences.def: say them through
// these names, so that the page, made from the same list, keeps recognising them.
#pragma once

#include <string_view>

#include "vintrel/errors.hpp"

namespace quillmere::records::sentences {

#define QM_SENTENCE(name, sentence, ...) inline constexpr std::string_view name = sentence;
#include "records/page_sentences.def"
#undef QM_SENTENCE

}  // namespace quillmere::records::sentences

#include "tl-base/text.hpp"

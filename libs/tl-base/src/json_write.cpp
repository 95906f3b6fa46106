#include "tl-base/json.hpp"

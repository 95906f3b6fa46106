// Moments inside a running command that a test acts at, which it could not reach from outside.
// They are no part of `App`: the program sets none, and a test holds one for its own run.
#pragma once

#include <functional>
#include <string>

namespace quillmere::app::seams {

using DesignHook = std::function<void(const std::string& id)>;

// Runs on the blocking pool once an analysis of the design `id` has returned, before the
// command decides what to keep of it; nothing when no test holds the seam.
void after_analysis(const std::string& id);

// Holds `after_analysis` to `hook` for its lifetime.
class HoldAfterAnalysis {
  public:
    explicit HoldAfterAnalysis(DesignHook hook);
    ~HoldAfterAnalysis();
    HoldAfterAnalysis(const HoldAfterAnalysis&) = delete;
    HoldAfterAnalysis& operator=(const HoldAfterAnalysis&) = delete;
};

}  // namespace quillmere::app::seams

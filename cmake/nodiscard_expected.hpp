// Included ahead of every source file (see CMakeLists.txt): a dropped `std::expected` is a
// failure nobody reads, so a result of that type warns when it is discarded. A result meant to
// be ignored says so with `(void)`.
//
// libstdc++ declares `std::expected` without [[nodiscard]]. The language lets a later
// declaration add the attribute, and one seen before the definition marks the class for every
// use, so this redeclares the primary template exactly as libstdc++ declares it. The
// `std::expected<void, E>` specialisation is a template of its own that neither GCC nor Clang
// lets a declaration mark, so each function returning one is marked [[nodiscard]] itself; the
// test Lint.NodiscardVoidExpected (nodiscard_void_check.py) finds one that is not.
#pragma once

#include <type_traits>

#if defined(__GLIBCXX__) && __cplusplus > 202002L
namespace std _GLIBCXX_VISIBILITY(default) {
_GLIBCXX_BEGIN_NAMESPACE_VERSION
template <typename _Tp, typename _Er>
class [[nodiscard]] expected;
_GLIBCXX_END_NAMESPACE_VERSION
}  // namespace std
#endif

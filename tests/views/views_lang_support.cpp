#include "ViewsTestLang.h"

namespace {
// gtest owns and runs it before the first test of this binary.
[[maybe_unused]] ::testing::Environment* const kLanguage
    = ::testing::AddGlobalTestEnvironment(new viewstest::TestLanguageEnvironment);
} // namespace

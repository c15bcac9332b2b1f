// The trees read the interface language, which writes a missing setting back: these tests keep their
// settings and state in the build's test folder, away from the user's.
#include "tests/support/PrivateFolders.h"

namespace {

const bool g_privateFolders = testsupport::UsePrivateFolders("views-files");

} // namespace

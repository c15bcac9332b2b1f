// The wizard reads and writes the language setting: these tests keep their settings and state in the
// build's test folder, away from the user's, and see no disk of the machine.
#include "tests/support/PrivateFolders.h"

#include <cstdlib>

namespace {

const bool g_privateFolders = [] {
    testsupport::UsePrivateFolders("wizard");
    // The device pages list no disk of the machine running the tests, only the images a test names.
    ::setenv("SALVIX_DISKS", "", 0);
    ::setenv("SALVIX_DRIVES", "", 0);
    return true;
}();

} // namespace

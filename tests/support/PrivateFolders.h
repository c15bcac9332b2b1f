// Keeps a test program's settings and state away from the user's: SALVIX_CONFIG_DIR and SALVIX_STATE_DIR name
// folders of its own under the build's test folder (SALVIX_TEST_TMP, else /tmp), unless they are set already, and
// the folder it made is removed when the program ends. Called once, from an initializer at namespace scope, so
// that it runs before any test reads a setting.
#pragma once

#include <string>

namespace testsupport {

// program names the folder ("salvix-<program>-<pid>"); returns true, for the initializer.
bool UsePrivateFolders(const std::string& program);

} // namespace testsupport

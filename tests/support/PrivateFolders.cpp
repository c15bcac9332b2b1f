#include "tests/support/PrivateFolders.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace testsupport {

bool UsePrivateFolders(const std::string& program)
{
    const char* tmp = std::getenv("SALVIX_TEST_TMP");
    static const std::filesystem::path s_base =
        std::filesystem::path(tmp && *tmp ? tmp : "/tmp") / ("salvix-" + program + "-" + std::to_string(::getpid()));
    std::error_code ec;
    std::filesystem::create_directories(s_base / "config", ec);
    std::filesystem::create_directories(s_base / "state", ec);
    ::setenv("SALVIX_CONFIG_DIR", (s_base / "config").c_str(), 0);
    ::setenv("SALVIX_STATE_DIR", (s_base / "state").c_str(), 0);
    // Only the folder made here goes: a folder named from outside stays as it is.
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(s_base, ignored);
    });
    return true;
}

} // namespace testsupport

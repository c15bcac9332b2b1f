// The harness as the end-to-end tests run it.
#include "tests/e2e/tests/HarnessRun.h"

#include "tests/support/FixtureManifests.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

namespace e2e {

// Reads the pipe to its end before pclose, so the command has finished when its status is read;
// exitCode stays -1 when popen fails or when the shell did not exit normally, for instance when a
// signal ended it.
HarnessRun RunShell(const std::string& command)
{
    HarnessRun run;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return run;
    std::array<char, 4096> buffer;
    while (size_t got = std::fread(buffer.data(), 1, buffer.size(), pipe)) run.output.append(buffer.data(), got);
    const int status = pclose(pipe);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

HarnessRun RunHarnessCommand(const std::string& arguments, const std::string& environment, int timeoutSeconds)
{
    // With an empty environment the command just begins with a space. Assignments placed here
    // apply to `timeout`, which hands them on to the harness; a wrapper placed here runs both.
    std::string command = environment + " ";
    if (timeoutSeconds > 0) command += "timeout " + std::to_string(timeoutSeconds) + " ";
    // Only the harness path is quoted here; callers quote the paths inside arguments themselves.
    // 2>&1 puts standard error into output as well.
    command += std::string("'") + SALVIX_E2E_HARNESS + "' " + arguments + " 2>&1";
    return RunShell(command);
}

HarnessRun RunHarness(const std::string& mode, const std::filesystem::path& image, const std::filesystem::path& outdir,
                      const std::string& environment)
{
    return RunHarnessCommand(mode + " '" + image.string() + "' '" + outdir.string() + "'", environment);
}

std::string ReadAll(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

namespace {

// The key of a fixture: FNV-1a over the name and the text of every script in the script's folder (they source
// each other's helpers, shell and Python), in the order of their names.
std::string FixtureKey(const std::filesystem::path& script, const std::string& name)
{
    // A folder that cannot be listed is not an error: the key then covers only the script's file
    // name and the fixture name.
    std::vector<std::filesystem::path> scripts;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(script.parent_path(), error))
        if (entry.path().extension() == ".sh" || entry.path().extension() == ".py") scripts.push_back(entry.path());
    // Sorting makes the key independent of the order in which the directory is listed.
    std::sort(scripts.begin(), scripts.end());
    // The 64-bit FNV-1a offset basis and prime.
    uint64_t hash = 0xcbf29ce484222325ull;
    const auto add = [&hash](const std::string& bytes) {
        for (const unsigned char c : bytes) hash = (hash ^ c) * 0x100000001b3ull;
        hash = (hash ^ 0xff) * 0x100000001b3ull; // ends each part, so that parts do not run into each other
    };
    add(script.filename().string());
    add(name);
    for (const auto& file : scripts) {
        add(file.filename().string());
        add(ReadAll(file));
    }
    // Sixteen hex digits and the terminating NUL.
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

// An exclusive lock on a file, held while it lives (and let go by the system should the process die).
class FileLock {
public:
    // O_CREAT lets the first process make the lock file. If open fails, m_fd is -1, no lock is
    // taken, and the caller goes on unlocked.
    explicit FileLock(const std::filesystem::path& file) : m_fd(open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644))
    {
        // flock is retried only when a signal interrupts it; any other error ends the wait without
        // the lock.
        if (m_fd >= 0)
            while (flock(m_fd, LOCK_EX) != 0 && errno == EINTR) {}
    }
    ~FileLock()
    {
        // Closing the descriptor releases the flock.
        if (m_fd >= 0) close(m_fd);
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    int m_fd;
};

} // namespace

SharedFixture MakeSharedFixture(const std::string& script, const std::string& name)
{
    std::filesystem::path base = std::filesystem::temp_directory_path() / "salvix-fixtures";
    if (const char* t = std::getenv("SALVIX_TEST_TMP"); t && *t) base = std::filesystem::path(t) / "fixtures";
    std::filesystem::create_directories(base);
    // For example, script "/x/make_y.sh" with name "a" gives "make_y-a-" followed by the 16-digit
    // key.
    const std::string stem =
        std::filesystem::path(script).stem().string() + "-" + name + "-" + FixtureKey(script, name);
    SharedFixture fixture{base / stem, ""};
    const std::filesystem::path made = base / (stem + ".out");
    // The lock is held until return, so checking for the output and making it happen as one step
    // among processes.
    FileLock lock(base / (stem + ".lock"));
    // The .out file only appears through the rename below, so its presence means a finished,
    // successful run.
    if (std::filesystem::exists(made)) {
        fixture.output = ReadAll(made);
        return fixture;
    }
    // Nothing kept: what a process that stopped halfway left is made again.
    std::error_code error;
    // Clears whatever an earlier interrupted or failed run left in the folder.
    std::filesystem::remove_all(fixture.folder, error);
    std::filesystem::create_directories(fixture.folder);
    const HarnessRun run = RunShell("'" + script + "' '" + fixture.folder.string() + "' '" + name + "' 2>&1");
    fixture.output = run.output;
    if (run.exitCode == 0 && run.output.rfind("made ", 0) == 0) {
        // The output is written to .part and then renamed. The temporary stream is closed at the
        // end of its statement, before the rename, so a waiting process never reads a half-written
        // .out.
        const std::filesystem::path partial = base / (stem + ".out.part");
        std::ofstream(partial, std::ios::binary) << run.output;
        std::filesystem::rename(partial, made);
    }
    return fixture;
}

std::map<std::string, std::string> SavedSha256(const std::filesystem::path& folder)
{
    std::map<std::string, std::string> out;
    // Keeps only the digest of each entry, under the relative path that SavedFiles gives it.
    for (const auto& [path, file] : testsupport::SavedFiles(folder)) out[path] = file.sha256;
    return out;
}

} // namespace e2e

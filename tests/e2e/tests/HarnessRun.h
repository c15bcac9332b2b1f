// Runs the headless harness as the end-to-end tests do: one mode over an image into a folder, with what it
// printed and how it ended; and the files it saved, by content.
#pragma once

#include <filesystem>
#include <map>
#include <string>

namespace e2e {

struct HarnessRun {
    int exitCode = -1;  // -1 when it could not be started or did not exit by itself
    std::string output; // standard output and standard error
};

// A shell command: what it printed on its standard output and how it ended.
HarnessRun RunShell(const std::string& command);

// `salvix-e2e <arguments>`, the arguments as the shell reads them; environment: what is put before the command
// (assignments such as "TZ=UTC", or a wrapper); timeoutSeconds: when not 0, the harness is stopped after that
// long, so that a source that blocks fails the test instead of hanging it.
HarnessRun RunHarnessCommand(const std::string& arguments, const std::string& environment = "", int timeoutSeconds = 0);

// `salvix-e2e <mode> <image> <outdir>`, the paths quoted.
HarnessRun RunHarness(const std::string& mode, const std::filesystem::path& image, const std::filesystem::path& outdir,
                      const std::string& environment = "");

// A fixture made by a script of tests/fixtures (`<script> <folder> <name>`, as each of them takes it).
struct SharedFixture {
    std::filesystem::path folder; // what the script wrote; the tests only read it (their output goes elsewhere)
    std::string output;           // what it printed on its standard output and standard error
};

// The fixture `<script> <folder> <name>`, made once for all the test processes of a build (ctest starts one
// process per test, and some fixtures take a minute to make with the real tools): the first process to ask
// makes it in a folder of its own under SALVIX_TEST_TMP while it holds a lock on it; the others wait on the lock
// and share what it made. Kept only when the script ended well and printed a line starting "made ", so a skip or
// a failure is tried again by the next process. The folder's key holds the text of every fixture script and Python
// helper, so one edited since makes it again.
SharedFixture MakeSharedFixture(const std::string& script, const std::string& name);

// The bytes of a file (a log, a saved file); empty when it cannot be read.
std::string ReadAll(const std::filesystem::path& file);

// The SHA-256 of every regular file below folder, by its path relative to folder ("./a/b.txt").
std::map<std::string, std::string> SavedSha256(const std::filesystem::path& folder);

} // namespace e2e

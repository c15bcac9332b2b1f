// A suite of end-to-end tests over the images a script of tests/fixtures makes once for every test process of the
// build (MakeSharedFixture): its tests only read them (s_images); what the harness saves goes to a folder of this
// process (s_dir).
#pragma once

#include "tests/e2e/tests/HarnessRun.h"
#include "tests/support/FixtureManifests.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

namespace e2e {

class SharedImagesTest : public testing::Test {
protected:
    // Called by a suite's SetUpTestSuite with its script's name.
    static void MakeImages(const std::string& script)
    {
        s_dir = std::make_unique<testsupport::TempDir>();
        const SharedFixture made = MakeSharedFixture(testsupport::FixturePath(script), "v");
        s_made = made.output;
        s_images = made.folder;
    }
    static void TearDownTestSuite() { s_dir.reset(); }
    // Whether the script made the images (else s_made says why: "skip: ..." where a tool is missing).
    static bool WereMade() { return s_made.rfind("made ", 0) == 0; }
    static bool Skipped() { return s_made.rfind("skip: ", 0) == 0; }

    inline static std::unique_ptr<testsupport::TempDir> s_dir;
    inline static std::string s_made;
    inline static std::filesystem::path s_images;
};

} // namespace e2e

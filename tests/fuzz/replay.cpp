// Every committed input of every fuzz target, seeds and regressions, run through its harness on
// every build.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"

namespace {

namespace fs = std::filesystem;

// Collects the regular files below the corpus and regressions directories of a target, reads each
// one whole and passes its bytes to that target's run function. The test is instantiated once for
// each entry of the targets table, so a target added there is replayed without a change here.
// Sorting the paths fixes the order of the runs, which directory iteration does not promise.
std::vector<fs::path> inputs_of(const char *target) {
    std::vector<fs::path> files;
    for (const char *kind : {"corpus", "regressions"}) {
        fs::path dir = fs::path(VELTO_FUZZ_DIR) / kind / target;
        if (!fs::is_directory(dir))
            continue;
        for (const auto &entry : fs::directory_iterator(dir))
            if (entry.is_regular_file() && entry.path().filename().string()[0] != '.')
                files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::string bytes_of(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes;
    char block[4096];
    // A short final read sets the stream's fail state, yet gcount still tells what arrived: a
    // 5000-byte file gives 4096 bytes, then 904 through the second condition.
    while (in.read(block, sizeof block) || in.gcount() > 0)
        bytes.append(block, static_cast<std::size_t>(in.gcount()));
    return bytes;
}

class FuzzReplay : public ::testing::TestWithParam<velto_fuzz::Target> {};

TEST_P(FuzzReplay, CommittedInputs) {
    std::vector<fs::path> files = inputs_of(GetParam().name);
    EXPECT_FALSE(files.empty()) << "no seed inputs for " << GetParam().name;
    for (const fs::path &file : files) {
        SCOPED_TRACE(file.string());
        std::string bytes = bytes_of(file);
        GetParam().run(reinterpret_cast<const std::uint8_t *>(bytes.data()), bytes.size());
        if (HasFatalFailure())
            return;
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzReplay, ::testing::ValuesIn(velto_fuzz::targets),
                         [](const auto &target) { return std::string(target.param.name); });

} // namespace

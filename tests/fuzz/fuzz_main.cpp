// The libFuzzer entry of one target, named when the binary is built.
#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>

#include "harness.h"

namespace {

// A failed check ends the run with an abort, which the fuzzer reports and keeps the input of.
class AbortOnFailure : public ::testing::EmptyTestEventListener {
    void OnTestPartResult(const ::testing::TestPartResult &result) override {
        if (result.failed())
            std::abort();
    }
};

void (*chosen)(const std::uint8_t *, std::size_t) = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    ::testing::UnitTest::GetInstance()->listeners().Append(new AbortOnFailure);
    for (const velto_fuzz::Target &t : velto_fuzz::targets)
        if (std::strcmp(t.name, VELTO_FUZZ_TARGET) == 0)
            chosen = t.run;
    if (chosen == nullptr)
        std::abort();
    velto_fuzz::work_dir();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    chosen(data, size);
    return 0;
}

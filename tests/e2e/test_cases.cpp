// Scenarios kept as small files, one directory each under cases/:
//   in      the text of the file "in" in the working directory (optional)
//   args    the editor's arguments, blank-separated (optional; default "in" when there is an in)
//   keys    the keys, in the notation of parse_notation
//   expect  what the file "in" holds afterwards (the keys save it)
//   screen  the top rows of the screen afterwards, trailing blanks trimmed
// A case checks at least one of expect and screen. Regression cases are named after the fault
// they caught.
#include "e2e_fixture.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace velto_e2e {
namespace {

namespace fs = std::filesystem;

const fs::path CASES = VELTO_E2E_CASES;

std::vector<std::string> case_names() {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto &entry : fs::directory_iterator(CASES, ec))
        if (entry.is_directory())
            names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> words(const std::string &text) {
    std::istringstream in(text);
    std::vector<std::string> result;
    for (std::string word; in >> word;)
        result.push_back(word);
    return result;
}

std::vector<std::string> lines(const std::string &text) {
    std::istringstream in(text);
    std::vector<std::string> result;
    for (std::string line; std::getline(in, line);)
        result.push_back(line);
    return result;
}

class Scenario : public E2eTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(Scenario, Runs) {
    const fs::path dir = CASES / GetParam();
    const bool has_in = fs::exists(dir / "in");
    const bool has_expect = fs::exists(dir / "expect");
    const bool has_screen = fs::exists(dir / "screen");
    ASSERT_TRUE(has_expect || has_screen) << "the case checks nothing";
    std::string keys, error;
    ASSERT_TRUE(parse_notation(read_file(dir / "keys"), keys, &error)) << error;

    SessionOptions options;
    options.args = fs::exists(dir / "args") ? words(read_file(dir / "args"))
                   : has_in                 ? std::vector<std::string>{"in"}
                                            : std::vector<std::string>{};
    if (has_in) {
        const std::string text = read_file(dir / "in");
        options.prepare = [text](const std::string &, const std::string &work) {
            write_file(work + "/in", text);
        };
    }
    PtySession &s = start(std::move(options));
    s.send(keys);
    if (has_expect) {
        EXPECT_EQ(read_file(s.workdir() + "/in"), read_file(dir / "expect"));
    }
    if (has_screen) {
        const std::vector<std::string> rows = lines(read_file(dir / "screen"));
        for (std::size_t r = 0; r < rows.size(); ++r)
            EXPECT_EQ(s.row(static_cast<int>(r)), rows[r]) << "row " << r;
    }
}

std::string test_name(const ::testing::TestParamInfo<std::string> &info) {
    std::string name = info.param;
    std::replace_if(
        name.begin(), name.end(),
        [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
    return name;
}

INSTANTIATE_TEST_SUITE_P(Cases, Scenario, ::testing::ValuesIn(case_names()), test_name);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(Scenario);

} // namespace
} // namespace velto_e2e

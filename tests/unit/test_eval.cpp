// Conversions between values and numbers or truth values.
#include <climits>
#include <string>

#include <gtest/gtest.h>

#include "core.h"
#include "eval.h"

namespace {

struct NumberCase {
    const char *text;
    int value;
};

TEST(EvalConversions, AtoiAcceptsBlanksOneSignAndDigitsOnly) {
    const NumberCase cases[] = {
        {"0", 0},
        {"42", 42},
        {"+5", 5},
        {"-5", -5},
        {" \t5", 5},
        {"  -17", -17},
        {"-+5", -5},
        {"12 ", 0},
        {"1a", 0},
        {"--5", 0},
        {"+-5", 0},
        {"++5", 0},
        {"", 0},
        {"-", 0},
        {"+", 0},
        {"5 1", 0},
        {"\n5", 0},
        {"007", 7},
        {"2147483647", INT_MAX},
        {"-2147483648", INT_MIN},
        {"2147483648", INT_MIN}, // 32-bit wrap
        {"4294967301", 5},
    };
    for (const NumberCase &c : cases) {
        SCOPED_TRACE(std::string("text \"") + c.text + "\"");
        EXPECT_EQ(velto::atoi(c.text), c.value);
    }
}

TEST(EvalConversions, ItoaWritesDecimalWithASignForNegatives) {
    const NumberCase cases[] = {
        {"0", 0},
        {"7", 7},
        {"-7", -7},
        {"100", 100},
        {"2147483647", INT_MAX},
        {"-2147483648", INT_MIN},
    };
    for (const NumberCase &c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_STREQ(velto::itoa(c.value), c.text);
        EXPECT_EQ(velto::atoi(velto::itoa(c.value)), c.value) << "round trip";
    }
}

TEST(EvalConversions, StolTakesTAndFFirstThenTheNumber) {
    const NumberCase cases[] = {
        {"TRUE", velto::TRUE},   {"T", velto::TRUE},   {"Txyz", velto::TRUE}, {"T0", velto::TRUE},
        {"FALSE", velto::FALSE}, {"F1", velto::FALSE}, {"yes", velto::FALSE}, {"5", velto::TRUE},
        {"-1", velto::TRUE},     {"0", velto::FALSE},  {"", velto::FALSE},    {"5x", velto::FALSE},
    };
    for (const NumberCase &c : cases) {
        SCOPED_TRACE(std::string("text \"") + c.text + "\"");
        EXPECT_EQ(velto::stol(c.text), c.value);
    }
}

TEST(EvalConversions, LtosNamesEveryNonZeroFlagTrue) {
    EXPECT_STREQ(velto::ltos(0), "FALSE");
    EXPECT_STREQ(velto::ltos(1), "TRUE");
    EXPECT_STREQ(velto::ltos(-3), "TRUE");
    EXPECT_STREQ(velto::ltos(velto::ABORT), "TRUE");
}

} // namespace

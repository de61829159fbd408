// Every status code's name and meaning come from the library.
#include <gtest/gtest.h>

#include <OskeltDec/OskeltDec.h>

#include <set>
#include <string>

namespace {

// The expected name is the constant's own spelling: STATUS_CASE(STATUS_OK) gives { STATUS_OK,
// "STATUS_OK" }, so value and name can't drift apart in the table below.
#define STATUS_CASE(code)                                                                          \
    { code, #code }

struct Named {
    int32_t status;
    const char* name;
};

TEST(StatusNames, EveryCodeHasItsOwnNameAndText) {
    const Named codes[] = {STATUS_CASE(STATUS_OK),
                           STATUS_CASE(STATUS_INVALID_REQUEST),
                           STATUS_CASE(STATUS_BAD_FORMAT),
                           STATUS_CASE(STATUS_UNSUPPORTED),
                           STATUS_CASE(STATUS_DECODE_FAILED),
                           STATUS_CASE(STATUS_TRUNCATED),
                           STATUS_CASE(STATUS_CODEC_FAILED),
                           STATUS_CASE(STATUS_OUT_OF_MEMORY)};
    std::set<std::string> texts;
    for (const Named& code : codes) {
        SCOPED_TRACE(code.name);
        ASSERT_NE(oskeltStatusName(code.status), nullptr);
        EXPECT_STREQ(oskeltStatusName(code.status), code.name);
        // Fatal on null, because the std::string built from the text on the next line must not be
        // given a null pointer.
        ASSERT_NE(oskeltStatusText(code.status), nullptr);
        EXPECT_GT(std::string(oskeltStatusText(code.status)).size(), 5u);
        texts.insert(oskeltStatusText(code.status));
    }
    // The set folds equal texts together: eight codes must leave eight entries, and two codes
    // sharing one text would leave seven.
    EXPECT_EQ(texts.size(), sizeof codes / sizeof codes[0]);
}

TEST(StatusNames, CodesTheLibraryNeverReturnsHaveNone) {
    // Negative and extreme values are included: both lookups must answer null for them, not a
    // placeholder text.
    for (int32_t status : {1, 6, 10, -1, 255, INT32_MIN}) {
        EXPECT_EQ(oskeltStatusName(status), nullptr) << status;
        EXPECT_EQ(oskeltStatusText(status), nullptr) << status;
    }
}

} // namespace

// The exported calls of one family under one name (support/book_api.h) and
// the two widths as GoogleTest types, so that a behaviour test is written once
// and run for both widths (TYPED_TEST over Narrow and Wide).
#ifndef PHONEBK_TESTS_SUPPORT_API_H
#define PHONEBK_TESTS_SUPPORT_API_H

#include <gtest/gtest.h>

#include <string>

#include "support/book_api.h"

namespace pb::test {

// The two widths, for TYPED_TEST_SUITE.
using Widths = ::testing::Types<Narrow, Wide>;

struct WidthNames {
    template <class L>
    static std::string GetName(int) {
        return Api<L>::kName;
    }
};

}  // namespace pb::test

#endif

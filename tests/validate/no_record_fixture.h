// Checks that log what they find but never record an error.
#pragma once

#include <cstddef>

#include <gtest/gtest.h>

#include "cert_util.h"
#include "log_capture.h"

namespace test {

class NoRecordTest : public ::testing::Test {
protected:
    void SetUp() override { cert_util_clear_error(); }
    void TearDown() override {
        EXPECT_EQ(cert_util_error_code(), 0u);
        cert_util_clear_error();
    }

    std::size_t criticals() const { return log.count(G_LOG_LEVEL_CRITICAL); }

    LogCapture log;
};

}  // namespace test

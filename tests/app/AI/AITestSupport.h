#pragma once

// Shared pieces of the AI connection tests: an isolated keychain and key
// folder per test.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include <QCoreApplication>

#include "app/AI/AIKeychain.h"
#include "platform/Files.h"
#include "platform/Keychain.h"
#include "platform/Paths.h"
#include "support/EventLoop.h"

namespace ZurevEdaveTest {

// A fresh in-memory keychain and no key file.
class IsolatedKeysTest : public ::testing::Test {
protected:
    void SetUp() override {
        ZurevEdavePlatform::Keychain::setShared(keychain);
        std::error_code ignored;
        std::filesystem::remove_all(keysFolder(), ignored);
        ZurevEdaveMac::AISecureKeyStore::takeSetAsideNotice();
    }
    void TearDown() override {
        ZurevEdavePlatform::Files::FaultInjection::setFailurePoint(nullptr);
        ZurevEdavePlatform::Keychain::setShared(nullptr);
    }

    static std::filesystem::path keysFolder() { return ZurevEdavePlatform::Paths::storeFolder() / "Keys"; }
    static std::filesystem::path keyFile() { return keysFolder() / "api-keys.bin"; }

    std::shared_ptr<ZurevEdavePlatform::InMemoryKeychain> keychain =
        std::make_shared<ZurevEdavePlatform::InMemoryKeychain>();
};

}  // namespace ZurevEdaveTest

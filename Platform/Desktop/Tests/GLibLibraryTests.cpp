// GIO and libsecret opened on first use: what the process finds, and what it
// does when a library is not there or is not the one it names.

#include "Platform/Desktop/GLibLibrary.hpp"

#include <gtest/gtest.h>

#include <initializer_list>

namespace {

void expectAll(std::initializer_list<const void*> functions)
{
    for (const void* function : functions)
        EXPECT_NE(function, nullptr);
}

} // namespace

TEST(GLibLibrary, theProcessFindsEveryFunction)
{
    const auto* bus = Platform::GLib::bus();
    ASSERT_NE(bus, nullptr);
    EXPECT_EQ(bus, Platform::GLib::bus());
    expectAll({ reinterpret_cast<const void*>(bus->addressForBus), reinterpret_cast<const void*>(bus->connectionForAddress),
        reinterpret_cast<const void*>(bus->connectionClose), reinterpret_cast<const void*>(bus->call),
        reinterpret_cast<const void*>(bus->objectUnref), reinterpret_cast<const void*>(bus->stringCopy),
        reinterpret_cast<const void*>(bus->free), reinterpret_cast<const void*>(bus->clearError),
        reinterpret_cast<const void*>(bus->variantNew), reinterpret_cast<const void*>(bus->variantGet),
        reinterpret_cast<const void*>(bus->variantUnref), reinterpret_cast<const void*>(bus->builderInit),
        reinterpret_cast<const void*>(bus->iterLoop), reinterpret_cast<const void*>(bus->iterFree) });
    const auto* secrets = Platform::GLib::secrets();
    ASSERT_NE(secrets, nullptr);
    expectAll({ reinterpret_cast<const void*>(secrets->schemaNew), reinterpret_cast<const void*>(secrets->schemaUnref),
        reinterpret_cast<const void*>(secrets->disconnect), reinterpret_cast<const void*>(secrets->store),
        reinterpret_cast<const void*>(secrets->lookUp), reinterpret_cast<const void*>(secrets->clear),
        reinterpret_cast<const void*>(secrets->passwordFree) });
    // What it hands out works: a text copied and freed by GLib itself.
    auto* copy = bus->stringCopy("Schlüssel");
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy, "Schlüssel");
    bus->free(copy);
}

TEST(GLibLibrary, aMissingLibraryGivesNone)
{
    EXPECT_EQ(Platform::GLib::openBus("libgio-2.0.so.0-not-installed"), nullptr);
    EXPECT_EQ(Platform::GLib::openSecrets("libsecret-1.so.0-not-installed"), nullptr);
}

TEST(GLibLibrary, aLibraryWithoutTheFunctionsGivesNone)
{
    // Loaded, but neither GIO nor libsecret: nothing half-made is returned.
    EXPECT_EQ(Platform::GLib::openBus("libz.so.1"), nullptr);
    EXPECT_EQ(Platform::GLib::openSecrets("libz.so.1"), nullptr);
}

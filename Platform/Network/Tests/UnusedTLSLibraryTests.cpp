#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string_view>

namespace {

// GnuTLS looks its hook up as any other symbol, through the process's global
// search order: this is what it finds, and what it is told. Ours lives in our
// network library or, when our libraries are linked into the program, in the
// program itself; either way it must come before GnuTLS's own. Not named
// here, so that this program takes it in as any other program of ours must.
TEST(UnusedTLSLibrary, theLoaderFindsOurAnswerToSkipGnuTLSImplicitStart)
{
    // Loaded with us as a dependency of curl's; without it there is nothing to skip.
    void* gnutls = ::dlopen("libgnutls.so.30", RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(gnutls, nullptr) << "curl no longer brings GnuTLS in: the hook can go";
    ::dlclose(gnutls);

    void* hook = ::dlsym(RTLD_DEFAULT, "_gnutls_global_init_skip");
    ASSERT_NE(hook, nullptr);
    Dl_info info {};
    ASSERT_NE(::dladdr(hook, &info), 0);
    ASSERT_NE(info.dli_fname, nullptr);
    EXPECT_EQ(std::string_view(info.dli_fname).find("libgnutls"), std::string_view::npos) << info.dli_fname;
    EXPECT_EQ(reinterpret_cast<int (*)()>(hook)(), 1);
}

} // namespace

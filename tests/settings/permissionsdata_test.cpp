// The stored password form.

#include "settings/data/permissionsdata.h"

#include <gtest/gtest.h>

namespace {

TEST(PasswordDigest, IsHexMd5OfUtf8)
{
    EXPECT_EQ(kv::PasswordDigest(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(kv::PasswordDigest("abc"), "900150983cd24fb0d6963f7d28e17f72");
    // Cyrillic goes as UTF-8 bytes, not as a single-byte code page.
    EXPECT_EQ(kv::PasswordDigest(QString::fromUtf8("пароль")), "e242f36f4f95f12966da8fa2efd59992");
}

} // namespace

// The COM wide strings of the plain exports and the process-wide class
// registry through which the host offers the in-process server.

#include "platform/com/BStr.h"
#include "platform/com/ClassFactory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

using namespace Qt::StringLiterals;

namespace {

// Reads the four bytes just before the first character. They are copied with memcpy because
// reading them through a cast pointer would break the aliasing rules.
std::uint32_t prefixOf(const char16_t *text)
{
    std::uint32_t bytes = 0;
    std::memcpy(&bytes, reinterpret_cast<const unsigned char *>(text) - sizeof bytes, sizeof bytes);
    return bytes;
}

TEST(BStr, CarriesItsByteLengthInFrontAndANulBehind)
{
    struct Row
    {
        const char *name;
        QString text;
    };
    const Row rows[] = {
        {"ascii", u"VIrAraduBD.VIrAradu"_s},
        {"empty", QString()},
        {"accents", u"Envío de Correos Contratos"_s},
        {"surrogate_pair", u"a\U0001F600b"_s},
    };
    // Lengths count UTF-16 units, not visible characters: the surrogate pair row has 4 units and
    // so 8 bytes. The empty row must still give a real block with length 0, not a null pointer.
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        com::BSTR text = com::toBStr(row.text);
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(com::SysStringLen(text), std::uint32_t(row.text.size()));
        EXPECT_EQ(com::SysStringByteLen(text), std::uint32_t(row.text.size() * 2));
        EXPECT_EQ(prefixOf(text), std::uint32_t(row.text.size() * 2));
        EXPECT_EQ(text[row.text.size()], u'\0');
        EXPECT_EQ(com::toQString(text), row.text);
        com::SysFreeString(text);
    }
}

TEST(BStr, LengthCountsNotTheNul)
{
    // The array has no terminator after the b, so only the explicit length makes it readable to
    // the end. SysAllocString stops at the NUL in the middle and gives length 1.
    const char16_t withNul[] = {u'a', u'\0', u'b'};
    com::BSTR text = com::SysAllocStringLen(withNul, 3);
    EXPECT_EQ(com::SysStringLen(text), 3u);
    EXPECT_EQ(com::toQString(text), QString(u"a\0b"_s));
    com::SysFreeString(text);

    com::BSTR upToNul = com::SysAllocString(withNul);
    EXPECT_EQ(com::SysStringLen(upToNul), 1u);
    com::SysFreeString(upToNul);
}

TEST(BStr, NullIsTheEmptyText)
{
    EXPECT_EQ(com::SysAllocString(nullptr), nullptr);
    EXPECT_EQ(com::SysStringLen(nullptr), 0u);
    EXPECT_EQ(com::SysStringByteLen(nullptr), 0u);
    EXPECT_TRUE(com::toQString(nullptr).isEmpty());
    com::SysFreeString(nullptr);

    // A null source with a length is a request for a zeroed buffer, unlike the null text above,
    // which gives no block.
    com::BSTR zeros = com::SysAllocStringLen(nullptr, 2);
    ASSERT_NE(zeros, nullptr);
    EXPECT_EQ(zeros[0], u'\0');
    EXPECT_EQ(zeros[1], u'\0');
    EXPECT_EQ(com::SysStringLen(zeros), 2u);
    com::SysFreeString(zeros);
}

TEST(BStr, TooLongForTheByteCountIsRefused)
{
    // 0x80000000 characters need 0x100000000 bytes, one more than a 32-bit prefix can hold. The
    // count would wrap to 0, so the request has to fail before anything is allocated.
    EXPECT_EQ(com::SysAllocStringLen(nullptr, 0x80000000u), nullptr);
}

// Only an AddressSanitizer build can fail this: a plain build frees a block
// of the wrong allocator without a word. scripts/test.sh runs it there.
TEST(BStr, BlockIsTheCRuntimes)
{
    // What a host without our functions does to free it.
    com::BSTR text = com::toBStr(u"token"_s);
    // The allocated block starts at the length prefix, four bytes before the text pointer, and
    // free() accepts only the start of a block.
    std::free(reinterpret_cast<unsigned char *>(text) - sizeof(std::uint32_t));
}

// Stands in as a class object that the test recognises by address; its CreateInstance is not
// called.
class NoServer : public com::IClassFactory
{
public:
    std::unique_ptr<com::IAppServer> CreateInstance() override { return nullptr; }
};

TEST(ClassObject, IsFoundByItsNameInAnyCaseUntilRevoked)
{
    NoServer first;
    NoServer second;
    EXPECT_EQ(com::CoGetClassObject(u"VIrAraduBD.Prueba"_s), nullptr);

    com::CoRegisterClassObject(u"VIrAraduBD.Prueba"_s, &first);
    EXPECT_EQ(com::CoGetClassObject(u"viraradubd.prueba"_s), &first);
    EXPECT_EQ(com::CoGetClassObject(u"VIrAraduBD.Otra"_s), nullptr);

    // Registering the same name in another case replaces the entry. The revoke below is needed as
    // well: the registry outlives the test, while both factories are locals of it.
    com::CoRegisterClassObject(u"VIRARADUBD.PRUEBA"_s, &second);
    EXPECT_EQ(com::CoGetClassObject(u"VIrAraduBD.Prueba"_s), &second);

    com::CoRevokeClassObject(u"VIrAraduBD.Prueba"_s);
    EXPECT_EQ(com::CoGetClassObject(u"VIrAraduBD.Prueba"_s), nullptr);
}

} // namespace

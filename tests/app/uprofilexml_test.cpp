// Profile lists: their XML form, the key operations, files in older encodings, and texts that
// cannot be read (which must never end up saved as an empty list over the file).

#include "plugins/api/uprofilexml.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

using kv::TProfileXML;

namespace {

// Returns the full path so that a call can stand directly inside LoadFromFile. The file is closed
// on return, which writes its bytes out before anyone reads them. EXPECT is used because ASSERT
// cannot be used in a function that returns a value.
QString WriteFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
}

// Opened without text mode, so line ends and encoding come back byte for byte. If opening fails,
// the test is marked failed and an empty array is returned.
QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

TEST(ProfileXML, NewListSavesAsEmptyRoot)
{
    TProfileXML list;
    EXPECT_EQ(list.Count(), 0);
    // -1 stands for no current profile; adding or loading profiles does not select one, so callers
    // set the index themselves.
    EXPECT_EQ(list.CurrentIndex, -1);
    const QString text = list.SaveToText();
    EXPECT_TRUE(text.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>")) << text.toStdString();
    EXPECT_TRUE(text.contains("<ProfilesList/>")) << text.toStdString();
    TProfileXML back;
    back.LoadFromText(text);
    EXPECT_EQ(back.Count(), 0);
    // Nothing stored yet is an empty list too, not an error.
    back.LoadFromText(QString());
    EXPECT_FALSE(back.LoadFailed());
}

TEST(ProfileXML, ProfilesKeysAndAttributesRoundTrip)
{
    TProfileXML list;
    // The returned number starts at 1, whereas CurrentIndex starts at 0: the first profile returns
    // 1 and is selected with 0.
    EXPECT_EQ(list.AddProfile("Прайс поставщика", 0), 1);
    EXPECT_EQ(list.AddProfile("Второй", 3), 2);
    list.CurrentIndex = 0;
    list.SetValue("price-filename", "C:\\prices\\list.xls");
    list.SetValue("start-row", "2");
    list.SetValue("start-row", "3"); // one child per key: replaced, not added
    // Markup characters, both kinds of quotes and a line break must be escaped on saving, or the
    // text would not come back the same.
    list.SetValue("special", "<a & \"b\" 'c'>\nвторая строка");
    // With true as the last argument the value becomes an attribute of the profile's own element
    // instead of a child element. The two are separate places, so a key stored in one is not found
    // in the other.
    list.SetValue("sheet", "Лист1", true);
    // Character 1 is not allowed in XML 1.0 even in escaped form, so it is dropped and "до" and
    // "после" join up.
    list.SetValue("note", QString("до") + QChar(1) + "после", true);
    list.CurrentIndex = 1;
    // A bare line break inside an attribute is read back as a space under XML's rules, so it has
    // to be written as a character reference to survive.
    list.SetValue("title", "Второй\nпрофиль", true);

    const QString text = list.SaveToText();
    EXPECT_EQ(text.count("<start-row>"), 1) << text.toStdString();
    EXPECT_TRUE(text.contains("<price-filename>C:\\prices\\list.xls</price-filename>")) << text.toStdString();
    EXPECT_TRUE(text.contains("<ProfItem title=\"Прайс поставщика\" mode=\"0\"")) << text.toStdString();

    TProfileXML back;
    back.LoadFromText(text);
    ASSERT_EQ(back.Count(), 2);
    EXPECT_EQ(back.CurrentIndex, -1);
    back.CurrentIndex = 0;
    EXPECT_EQ(back.GetValue("title", "", true), "Прайс поставщика");
    EXPECT_EQ(back.GetValue("price-filename", ""), "C:\\prices\\list.xls");
    EXPECT_EQ(back.GetValue("start-row", ""), "3");
    EXPECT_EQ(back.GetValue("special", ""), "<a & \"b\" 'c'>\nвторая строка");
    EXPECT_EQ(back.GetValue("sheet", "", true), "Лист1");
    EXPECT_EQ(back.GetValue("sheet", "нет"), "нет") << "an attribute is no child element";
    EXPECT_EQ(back.GetValue("note", "", true), "допосле");
    EXPECT_EQ(back.GetMode(), 0);
    back.CurrentIndex = 1;
    EXPECT_EQ(back.GetValue("title", "", true), "Второй\nпрофиль");
    EXPECT_EQ(back.GetMode(), 3);
}

TEST(ProfileXML, IndentedFilesAndEdgeCases)
{
    const QString text = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
        "<!-- written by hand -->\r\n"
        "<ProfilesList>\r\n"
        "  <ProfItem title=\"a\" mode=\"abc\">\r\n"
        "    <price-filename>\r\n      list.xls\r\n    </price-filename>\r\n"
        "    <empty></empty>\r\n"
        "    <nested><x>1</x></nested>\r\n"
        "    <start-row>2</start-row>\r\n"
        "  </ProfItem>\r\n"
        "  <ProfItem title=\"b\" mode=\" 7 \"/>\r\n"
        "  <ProfItem title=\"c\" mode=\"1\"><![CDATA[<raw>]]></ProfItem>\r\n"
        "</ProfilesList>\r\n");
    TProfileXML list;
    list.LoadFromText(text);
    // The indentation between elements and the comment before the root do not count as profiles,
    // and the CDATA inside the third one does not disturb the reading.
    EXPECT_EQ(list.Count(), 3);
    list.CurrentIndex = 0;
    EXPECT_EQ(list.GetMode(), 0) << "mode abc is no number";
    // Trimmed because the value sits on its own indented line in the file; the check leaves open
    // whether that white space is kept.
    EXPECT_EQ(list.GetValue("price-filename", "").trimmed(), "list.xls");
    // An element without text gives the default, just as a missing one does; the nested one below
    // has child elements but no text of its own and is treated likewise.
    EXPECT_EQ(list.GetValue("empty", "x"), "x");
    EXPECT_EQ(list.GetValue("nested", "x"), "x");
    EXPECT_EQ(list.GetValue("start-row", ""), "2");
    // Storing an empty text makes the key read as unset: the old "2" is gone and the default comes
    // back.
    list.SetValue("start-row", "");
    EXPECT_EQ(list.GetValue("start-row", "x"), "x");
    list.CurrentIndex = 1;
    // Spaces around the number are tolerated, whereas a mode that is no number at all falls back
    // to 0.
    EXPECT_EQ(list.GetMode(), 7);

    // Deleting leaves the current index alone; the next profile moves up.
    list.DeleteProfile(0);
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(list.CurrentIndex, 1);
    EXPECT_EQ(list.GetValue("title", "", true), "c");
    // An index past the end is ignored without an error, leaving both profiles in place.
    list.DeleteProfile(5);
    EXPECT_EQ(list.Count(), 2);

    // Without a current profile: defaults, and setting does nothing.
    for (int index : {-1, 2, 100}) {
        // Two profiles are left, so 2 is the first index past the end; -1 and 100 cover the other
        // sides.
        list.CurrentIndex = index;
        EXPECT_EQ(list.GetValue("title", "def", true), "def");
        EXPECT_EQ(list.GetMode(), 0);
        list.SetValue("k", "v");
    }
    TProfileXML back;
    back.LoadFromText(list.SaveToText());
    EXPECT_EQ(back.Count(), 2);
    // The value set under each invalid index must not have landed in some profile, so the key may
    // not appear anywhere in the saved text.
    EXPECT_FALSE(back.SaveToText().contains("<k>"));
}

TEST(ProfileXML, KeysMustBeXmlNames)
{
    TProfileXML list;
    list.AddProfile("p", 0);
    list.CurrentIndex = 0;
    // Keys become element or attribute names, so an empty key, a leading digit or hyphen, a space
    // or a "<" would make the file unreadable. Both forms of SetValue refuse them with an
    // exception.
    for (const QString& bad : {QString(), QStringLiteral("1abc"), QStringLiteral("a b"),
                               QStringLiteral("a<b"), QStringLiteral("-x")}) {
        EXPECT_THROW(list.SetValue(bad, "v"), kv::EDOMError) << bad.toStdString();
        EXPECT_THROW(list.SetValue(bad, "v", true), kv::EDOMError) << bad.toStdString();
    }
    // Letters beyond ASCII are valid in XML names, and digits, dots and hyphens are too once they
    // are not the first character.
    list.SetValue("цена_1.b-c", "ok");
    EXPECT_EQ(list.GetValue("цена_1.b-c", ""), "ok");
}

TEST(ProfileXML, OlderEncodingsAreRead)
{
    QTemporaryDir dir;
    const QByteArray utf8Body = "<ProfilesList><ProfItem title=\"Импорт\" mode=\"1\">"
                                "<path>Прайс</path></ProfItem></ProfilesList>";
    // "Импорт" and "Прайс" in windows-1251.
    const QByteArray cp1251Body = "<ProfilesList><ProfItem title=\"\xC8\xEC\xEF\xEE\xF0\xF2\" mode=\"1\">"
                                  "<path>\xCF\xF0\xE0\xE9\xF1</path></ProfItem></ProfilesList>";
    // The first two files carry the same declaration but different bytes, and both must give the
    // same text. The bytes can decide: \xC8\xEC is not valid UTF-8, because \xC8 must be followed
    // by a byte from \x80 to \xBF. The others cover single quotes with a capitalised name, and a
    // byte order mark.
    const struct {
        const char* name;
        QByteArray bytes;
    } files[] = {
        {"declared-1251-but-utf8.xml",
         "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n" + utf8Body},
        {"really-1251.xml", "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n" + cp1251Body},
        {"single-quotes-1251.xml", "<?xml version='1.0' encoding='WINDOWS-1251'?>" + cp1251Body},
        {"utf8-with-bom.xml", "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>" + utf8Body},
    };
    for (const auto& f : files) {
        TProfileXML list;
        ASSERT_TRUE(list.LoadFromFile(WriteFile(dir, f.name, f.bytes))) << f.name;
        ASSERT_EQ(list.Count(), 1) << f.name;
        list.CurrentIndex = 0;
        EXPECT_EQ(list.GetValue("title", "", true), "Импорт") << f.name;
        EXPECT_EQ(list.GetValue("path", ""), "Прайс") << f.name;
        // Saved back, it is UTF-8 and says so.
        const QString saved = dir.filePath(QStringLiteral("saved-") + f.name);
        list.SaveToFile(saved);
        const QByteArray bytes = ReadFile(saved);
        EXPECT_TRUE(bytes.contains("encoding=\"UTF-8\"") && bytes.contains("Импорт")) << f.name;
    }

    // Bytes that are not UTF-8 under a declaration that does not say otherwise: an error.
    TProfileXML list;
    // Without a declaration XML is taken as UTF-8, which these bytes are not. Throwing matters
    // because replacement characters would otherwise be saved over the original names.
    EXPECT_THROW(list.LoadFromFile(WriteFile(dir, "undeclared-1251.xml", cp1251Body)),
                 kv::EProfileXMLError);
}

TEST(ProfileXML, UnreadableTextIsNeverSavedOverTheFile)
{
    QTemporaryDir dir;
    // The key element is closed by the wrong tag and the root is not closed at all, so a parser
    // fails after it has already seen a profile.
    const QByteArray damaged = "<?xml version=\"1.0\"?>\n<ProfilesList><ProfItem title=\"a\" mode=\"0\">"
                               "<key>value</ProfItem>";
    const QString path = WriteFile(dir, "import.xml", damaged);

    TProfileXML list;
    // Gives the list some content first, to show that a failed load empties it and resets the
    // index instead of leaving the old profiles to be mistaken for the file's.
    list.AddProfile("old", 0);
    list.CurrentIndex = 0;
    EXPECT_THROW(list.LoadFromFile(path), kv::EProfileXMLError);
    EXPECT_TRUE(list.LoadFailed());
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.CurrentIndex, -1);
    EXPECT_THROW(list.SaveToFile(path), kv::EProfileXMLError);
    EXPECT_THROW(list.SaveToText(), kv::EProfileXMLError);
    // The refusal must come before the file is opened for writing, since opening it would already
    // have cut it to nothing.
    EXPECT_EQ(ReadFile(path), damaged);

    // A list the user builds anew afterwards may be saved.
    list.AddProfile("new", 0);
    list.SaveToFile(path);
    TProfileXML back;
    ASSERT_TRUE(back.LoadFromFile(path));
    EXPECT_EQ(back.Count(), 1);

    // Well-formed, but no profile list.
    for (const char* other : {"<Other><ProfItem/></Other>", "not xml at all", "<ProfilesList>"}) {
        // A fresh list for each text, so that LoadFailed cannot be left over from the one before.
        TProfileXML list2;
        EXPECT_THROW(list2.LoadFromText(other), kv::EProfileXMLError) << other;
        EXPECT_TRUE(list2.LoadFailed()) << other;
    }

    // A missing file changes nothing.
    TProfileXML kept;
    kept.AddProfile("stays", 0);
    // A file that cannot be opened is reported by the return value, without an exception, and the
    // profiles already in the list stay. A directory in place of a file is handled the same way.
    EXPECT_FALSE(kept.LoadFromFile(dir.filePath("missing.xml")));
    EXPECT_EQ(kept.Count(), 1);
    EXPECT_FALSE(kept.LoadFromFile(dir.path()));
}

} // namespace

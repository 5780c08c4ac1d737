// Command mode's price-list import: the profile chosen by position, its file, and the error
// lines when something it needs is missing.

#include "importexport/importcommand.h"
#include "importexport/importjob.h"
#include "plugins/api/uprofilexml.h"
#include "app/sheet/uspreadsheet.h"
#include "app/uattrsetup.h"
#include "tests/support/importprofiles.h"
#include "tests/support/upgradeddb.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <iconv.h>
#include <shapefil.h>

namespace {

// Drives RunImportProfile in process and judges it by its return value, its log lines and the rows
// left in tproducts. A test writes a source sheet or table and an import.xml into the temporary
// folder, runs one profile picked by a string, then queries the database by its path. The
// attribute setup list outlives a single test, so it is freed on both sides of each one. The log
// holds the lines of the latest run alone.
class ImportCommand : public ::testing::Test {
protected:
    void SetUp() override
    {
        kv::FreeAttrSetupList();
        connection = kvtest::ConnectTo(db.path());
        profilesFile = dir.filePath("import.xml");
    }
    void TearDown() override { kv::FreeAttrSetupList(); }

    // Profile 1 names a file that does not exist, profile 2 a price list of two products.
    void WriteProfiles()
    {
        const QString price = dir.filePath("price.ods");
        auto writer = TSpreadSheetRW::CreateWriter();
        const QStringList rows[] = {{"P-1", "Первый", "Раздел"}, {"P-2", "Второй", "Раздел"}};
        for (int r = 0; r < 2; ++r)
            for (int c = 0; c < 3; ++c)
                writer->SetCellText(r, c, rows[r][c]);
        writer->SaveToFile(price);
        kv::TProfileXML profiles;
        // The order of this list fixes the positions: the missing file becomes profile 1 and the
        // price list profile 2. Both get the same title, so their position is what tells them
        // apart.
        for (const QString& file : {dir.filePath("missing.xlsx"), price}) {
            kvtest::AddCodeNameCategoryProfile(profiles, QStringLiteral("профиль"), file);
        }
        profiles.SaveToFile(profilesFile);
    }
    bool Run(const QString& profile)
    {
        // A test may run several profiles; without clearing, the line counts would include earlier
        // runs.
        log.clear();
        return kv::import::RunImportProfile(connection.get(), profilesFile, profile,
                                            [this](const QString& line) { log << line; });
    }

    // Declared before the connection, so the connection is destroyed first, while the database it
    // is attached to still exists.
    kvtest::UpgradedDatabase db;
    std::unique_ptr<kv::TNativeConnectionFirebird> connection;
    QTemporaryDir dir;
    QString profilesFile;
    QStringList log;
};

TEST_F(ImportCommand, SecondProfileByPositionRunsToItsEnd)
{
    WriteProfiles();
    ASSERT_TRUE(Run("2")) << log.join('\n').toStdString();
    EXPECT_TRUE(log.contains("Добавлено позиций: 2")) << log.join('\n').toStdString();
    EXPECT_TRUE(log.last().endsWith(" - Импорт завершен."));
    const auto rows = kvtest::SqlRows(db.path(), "select fnumber, fname from tproducts order by fnumber");
    // Stops the test before rows[1] could be read out of range; the sort by fnumber makes that row
    // P-2.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1], (QStringList{"P-2", "Второй"}));
}

TEST_F(ImportCommand, MissingPiecesAreErrorLines)
{
    // Two profiles are written, so "3" is one past the end, and "xlsx" is neither a position nor a
    // title, only the extension of the first profile's file.
    const struct {
        const char* name;
        bool profiles;
        const char* profile;
        const char* fragment;
    } cases[] = {
        {"no profile file", false, "1", "import.xml"},
        {"no such profile", true, "3", "профиль импорта «3» не найден"},
        {"no profile of that name", true, "xlsx", "профиль импорта «xlsx» не найден"},
        {"no source file", true, "1", "missing.xlsx"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes what the previous case wrote, so a case with profiles set to false really has no
        // import.xml.
        QFile::remove(profilesFile);
        if (c.profiles)
            WriteProfiles();
        EXPECT_FALSE(Run(c.profile));
        // A failure must give exactly one line; the assertion also guards log[0] below.
        ASSERT_EQ(log.size(), 1);
        EXPECT_TRUE(log[0].startsWith("Ошибка: ") && log[0].contains(QString::fromUtf8(c.fragment)))
            << log[0].toStdString();
    }
    EXPECT_EQ(kvtest::SqlRows(db.path(), "select count(*) from tproducts")[0][0], "0");
}

// A list whose first row holds its column captions, run in the automatic mode from row 1: the
// captions row is skipped with a log line, the products go to the list's real category, and the
// run succeeds.
TEST_F(ImportCommand, ColumnCaptionsRowIsSkippedWithALogLine)
{
    const QString price = dir.filePath("captions.ods");
    auto writer = TSpreadSheetRW::CreateWriter();
    // The second row has a name but no code or price: it is the category that M-1 below it must
    // land in.
    const QStringList rows[] = {{"Код", "Наименование", "Цена"}, {"", "Инструменты", ""}, {"M-1", "Молоток", "250"}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            writer->SetCellText(r, c, rows[r][c]);
    writer->SaveToFile(price);
    kv::TProfileXML profiles;
    // AddProfile returns one more than the new profile's index. CurrentIndex has to be set before
    // the SetValue calls, which write to the current profile.
    profiles.CurrentIndex = profiles.AddProfile(QStringLiteral("прайс"), 0) - 1;
    profiles.SetValue("price-filename", price);
    // The values are sheet columns counted from 1. No category column is linked, so the category
    // can come only from the sheet's own rows.
    profiles.SetValue("col-field--1", "1");
    profiles.SetValue("col-field--3", "2");
    profiles.SetValue("col-field-4", "3");
    profiles.SaveToFile(profilesFile);
    ASSERT_TRUE(Run("1")) << log.join('\n').toStdString();
    EXPECT_EQ(log.filter(kv::import::CaptionsRowSkippedText(1, "Наименование")).size(), 1) << log.join('\n').toStdString();
    // Comparing the whole result also proves that neither the captions nor the category row became
    // a product.
    EXPECT_EQ(kvtest::SqlRows(db.path(), "select p.fnumber, d.fname from tproducts p join tdirectories d on "
                                         "d.fid = p.fiddirectories"),
              (std::vector<QStringList>{{"M-1", "Инструменты"}}));
}

// A database the engine holds read-only: the run is refused in Russian, the engine's words after
// it, and nothing is written.
TEST_F(ImportCommand, ReadOnlyDatabaseIsSaidInRussian)
{
    WriteProfiles();
    const QString path = dir.filePath("readonly.fdb");
    ASSERT_TRUE(QFile::copy(kvtest::SchemaTemplate(kvtest::Schema::Current), path));
    // Leaves the file itself writable by its owner, so the refusal comes from the database's
    // read-only state and not from file permissions.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    kvtest::SetDatabaseReadOnly(path);
    auto readOnly = kvtest::ConnectTo(path);
    kv::FreeAttrSetupList();
    log.clear();
    // Called directly because Run uses the fixture's writable connection; hence the log is cleared
    // by hand above.
    EXPECT_FALSE(kv::import::RunImportProfile(readOnly.get(), profilesFile, "2",
                                              [this](const QString& line) { log << line; }));
    kv::FreeAttrSetupList();
    EXPECT_EQ(log.filter("База данных открыта только для чтения").size(), 1) << log.join('\n').toStdString();
    for (const QString& line : log) {
        if (line.contains("read-only")) {
            EXPECT_TRUE(line.contains("База данных открыта только для чтения")) << line.toStdString();
        }
    }
    EXPECT_EQ(kvtest::SqlRows(path, "select count(*) from tproducts")[0][0], "0");
}

// A dBASE table that names no code page: the log says which one was taken, and a DOS table
// lands with its names readable.
TEST_F(ImportCommand, DbfWithoutCodePageIsReadAndTheLogSaysHow)
{
    const QString file = dir.filePath("dos.dbf");
    const QString name = QStringLiteral("Кабель ВВГ Ёлка 3х1,5");
    // CP866 takes one byte a character, so the 21 characters need 21 of these 42 bytes, though
    // their UTF-8 form has 35.
    QByteArray dos(name.size() * 2, '\0');
    {
        const QByteArray utf8 = name.toUtf8();
        iconv_t cd = iconv_open("CP866", "UTF-8");
        char* in = const_cast<char*>(utf8.constData());
        char* out = dos.data();
        size_t inLeft = size_t(utf8.size()), outLeft = size_t(dos.size());
        iconv(cd, &in, &inLeft, &out, &outLeft);
        iconv_close(cd);
        // iconv moves out past the last byte written, so the difference is the text's length;
        // truncating also ends the string there for the C call below.
        dos.truncate(qsizetype(out - dos.data()));
    }
    // The null code page leaves the table without a declared encoding, which is the case under
    // test.
    DBFHandle dbf = DBFCreateEx(QFile::encodeName(file).constData(), nullptr);
    ASSERT_TRUE(dbf);
    DBFAddField(dbf, "NUMBER", FTString, 20, 0);
    DBFAddField(dbf, "NAME", FTString, 60, 0);
    DBFAddField(dbf, "GRP", FTString, 20, 0);
    DBFWriteStringAttribute(dbf, 0, 0, "D-1");
    DBFWriteStringAttribute(dbf, 0, 1, dos.constData());
    DBFWriteStringAttribute(dbf, 0, 2, "Grp");
    // Closing writes the table out, so it must come before the import reads the file.
    DBFClose(dbf);
    kv::TProfileXML profiles;
    kvtest::AddCodeNameCategoryProfile(profiles, QStringLiteral("dbf"), file);
    // The table's only record, D-1, is still imported from row 2, since the field names count as
    // row 1.
    profiles.SetValue("start-row", "2");
    profiles.SaveToFile(profilesFile);
    ASSERT_TRUE(Run("1")) << log.join('\n').toStdString();
    EXPECT_EQ(log.filter("не указана; тексты прочитаны в кодировке DOS (cp866)").size(), 1) << log.join('\n').toStdString();
    EXPECT_EQ(kvtest::SqlRows(db.path(), "select fname from tproducts where fnumber = 'D-1'"),
              (std::vector<QStringList>{{name}}));
}

} // namespace

// A window whose database file is moved while the program has it open (renamed within its folder,
// as `mv` does): the file is the program's, not its name, so nothing more of the window reaches
// the file by its new name nor makes a new one under the old; the user is told why in words and
// keeps what they typed.

#include "tests/shared/otherprograms.h"

#include "controls/fbasechildform.h"
#include "controls/udialoghtml.h"
#include "controls/ueditbtnex.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <memory>

namespace kvtest {
namespace {

class MovedFileJourney : public SharedDataJourney {
protected:
    // The file is put back under its name once the program has ended, whatever the test reached,
    // so that the file the program had is the one validated.
    void TearDown() override
    {
        StopProgram();
        if (QFileInfo::exists(moved) && !QFileInfo::exists(folder.database())) {
            EXPECT_EQ(std::rename(QFile::encodeName(moved).constData(), QFile::encodeName(folder.database()).constData()), 0);
        }
        SharedDataJourney::TearDown();
    }

    // Every message box while the file is gone, answered as the user answers it: one that says
    // the file is gone «ОК» (a refused save says it, and so may a read the windows make once the
    // main window is active again), the editor's question on closing «Нет». Their words kept, in
    // order; the first refusal's picture taken.
    void AnswerBoxes()
    {
        boxes = std::make_unique<QTimer>();
        boxes->setInterval(20);
        QObject::connect(boxes.get(), &QTimer::timeout, [this] {
            auto* box = qobject_cast<kv::TfDialogHtml*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible() || met.contains(box))
                return;
            met << box;
            // Answered from a call of its own: a box that shows while this one is answered (its
            // answer waits for events) is met by the next look.
            QTimer::singleShot(0, box, [this, box] { Answer(box); });
        });
        boxes->start();
    }

    void Answer(kv::TfDialogHtml* box)
    {
        const QString text = DialogWords(box);
        const bool question = text == QStringLiteral("Сохранить изменения?");
        if (!question && !text.contains(QStringLiteral("переименован, перемещён, удалён или заменён другим")))
            return;   // another box: the journey's own answers take it
        const QPointer<QWidget> shown = box;
        TakesInput(shown);
        if (!shown || !shown->isVisible())
            return;
        said << text;
        if (said.size() == 1)
            Screenshot(QStringLiteral("shared-movedfile-refused"), box);
        if (shown)
            ClickUntilClosed(box, question ? box->bNo : box->bOK);
    }

    bool SaveEnabled() const
    {
        auto* ok = ActiveForm() ? ActiveForm()->findChild<QAction*>(QStringLiteral("aOK")) : nullptr;
        return ok && ok->isEnabled();
    }

    QString moved;
    std::unique_ptr<QTimer> boxes;
    QList<QPointer<kv::TfDialogHtml>> met;
    QStringList said;
};

// Product 101 «Дрель» at 1500, its editor opened from the catalog; a new name and price typed, the
// file moved to another name beside it, «Сохранить» pressed, twice: each time refused in words that
// name the file and say it was moved, the typed values stay in the editor, ready to be saved, and
// the file under its new name keeps the product as it was; the old name stays free. Closed
// without saving, the editor writes nothing either.
TEST_F(MovedFileJourney, ASaveAfterTheFileWasMovedIsRefusedInWordsAndTheEditsStay)
{
    SqlExec(folder.database(), "insert into tdirectories (fid, fparent, fname) values (1001, 0, 'Инструмент')");
    SqlExec(folder.database(), "insert into tproducts (fid, fiddirectories, fnumber, fname, fprice) "
                               "values (101, 1001, 'D-1', 'Дрель', 1500)");
    StartProgram();
    OpenProductEditor(QStringLiteral("Инструмент"), 101);
    auto* name = InTab<kv::TEditButtonEx>("ProductName");
    ASSERT_NE(name, nullptr);
    Type(name->Edit(), QStringLiteral("Дрель ударная"));
    TypeIntoAttribute(QStringLiteral("Цена"), QStringLiteral("1750,50"));
    const QString price = AttributeText(QStringLiteral("Цена"));
    ASSERT_TRUE(SaveEnabled());

    moved = folder.dataDir() + QStringLiteral("/база-перемещена.fdb");
    ASSERT_EQ(std::rename(QFile::encodeName(folder.database()).constData(), QFile::encodeName(moved).constData()), 0);
    AnswerBoxes();
    const QString gone = QStringLiteral("Файл базы данных «%1» переименован, перемещён, удалён или заменён другим")
                             .arg(QDir::toNativeSeparators(folder.database()));
    const std::vector<QStringList> asItWas = {{QStringLiteral("Дрель"), "1500.00"}};
    for (const char* press : {"the first save", "the save pressed again"}) {
        SCOPED_TRACE(press);
        const qsizetype before = said.size();
        Press("aOK");
        ASSERT_TRUE(QTest::qWaitFor([&] { return said.size() > before; })) << "no message";
        for (const QString& told : said) {
            EXPECT_TRUE(told.startsWith(gone)) << told.toStdString();
            EXPECT_TRUE(told.contains(QStringLiteral("Изменения, не сохранённые до этого, остаются в окнах"))) << told.toStdString();
        }
        EXPECT_EQ(name->Text(), QStringLiteral("Дрель ударная")) << "the typed name stays in the window";
        EXPECT_EQ(AttributeText(QStringLiteral("Цена")), price) << "the typed price stays in the window";
        EXPECT_TRUE(SaveEnabled());
        EXPECT_FALSE(QFileInfo::exists(folder.database())) << "nothing made a file under the old name";
        EXPECT_EQ(SqlRows(moved, "select fname, fprice from tproducts where fid = 101"), asItWas)
            << "nothing of the save reached the file under its new name";
    }
    Screenshot(QStringLiteral("shared-movedfile-kept"));

    // The user gives the edits up: the editor closes on «Нет» to saving them.
    Press("aCancel");
    EXPECT_TRUE(QTest::qWaitFor([&] { return said.contains(QStringLiteral("Сохранить изменения?")); })) << "closing asks";
    EXPECT_EQ(SqlRows(moved, "select fname, fprice from tproducts where fid = 101"), asItWas);
}

} // namespace
} // namespace kvtest

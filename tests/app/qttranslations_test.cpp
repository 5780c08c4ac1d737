// The toolkit's file dialog in Russian: its list's headers and the kinds of its entries.

#include "app/start/qttranslations.h"

#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

namespace {

// Installs the translations, opens the dialog on a folder with known contents and reads the texts
// from the list's model, not from the screen.
TEST(QtTranslations, TheFileDialogListsFoldersAndFilesInRussian)
{
    ASSERT_TRUE(kv::InstallQtTranslations()) << "no Russian catalogue of the toolkit installed";
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("Прайсы")));
    // One name has an extension and one has none, so the type column is checked for both sorts of
    // file.
    for (const char* name : {"прайс.xlsx", "README"}) {
        QFile file(dir.filePath(QString::fromUtf8(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    QFileDialog dialog(nullptr, QStringLiteral("Выберите файл"), dir.path());
    // A native dialog would have no Qt tree view to search and would not take its words from Qt's
    // catalogue.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setViewMode(QFileDialog::Detail);
    dialog.resize(800, 500);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    // The view is found by the object name Qt gives it inside the dialog, hence the null check
    // before it is used.
    auto* list = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    ASSERT_NE(list, nullptr);
    QAbstractItemModel* model = list->model();
    const QModelIndex root = list->rootIndex();
    // The file system model fills in the background; three rows are the one folder and the two
    // files.
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->rowCount(root) == 3; }));
    QStringList headers;
    for (int c = 0; c < model->columnCount(root); ++c)
        headers << model->headerData(c, Qt::Horizontal).toString();
    EXPECT_EQ(headers, QStringList({"Имя", "Размер", "Тип", "Дата изменения"}));
    // A folder's kind; a file shows its type's description, which must not be the English word.
    const QModelIndexList folder =
        model->match(model->index(0, 0, root), Qt::DisplayRole, QStringLiteral("Прайсы"), 1, Qt::MatchExactly);
    // Exactly one match is needed, since front() on an empty list is undefined.
    ASSERT_EQ(folder.size(), 1);
    EXPECT_EQ(model->index(folder.front().row(), 2, root).data().toString(), QStringLiteral("Папка"));
    // Column 2 is the type; column 0, the name, is printed to tell which row failed.
    for (int row = 0; row < model->rowCount(root); ++row)
        EXPECT_FALSE(model->index(row, 2, root).data().toString().contains(QStringLiteral("File")))
            << model->index(row, 0, root).data().toString().toStdString();
    QDir().mkpath(QStringLiteral(KOVREL_BINARY_DIR "/screenshots"));
    EXPECT_TRUE(dialog.grab().save(QStringLiteral(KOVREL_BINARY_DIR "/screenshots/qt_filedialog_ru.png")));
}

} // namespace

/*
 * Finds the paths of a product's description archive and pictures, copies a new picture in, and
 * renames the whole set when the product code changes. Names are derived from the code, and the
 * picture list tells which numbered picture names are taken. A rename builds that list anew from
 * the final paths. Failures come back as false with a message.
 */
#include "catalog/editor/productfiles.h"
#include "app/config/appfolders.h"

#include "app/routines.h"
#include "app/start/filesupdatepro.h"
#include "app/tableroutines.h"
#include "catalog/data/uproductdata.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>

namespace kv {

namespace {

const QString smsgfileexists = QStringLiteral("Файл \"%1\" уже существует и не принадлежит товару. Код не изменен.");
const QString smsgrenamefailed = QStringLiteral("Не удалось переименовать файл \"%1\". Код не изменен.");

// Absolute form of a path, so that a relative and a full spelling of one file compare equal. The
// file need not exist.
QString Same(const QString& path)
{
    return QFileInfo(path).absoluteFilePath();
}

} // namespace

QString ProductDescriptionFile(const TAppFolders& folders, const QString& number)
{
    return folders.ProductDescriptionsPath + ReplaceFileNameChars(number, QLatin1Char('-')) + QStringLiteral(".zip");
}

QString NewProductImageFile(const TAppFolders& folders, const QString& number, const QString& pictureList,
                            bool& leftOver)
{
    leftOver = false;
    if (number.isEmpty())
        return QString();
    TFilesUpdatePro list;
    list.LoadFromText(pictureList);
    QSet<QString> used;
    for (int i = 0; i < list.Count(); ++i)
        used.insert(QFileInfo(list.GetItem(i)->Name).fileName().toLower());
    // Compared by file name alone, in lower case, so folder and letter case don't matter. With the
    // first two names listed, n = 1 and 2 are skipped and n = 3 is returned.
    for (int n = 1;; ++n) {
        const QString name = BuildProductImageFileName(folders, number, n, QString(), true, false);
        if (name.isEmpty())
            return QString();
        if (used.contains(QFileInfo(name).fileName().toLower()))
            continue;
        leftOver = QFileInfo::exists(name);
        return name;
    }
}

bool CopyImageFile(const QString& source, const QString& target, QString& error)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) {
        error = in.errorString();
        return false;
    }
    const QByteArray bytes = in.readAll();
    // QSaveFile creates no folders, so the target's folder must be there before it opens.
    MakeDataFolder(QFileInfo(target).absolutePath());
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit()) {
        error = out.errorString();
        return false;
    }
    return true;
}

bool RenameProductFiles(const TAppFolders& folders, const QString& oldNumber, const QString& newNumber,
                        const QStringList& images, QString& pictureList, QString& error)
{
    struct Move {
        QString from, to, temp;
    };
    std::vector<Move> moves;
    const QString oldDescr = ProductDescriptionFile(folders, oldNumber);
    if (QFileInfo::exists(oldDescr))
        moves.push_back({oldDescr, ProductDescriptionFile(folders, newNumber), QString()});
    // The number grows only for pictures that exist: of three with the second missing, the third
    // gets number 2.
    int counter = 1;
    for (const QString& image : images) {
        if (!QFileInfo::exists(image))
            continue;
        moves.push_back({image, BuildProductImageFileName(folders, newNumber, counter, QString(), true, false), QString()});
        ++counter;
    }
    // Every target first: one that exists and is none of the files being moved is foreign.
    QSet<QString> sources;
    for (const Move& m : moves)
        sources.insert(Same(m.from));
    // A target that is another file of this set is accepted, because that file moves aside before
    // any target is taken.
    for (const Move& m : moves)
        if (Same(m.to) != Same(m.from) && QFileInfo::exists(m.to) && !sources.contains(Same(m.to))) {
            error = smsgfileexists.arg(m.to);
            return false;
        }
    // Out of the way under temporary names, then to the targets; undone on a failure.
    auto undo = [&moves](size_t placed) {
        // Placed files return to their temporary names first, since a target may be another file's
        // old name and QFile::rename does not overwrite. An empty temp marks a file that never
        // moved.
        for (size_t i = 0; i < placed; ++i)
            QFile::rename(moves[i].to, moves[i].temp);
        for (Move& m : moves)
            if (!m.temp.isEmpty())
                QFile::rename(m.temp, m.from);
    };
    for (Move& m : moves) {
        QString temp;
        for (int n = 0; temp.isEmpty() || QFileInfo::exists(temp); ++n)
            temp = m.from + QStringLiteral(".~ren") + QString::number(n);
        if (!QFile::rename(m.from, temp)) {
            undo(0);
            error = smsgrenamefailed.arg(m.from);
            return false;
        }
        m.temp = temp;
    }
    for (size_t i = 0; i < moves.size(); ++i)
        if (!QFile::rename(moves[i].temp, moves[i].to)) {
            undo(i);
            error = smsgrenamefailed.arg(moves[i].from);
            return false;
        }
    // Built only after every move succeeded, so a failure leaves the caller's list as it was.
    QString list;
    for (const Move& m : moves)
        if (m.from != oldDescr)
            AddFileToPictureList(m.to, list);
    pictureList = list;
    return true;
}

} // namespace kv

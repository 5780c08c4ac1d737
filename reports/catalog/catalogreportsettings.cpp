/*
 * Keeps the look of printed catalogs in design folders and reads and writes their report.dat. A
 * template name is turned into a folder below the design root; loading fills Values from that
 * folder, and getters and setters work on this list in memory. Saving first copies newly chosen
 * pictures into the folder under names derived from their keys, then writes the lines. That naming
 * is what lets GetValue tell a copied picture from a plain value.
 */
#include "reports/catalog/catalogreportsettings.h"

#include "app/config/appfolders.h"
#include "app/routines.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryFile>

namespace kv::report {

namespace {

QString WithSlash(QString path)
{
    // An empty path stays empty; a slash added to it would point to the file system root.
    if (!path.isEmpty() && !path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    return path;
}

// "a/b/name.ext" -> "a/b/name"; the dot of a folder name does not count.
QString WithoutLastExtension(const QString& path)
{
    const int dot = path.lastIndexOf(QLatin1Char('.'));
    const int slash = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    // Without a dot after the last separator the whole path is returned, so LastExtension gives an
    // empty text; for "a/b.png" it gives ".png" with the dot.
    return dot > slash ? path.left(dot) : path;
}

QString LastExtension(const QString& path)
{
    return path.mid(WithoutLastExtension(path).size());
}

} // namespace

TCatalogDesignFolders CatalogDesignFolders(const QString& root)
{
    TCatalogDesignFolders f;
    f.Root = WithSlash(root.isEmpty() && AppFolders ? AppFolders->ReportsDesignPath : root);
    f.Default = f.Root + QStringLiteral("default/");
    f.Templates = f.Root + QStringLiteral("templates/");
    f.Elements = f.Root + QStringLiteral("elements/");
    f.Front = f.Elements + QStringLiteral("front/");
    f.Pages = f.Elements + QStringLiteral("pages/");
    f.Back = f.Elements + QStringLiteral("back/");
    f.Images = f.Elements + QStringLiteral("images/");
    return f;
}

TCatalogDesignFolders CreateCatalogDesignFolders(const QString& root)
{
    const TCatalogDesignFolders f = CatalogDesignFolders(root);
    // Root and Elements are not listed because mkpath creates them as parents of the others.
    for (const QString& dir : {f.Default, f.Templates, f.Front, f.Pages, f.Back, f.Images})
        QDir().mkpath(dir);
    return f;
}

QString DesignTemplateNameError(const QString& name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return QStringLiteral("Не задано имя шаблона дизайна.");
    // A name that ReplaceFileNameChars would alter holds a character unfit for a file name, so
    // comparing the result with the input is the test.
    if (trimmed.startsWith(QLatin1Char('.')) || trimmed.contains(QLatin1String(".."))
        || ReplaceFileNameChars(trimmed, QLatin1Char('_')) != trimmed)
        return QStringLiteral("Имя шаблона дизайна «%1» не может быть именем папки: уберите символы "
                              "/ \\ : * ? \" < > | и точку в начале.")
            .arg(trimmed);
    return {};
}

QString CatalogDesignFolder(const QString& templateFileName, const QString& root)
{
    const QString name = templateFileName.trimmed();
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\'))
        || name.startsWith(QLatin1Char('.')))
        return {};
    // "price.tpl" leads to the folder "price" below default/.
    return CatalogDesignFolders(root).Default + WithoutLastExtension(name);
}

QString CopyDesignFile(const QString& source, const QString& target)
{
    const QFileInfo src(source);
    if (source.isEmpty() || !src.isFile())
        return {};
    const QFileInfo dst(target);
    // choosing the folder's own copy again keeps it
    if (dst.exists() && src.canonicalFilePath() == dst.canonicalFilePath())
        return dst.fileName();
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return {};
    // The temporary file lies in the target's folder, which must exist, so the final rename stays
    // on one volume. The old target is removed only once the new content has been written
    // completely.
    QTemporaryFile tmp(dst.absolutePath() + QStringLiteral("/.copy-XXXXXX"));
    if (!tmp.open() || tmp.write(in.readAll()) < 0 || !tmp.flush())
        return {};
    tmp.close();
    // QFile's rename does not overwrite an existing file.
    QFile::remove(target);
    if (!tmp.rename(target))
        return {};
    // The object now refers to the renamed file, and its destructor would otherwise delete the
    // fresh copy.
    tmp.setAutoRemove(false);
    return dst.fileName();
}

void CopyDesignFolder(const QString& from, const QString& to)
{
    QDir().mkpath(to);
    const QDir src(from);
    // Only the files directly in the folder are taken, hidden ones included; subfolders are not
    // entered.
    for (const QFileInfo& fi : src.entryInfoList(QDir::Files | QDir::Hidden))
        CopyDesignFile(fi.absoluteFilePath(), QDir(to).filePath(fi.fileName()));
}

// --- TCatalogReportSettings ---------------------------------------------------------------------

int TCatalogReportSettings::IndexOf(const QString& key) const
{
    // Keys match without regard to case, and of duplicate keys the first one counts.
    for (int i = 0; i < Values.size(); ++i)
        if (Values[i].first.compare(key, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

bool TCatalogReportSettings::LoadReportSettings(const QString& name, bool isFolder)
{
    QString folder = name;
    if (!isFolder) {
        folder = CatalogDesignFolder(name);
        if (folder.isEmpty())
            return false;
    }
    // DataFile and GetValue add their own separator. The size check keeps a lone "/" from becoming
    // empty.
    while (folder.size() > 1 && (folder.endsWith(QLatin1Char('/')) || folder.endsWith(QLatin1Char('\\'))))
        folder.chop(1);
    Folder = folder;
    QDir().mkpath(Folder);
    QFile file(DataFile());
    if (file.open(QIODevice::ReadOnly)) {
        Values.clear();
        const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
        for (QString line : lines) {
            if (line.endsWith(QLatin1Char('\r')))
                line.chop(1);
            if (line.isEmpty())
                continue;
            // Only the first "=" separates, so "title=a=b" gives the key "title" and the value
            // "a=b". A line without one becomes a key with an empty value.
            const int eq = line.indexOf(QLatin1Char('='));
            if (eq < 0)
                Values.append({line, QString()});
            else
                Values.append({line.left(eq), line.mid(eq + 1)});
        }
    }
    Modified = false;
    return true;
}

QString TCatalogReportSettings::RawValue(const QString& key) const
{
    const int i = IndexOf(key);
    return i < 0 ? QString() : Values[i].second;
}

QString TCatalogReportSettings::GetValue(const QString& key, const QString& defaultValue) const
{
    const QString value = RawValue(key);
    // An entry stored with an empty value reads like a missing one.
    if (value.isEmpty())
        return defaultValue;
    // With the key "cover.image", the stored "cover.image.png" is a copy in this folder and gets
    // its path, while "pics/a.png" is returned unchanged until a save copies it.
    if (WithoutLastExtension(value) == key)
        return Folder + QLatin1Char('/') + value;
    return value;
}

void TCatalogReportSettings::SetValue(const QString& key, const QString& value)
{
    // Only a real change counts: a designer showing a stored value must not ask to save it.
    const int i = IndexOf(key);
    if (i < 0)
        Values.append({key, value});
    else if (Values[i].second != value)
        Values[i].second = value;
    else
        return;
    Modified = true;
}

bool TCatalogReportSettings::SaveReportSettings()
{
    if (!Modified)
        return true;
    QDir().mkpath(Folder);
    QList<QPair<QString, QString>> kept;
    for (const auto& [name, stored] : Values) {
        QString value = stored;
        // A value that is the key plus an extension was copied by an earlier save and is left
        // alone.
        if (name.contains(QLatin1String(".image")) && WithoutLastExtension(value) != name) {
            QString targetName = name;
            const int at = targetName.lastIndexOf(QLatin1String(".image"));
            // The 6 is the length of ".image": the key "cover.image" with the value "pics/a.png"
            // gives the target "cover.image.png", and this bare name becomes the stored value.
            targetName.insert(at + 6, LastExtension(value));
            value = CopyDesignFile(value, Folder + QLatin1Char('/') + targetName);
        }
        // Reached with an empty value when the picture was cleared or CopyDesignFile returned
        // nothing; the entry is then dropped.
        if (name.contains(QLatin1String(".image")) && value.isEmpty())
            continue;
        kept.append({name, value});
    }
    Values = kept;
    QString text;
    for (const auto& [name, value] : Values)
        text += name + QLatin1Char('=') + value + QLatin1Char('\n');
    // QSaveFile replaces report.dat only on commit, so a failed write leaves the old file in
    // place. Modified then stays true and a repeated call writes again, without copying the
    // pictures already renamed in Values.
    QSaveFile out(DataFile());
    if (!out.open(QIODevice::WriteOnly) || out.write(text.toUtf8()) < 0 || !out.commit())
        return false;
    Modified = false;
    return true;
}

} // namespace kv::report

#pragma once

// The look of a printed catalog, kept apart from its template: a design folder holding
// report.dat (name=value lines) and copies of the pictures those lines name.

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace kv::report {

// The seven design folders under the data folder's reportsdesign folder; every path ends
// with "/".
struct TCatalogDesignFolders {
    QString Root;
    QString Default;   // one design folder per catalog template
    QString Templates; // one folder per saved design template
    QString Elements;
    QString Front;     // cover foregrounds
    QString Pages;     // contents and product page foregrounds
    QString Back;      // back page foregrounds
    QString Images;    // where picture dialogs start
};

// The folders below `root` (AppFolders' design root when empty), created with their parents.
TCatalogDesignFolders CatalogDesignFolders(const QString& root = QString());
TCatalogDesignFolders CreateCatalogDesignFolders(const QString& root = QString());

// A design-template name becomes a folder name: empty when `name` is fit, else the message
// that refuses it (path parts, a leading dot, characters no file name may hold).
QString DesignTemplateNameError(const QString& name);

// Copies `source` over `target` through a temporary file in the target's folder; the target's
// bare file name, or empty when the source does not exist (the target is then left alone).
// The same file as source and target copies nothing.
QString CopyDesignFile(const QString& source, const QString& target);

class TCatalogReportSettings {
public:
    bool Modified = false;
    QList<QPair<QString, QString>> Values;
    QString Folder; // without a trailing separator

    // `name` is the design folder itself when `isFolder`, else a template's bare file name
    // whose design folder lies under `default`. False (nothing changed) for a template name
    // with a folder part. The folder is created; its report.dat, when present, replaces Values.
    bool LoadReportSettings(const QString& name, bool isFolder = false);
    // Copies newly chosen pictures in and writes report.dat; nothing unless Modified.
    bool SaveReportSettings();

    // A value naming a copied picture (the key plus an extension) reads as its full path.
    QString GetValue(const QString& key, const QString& defaultValue = QString()) const;
    void SetValue(const QString& key, const QString& value);
    // The stored text as is, without turning picture names into paths.
    QString RawValue(const QString& key) const;

    QString DataFile() const { return Folder + QStringLiteral("/report.dat"); }

private:
    int IndexOf(const QString& key) const;
};

// The design folder of a template (its bare file name); empty for a name with a folder part.
QString CatalogDesignFolder(const QString& templateFileName, const QString& root = QString());

// Every file of `from` copied into `to` (files of the same name replaced, others kept).
void CopyDesignFolder(const QString& from, const QString& to);

} // namespace kv::report

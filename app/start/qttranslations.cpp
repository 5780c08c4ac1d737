#include "app/start/qttranslations.h"

#include <QCoreApplication>
#include <QHash>
#include <QLibraryInfo>
#include <QTranslator>

namespace kv {

namespace {

// Texts the toolkit shows whose Russian its own catalogue lacks: a folder's kind in the file
// dialog's "Тип" column (files show their type's own, already Russian, description).
class TMissingQtTranslations : public QTranslator {
public:
    explicit TMissingQtTranslations(QObject* parent) : QTranslator(parent) {}

    bool isEmpty() const override { return false; }

    QString translate(const char* context, const char* sourceText, const char* = nullptr, int = -1) const override
    {
        static const QHash<QByteArray, QString> texts = {
            {"QAbstractFileIconProvider|Folder", QStringLiteral("Папка")},
        };
        if (!context || !sourceText)
            return QString();
        return texts.value(QByteArray(context) + '|' + sourceText);
    }
};

} // namespace

bool InstallQtTranslations()
{
    static QTranslator* installed = nullptr;
    if (installed)
        return true;
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    auto* translator = new QTranslator(QCoreApplication::instance());
    // qt_ru names the module catalogues it includes; qtbase_ru alone has the dialogs.
    if (!translator->load(QStringLiteral("qt_ru"), folder) && !translator->load(QStringLiteral("qtbase_ru"), folder)) {
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    // Installed last, asked first; it answers only what the catalogue lacks.
    QCoreApplication::installTranslator(new TMissingQtTranslations(QCoreApplication::instance()));
    installed = translator;
    return true;
}

} // namespace kv

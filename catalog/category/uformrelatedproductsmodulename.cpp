/*
 * Lets the user rename the five related-product modules, whose names are stored together as one
 * setting. Load reads the setting and keeps what it read in m_shown; aOKExecute joins the fields
 * and hands the same m_shown back with the new text, so Load has to run before OK. The two free
 * functions convert between the stored text and the list of names.
 */
#include "catalog/category/uformrelatedproductsmodulename.h"

#include "app/config/appconst.h"
#include "app/routines.h"
#include "catalog/editor/editorparts.h"
#include "controls/alignlayout.h"
#include "controls/udialoghtml.h"

#include <QAction>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace kv {

namespace {

// Must equal the size of EditName in the header, since the loops index that array up to this
// count.
constexpr int kModules = 5;
const QChar kDelimiter = u'~';

} // namespace

// Always returns exactly five names, so callers may index them without a check. Two stored names
// are followed by defaults numbered 3, 4 and 5; names past the fifth are dropped.
QStringList RelatedModuleNamesFromText(const QString& stored)
{
    QStringList names = stored.isEmpty() ? QStringList() : DelimitedTextToList(stored, kDelimiter);
    while (names.size() < kModules)
        names << QStringLiteral("Сопутсвующие товары ") + QString::number(names.size() + 1);
    return names.mid(0, kModules);
}

QString RelatedModuleNamesToText(const QStringList& names)
{
    return ListToDelimitedText(names, kDelimiter);
}

TfFormRelatedProductsModuleName::TfFormRelatedProductsModuleName(TNativeConnection* connection)
    : TfBaseModalForm(connection)
{
    setObjectName(QStringLiteral("fFormRelatedProductsModuleName"));
    setWindowTitle(QStringLiteral("Названия модулей сопутствующих товаров"));
    resize(421, 209);
    aOK = new QAction(QStringLiteral("ОК"), this);
    aOK->setObjectName(QStringLiteral("aOK"));
    connect(aOK, &QAction::triggered, this, [this] { aOKExecute(); });
    aCancel = new QAction(QStringLiteral("Отмена"), this);
    aCancel->setObjectName(QStringLiteral("aCancel"));
    connect(aCancel, &QAction::triggered, this, [this] { reject(); });
    AddButtonBar(this, {aCancel, aOK}, aOK);
    auto* fields = new QWidget(this);
    fields->setObjectName(QStringLiteral("PFIELDS"));
    AlignChild(fields, TAlign::alClient);
    // Object names and labels count from 1 while the array counts from 0: EditName[0] is named
    // EditName1.
    for (int i = 0; i < kModules; ++i) {
        auto* row = new QWidget(fields);
        row->setFixedHeight(27);
        AlignChild(row, TAlign::alTop, {8, i == 0 ? 8 : 2, 8, 0});
        auto* label = new QLabel(QStringLiteral("Название модуля %1").arg(i + 1), row);
        label->setObjectName(QStringLiteral("Label%1").arg(i + 1));
        label->setFixedWidth(130);
        AlignChild(label, TAlign::alLeft);
        EditName[i] = new QLineEdit(row);
        EditName[i]->setObjectName(QStringLiteral("EditName%1").arg(i + 1));
        AlignChild(EditName[i], TAlign::alClient, {0, 2, 0, 2});
    }
}

// With three modules in use, fields 1 to 3 can be edited. Fields 4 and 5 are disabled but still
// filled, because OK writes all five back.
void TfFormRelatedProductsModuleName::Load(int modulesInUse)
{
    m_shown = AppConst().ReadShown({kcRelatedModuleNames})[kcRelatedModuleNames];
    const QStringList names = RelatedModuleNamesFromText(m_shown.Text);
    for (int i = 0; i < kModules; ++i) {
        EditName[i]->setText(names[i]);
        EditName[i]->setEnabled(modulesInUse >= i + 1);
    }
}

void TfFormRelatedProductsModuleName::aOKExecute()
{
    // A name's position is its module number, so the disabled fields are collected too; skipping
    // one would shift the names after it.
    QStringList names;
    for (QLineEdit* edit : EditName)
        names << edit->text();
    // Against the names the dialog showed: never over names another program stored since; a
    // refusal keeps the dialog open with what was typed.
    const QString caption = windowTitle();
    try {
        AppConst().WriteShown(kcRelatedModuleNames, m_shown, RelatedModuleNamesToText(names), caption);
    } catch (const std::exception& failure) {
        // The message box takes HTML, so the caption and the failure text are escaped to appear
        // literally.
        HtmlMsgError((QStringLiteral("Настройка «%1» не сохранена. ").arg(caption) + SaveRefusalText(failure, QString()))
                         .toHtmlEscaped());
        return;
    }
    // Reached only after the write went through, so an accepted dialog means stored names.
    SetAccepted(true);
    accept();
}

void ShowRelatedProductsModuleNames(TNativeConnection* connection)
{
    // The dialog lives on the stack, so it has to be filled before ShowDialog and is gone when
    // this function returns.
    TfFormRelatedProductsModuleName dialog(connection);
    dialog.Load(AppConst().RelatedModulesCount);
    dialog.ShowDialog();
}

} // namespace kv

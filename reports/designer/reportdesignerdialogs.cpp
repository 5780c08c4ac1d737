/*
 * Builds the modal dialogs in which a report's texts, queries and page measures are edited. A
 * shared frame supplies the buttons and an inner layout, and the derived constructors fill that
 * layout with widgets loaded from the values passed in. The dialogs do not write to the report:
 * the query editor takes its query as const, and the edited state stays in the widgets until the
 * caller reads it back through the const getters. Texts are shown and returned with plain line
 * feeds, the form TReportDesignModel compares against.
 */
#include "reports/designer/reportdesignerdialogs.h"

#include "reports/frxnativesql.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QSplitter>
#include <QTableWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace kv::report {

namespace {

// Long lines scroll instead of wrapping, so SQL and script lines stay as typed; the memo editor
// turns wrapping back on for itself. The parent owns the returned widget.
QPlainTextEdit* NewTextEdit(QWidget* parent, const char* name, const QString& text)
{
    auto* edit = new QPlainTextEdit(parent);
    edit->setObjectName(QLatin1String(name));
    edit->setFont(QFont(QStringLiteral("Monospace"), 10));
    edit->setPlainText(text);
    edit->setLineWrapMode(QPlainTextEdit::NoWrap);
    return edit;
}

// Adds the node and, by recursion, its whole subtree. The text to insert travels in the item's
// UserRole data, where TfReportMemoEditor::InsertNode reads it; the caption is for display.
QTreeWidgetItem* AddNode(QTreeWidgetItem* parent, const TDesignDataNode& node)
{
    auto* item = new QTreeWidgetItem(parent, {node.caption});
    item->setData(0, Qt::UserRole, node.insert);
    for (const TDesignDataNode& child : node.children)
        AddNode(item, child);
    return item;
}

} // namespace

// Runs before the derived constructors, so Content() is ready when they add their widgets. The
// content sits in a nested layout above the button box, which keeps the buttons at the bottom
// whatever is added later, and its stretch of 1 gives it the spare height.
TfReportDesignerDialog::TfReportDesignerDialog(const char* objectName, const QString& caption)
{
    setObjectName(QLatin1String(objectName));
    setWindowTitle(caption);
    SetResizable(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    m_content = new QVBoxLayout();
    layout->addLayout(m_content, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("ОК"));
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("ButtonOK"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Отмена"));
    // The accepted flag is set before accept() closes the dialog, so it already holds when the
    // closing is handled. Cancel goes straight to reject() and leaves the flag alone.
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        SetAccepted(true);
        accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

TfReportTextEditor::TfReportTextEditor(const char* objectName, const QString& caption, const QString& text)
    : TfReportDesignerDialog(objectName, caption)
{
    resize(640, 460);
    Editor = NewTextEdit(this, "Editor", text);
    Content()->addWidget(Editor);
}

QString TfReportTextEditor::Text() const
{
    return Editor->toPlainText();
}

TfReportMemoEditor::TfReportMemoEditor(const QString& text, const std::vector<TDesignDataNode>& tree)
    : TfReportDesignerDialog("fReportMemoEditor", QStringLiteral("Текст объекта"))
{
    resize(820, 520);
    // A widget created with the splitter as its parent becomes its next pane, so the order of
    // creation matters: the text is pane 0 and the tree pane 1, as the stretch factors below
    // expect.
    auto* splitter = new QSplitter(this);
    Editor = NewTextEdit(splitter, "Editor", text);
    Editor->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    DataTree = new QTreeWidget(splitter);
    DataTree->setObjectName(QStringLiteral("DataTree"));
    DataTree->setHeaderLabel(QStringLiteral("Данные, переменные, функции"));
    DataTree->setToolTip(QStringLiteral("Двойной щелчок вставляет поле, переменную или функцию в текст"));
    for (const TDesignDataNode& node : tree) {
        // Top nodes are made here without insert data, so a double click on one puts nothing into
        // the text; their descendants come from AddNode, which does store it.
        auto* top = new QTreeWidgetItem(DataTree, {node.caption});
        for (const TDesignDataNode& child : node.children)
            AddNode(top, child);
        top->setExpanded(true);
    }
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 2);
    Content()->addWidget(splitter);
    connect(DataTree, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) { InsertNode(item); });
}

QString TfReportMemoEditor::Text() const
{
    return Editor->toPlainText();
}

// Accepts null, which counts as an empty text. If part of the memo is selected, the inserted text
// replaces it. The focus returns to the editor so that typing can go on right after the insertion.
void TfReportMemoEditor::InsertNode(QTreeWidgetItem* item)
{
    const QString insert = item ? item->data(0, Qt::UserRole).toString() : QString();
    if (insert.isEmpty())
        return;
    Editor->insertPlainText(insert);
    Editor->setFocus();
}

TfReportQueryEditor::TfReportQueryEditor(const TfrxCustomQuery& query)
    : TfReportDesignerDialog("fReportQueryEditor", QStringLiteral("Запрос"))
{
    resize(720, 520);
    auto* form = new QFormLayout();
    EditName = new QLineEdit(query.Name(), this);
    EditName->setObjectName(QStringLiteral("EditName"));
    form->addRow(QStringLiteral("Имя:"), EditName);
    Content()->addLayout(form);
    Content()->addWidget(new QLabel(QStringLiteral("Текст запроса (SQL):"), this));
    // A copy is taken because replace() changes the string in place. The line feeds match what
    // toPlainText() returns, so an untouched query compares equal in TReportDesignModel::SetQuery.
    QString sql = query.SQLText();
    EditSql = NewTextEdit(this, "EditSql", sql.replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    Content()->addWidget(EditSql, 3);
    auto* row = new QHBoxLayout();
    row->addWidget(new QLabel(QStringLiteral("Параметры (значение — выражение отчета, например <qData.\"IDOrder\">):"), this), 1);
    auto* fromSql = new QPushButton(QStringLiteral("Из запроса"), this);
    fromSql->setObjectName(QStringLiteral("ButtonParamsFromSql"));
    auto* add = new QPushButton(QStringLiteral("Добавить"), this);
    auto* remove = new QPushButton(QStringLiteral("Удалить"), this);
    row->addWidget(fromSql);
    row->addWidget(add);
    row->addWidget(remove);
    Content()->addLayout(row);
    ParamList = new QTableWidget(0, 2, this);
    ParamList->setObjectName(QStringLiteral("ParamList"));
    ParamList->setHorizontalHeaderLabels({QStringLiteral("Параметр"), QStringLiteral("Выражение")});
    ParamList->horizontalHeader()->setStretchLastSection(true);
    ParamList->verticalHeader()->setVisible(false);
    ParamList->setColumnWidth(0, 160);
    for (const auto& [name, expression] : query.Parameters()) {
        const int r = ParamList->rowCount();
        ParamList->insertRow(r);
        ParamList->setItem(r, 0, new QTableWidgetItem(name));
        ParamList->setItem(r, 1, new QTableWidgetItem(expression));
    }
    Content()->addWidget(ParamList, 2);
    connect(fromSql, &QPushButton::clicked, this, &TfReportQueryEditor::AddParametersFromSql);
    connect(add, &QPushButton::clicked, this, [this] {
        const int r = ParamList->rowCount();
        ParamList->insertRow(r);
        // Both cells get an item at once: editItem() needs an existing one to open the name for
        // typing.
        ParamList->setItem(r, 0, new QTableWidgetItem());
        ParamList->setItem(r, 1, new QTableWidgetItem());
        ParamList->editItem(ParamList->item(r, 0));
    });
    connect(remove, &QPushButton::clicked, this, [this] {
        // currentRow() is -1 when no cell is current, and then nothing is removed.
        if (ParamList->currentRow() >= 0)
            ParamList->removeRow(ParamList->currentRow());
    });
}

QString TfReportQueryEditor::QueryName() const
{
    return EditName->text().trimmed();
}

QString TfReportQueryEditor::Sql() const
{
    return EditSql->toPlainText();
}

// Reads the table from top to bottom and keeps that order. Rows with a blank name are dropped,
// while a blank expression is kept as an empty string. A cell may have no item, hence the null
// checks.
std::vector<std::pair<QString, QString>> TfReportQueryEditor::Parameters() const
{
    std::vector<std::pair<QString, QString>> list;
    for (int r = 0; r < ParamList->rowCount(); ++r) {
        const QString name = ParamList->item(r, 0) ? ParamList->item(r, 0)->text().trimmed() : QString();
        if (!name.isEmpty())
            list.emplace_back(name, ParamList->item(r, 1) ? ParamList->item(r, 1)->text().trimmed() : QString());
    }
    return list;
}

// Names are compared in upper case, but the new row keeps the spelling of the SQL. With ID already
// in the table, "A = :id and B = :Day and C = :DAY" adds one row, Day: :id matches ID, and :DAY
// matches the Day just noted in present. Existing rows are not touched, even if the SQL no longer
// uses them.
void TfReportQueryEditor::AddParametersFromSql()
{
    static const QRegularExpression param(QStringLiteral(":(\\w+)"));
    QStringList present;
    for (const auto& p : Parameters())
        present << p.first.toUpper();
    auto it = param.globalMatch(Sql());
    while (it.hasNext()) {
        const QString name = it.next().captured(1);
        if (present.contains(name.toUpper()))
            continue;
        present << name.toUpper();
        const int r = ParamList->rowCount();
        ParamList->insertRow(r);
        ParamList->setItem(r, 0, new QTableWidgetItem(name));
        ParamList->setItem(r, 1, new QTableWidgetItem());
    }
}

TfReportPageSetup::TfReportPageSetup(const TReportDesignModel::TPageSetup& setup)
    : TfReportDesignerDialog("fReportPageSetup", QStringLiteral("Параметры страницы"))
{
    auto* form = new QFormLayout();
    // Makes one millimetre field and its form row, so the order of the calls is the order on
    // screen. The field holds one decimal between 0 and 5000; setValue() rounds and clamps to
    // that.
    auto mm = [this, form](const char* name, const QString& label, double value) {
        auto* edit = new QDoubleSpinBox(this);
        edit->setObjectName(QLatin1String(name));
        edit->setRange(0, 5000);
        edit->setDecimals(1);
        edit->setSuffix(QStringLiteral(" мм"));
        edit->setValue(value);
        form->addRow(label, edit);
        return edit;
    };
    EditWidth = mm("EditWidth", QStringLiteral("Ширина бумаги:"), setup.paperWidth);
    EditHeight = mm("EditHeight", QStringLiteral("Высота бумаги:"), setup.paperHeight);
    EditOrientation = new QComboBox(this);
    EditOrientation->setObjectName(QStringLiteral("EditOrientation"));
    EditOrientation->addItems({QStringLiteral("Книжная"), QStringLiteral("Альбомная")});
    EditOrientation->setCurrentIndex(setup.landscape ? 1 : 0);
    form->addRow(QStringLiteral("Ориентация:"), EditOrientation);
    EditLeft = mm("EditLeft", QStringLiteral("Поле слева:"), setup.left);
    EditTop = mm("EditTop", QStringLiteral("Поле сверху:"), setup.top);
    EditRight = mm("EditRight", QStringLiteral("Поле справа:"), setup.right);
    EditBottom = mm("EditBottom", QStringLiteral("Поле снизу:"), setup.bottom);
    EditColumns = new QSpinBox(this);
    EditColumns->setObjectName(QStringLiteral("EditColumns"));
    EditColumns->setRange(1, 20);
    EditColumns->setValue(setup.columns);
    form->addRow(QStringLiteral("Колонок:"), EditColumns);
    Content()->addLayout(form);
}

// Width and height come back as typed, whatever the orientation; SetPageSetup of the model sorts
// them. Index 1 is landscape because it is the second item added in the constructor.
TReportDesignModel::TPageSetup TfReportPageSetup::Setup() const
{
    TReportDesignModel::TPageSetup s;
    s.paperWidth = EditWidth->value();
    s.paperHeight = EditHeight->value();
    s.landscape = EditOrientation->currentIndex() == 1;
    s.left = EditLeft->value();
    s.top = EditTop->value();
    s.right = EditRight->value();
    s.bottom = EditBottom->value();
    s.columns = EditColumns->value();
    return s;
}

} // namespace kv::report

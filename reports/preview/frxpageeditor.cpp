/*
 * Lists the non-empty texts of one prepared page in a table and copies the cells back when Apply
 * is called, which accepting the dialog does not do by itself here. Rows are tied to items by
 * index and the page is held by reference, so the page must outlive the form and its items must
 * not be added, removed or reordered meanwhile.
 */
#include "reports/preview/frxpageeditor.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace kv::report {

TfrxPageEditor::TfrxPageEditor(TfrxPreparedPage& page) : m_page(page)
{
    setObjectName(QStringLiteral("frxPageEditor"));
    setWindowTitle(QStringLiteral("Редактировать страницу"));
    SetResizable(true);
    resize(560, 420);
    m_list = new QTableWidget(this);
    m_list->setObjectName(QStringLiteral("TextList"));
    m_list->setColumnCount(1);
    m_list->setHorizontalHeaderLabels({QStringLiteral("Текст")});
    m_list->horizontalHeader()->setStretchLastSection(true);
    m_list->verticalHeader()->setVisible(false);
    for (size_t i = 0; i < page.items.size(); ++i) {
        const TfrxPreparedItem& item = page.items[i];
        if (item.kind != TfrxPreparedItem::Text || item.text.isEmpty())
            continue;
        const int row = m_list->rowCount();
        m_list->insertRow(row);
        m_list->setItem(row, 0, new QTableWidgetItem(item.text));
        // Keeps m_items in step with the rows: if item 0 is not a text and items 1 and 2 are, row
        // 1 leads to item 2.
        m_items.push_back(i);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("ОК"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Отмена"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->addWidget(m_list);
    layout->addWidget(buttons);
}

void TfrxPageEditor::Apply()
{
    for (int row = 0; row < m_list->rowCount(); ++row)
        m_page.items[m_items[size_t(row)]].text = m_list->item(row, 0)->text();
}

} // namespace kv::report

#include "grid/uvtgridcolumnfilterwindow.h"

#include "controls/alignlayout.h"
#include "controls/ueditbtnex.h"
#include "grid/uvtgrid.h"
#include "grid/vtgridcolumn.h"
#include "grid/vtgriddataclass.h"

#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QListWidget>
#include <QPushButton>

#include <algorithm>

const QString snodeemptyvalue = QStringLiteral("(Пустые)");
const QString snodeselectall = QStringLiteral("(Выделить все)");

int TFilterDataClass::VisibleCount(const TVTGrid* grid) const
{
    int n = 0;
    for (const TVTGridDataClass* row : Rows)
        if (grid->IsRowVisible(row))
            ++n;
    return n;
}

bool TFilterDataClass::AnyVisible(const TVTGrid* grid) const
{
    return std::any_of(Rows.begin(), Rows.end(), [grid](const TVTGridDataClass* r) { return grid->IsRowVisible(r); });
}

std::vector<std::unique_ptr<TFilterDataClass>> BuildFilterEntries(TVTGrid* grid, int columnIndex)
{
    std::vector<std::unique_ptr<TFilterDataClass>> result;
    TVTGridColumn* column = GetGridColumn(grid, columnIndex);
    if (!column)
        return result;
    const int field = column->FieldIndex();
    if (field == -1 || grid->RowCount() == 0)
        return result;
    if (column->ValueFilterKind() < 2) {
        std::vector<std::pair<QString, TVTGridDataClass*>> cells;
        for (int i = 0; i < grid->RowCount(); ++i) {
            TVTGridDataClass* row = grid->RowAt(i);
            QString caption = row->GetAsString(field);
            if (caption.isEmpty())
                caption = snodeemptyvalue;
            cells.emplace_back(caption, row);
        }
        std::stable_sort(cells.begin(), cells.end(),
                         [](const auto& a, const auto& b) { return a.first.compare(b.first) < 0; });
        for (auto& [caption, row] : cells) {
            if (result.empty() || result.back()->Caption != caption) {
                result.push_back(std::make_unique<TFilterDataClass>());
                result.back()->Caption = caption;
            }
            result.back()->Rows.push_back(row);
        }
        return result;
    }
    for (const QString& line : column->ValueList) {
        auto entry = std::make_unique<TFilterDataClass>();
        const int eq = line.indexOf(QLatin1Char('='));
        entry->Key = eq < 0 ? line : line.left(eq);
        entry->Caption = eq < 0 ? QString() : line.mid(eq + 1);
        result.push_back(std::move(entry));
    }
    auto empty = std::make_unique<TFilterDataClass>();
    empty->Caption = snodeemptyvalue;
    const size_t keyed = result.size();
    TFilterDataClass* emptyEntry = empty.get();
    result.push_back(std::move(empty));
    for (int i = 0; i < grid->RowCount(); ++i) {
        TVTGridDataClass* row = grid->RowAt(i);
        const QString v = row->GetAsString(field);
        bool found = false;
        if (!v.isEmpty()) {
            const QString cell = QLatin1Char(';') + v + QLatin1Char(';');
            for (size_t k = 0; k < keyed; ++k)
                if (cell.contains(QLatin1Char(';') + result[k]->Key + QLatin1Char(';'))) {
                    result[k]->Rows.push_back(row);
                    found = true;
                }
        }
        if (!found)
            emptyEntry->Rows.push_back(row);
    }
    // Entries without rows are left out; equal neighbours merge.
    std::vector<std::unique_ptr<TFilterDataClass>> kept;
    for (auto& entry : result) {
        if (entry->Rows.empty())
            continue;
        if (!kept.empty() && kept.back()->Caption == entry->Caption) {
            for (TVTGridDataClass* row : entry->Rows)
                if (std::find(kept.back()->Rows.begin(), kept.back()->Rows.end(), row) == kept.back()->Rows.end())
                    kept.back()->Rows.push_back(row);
            continue;
        }
        kept.push_back(std::move(entry));
    }
    return kept;
}

static QString MaskTags(const QString& text)
{
    QString result = text;
    int i = 0;
    while (i < result.size()) {
        if (result[i] == QLatin1Char('<')) {
            const int end = result.indexOf(QLatin1Char('>'), i);
            if (end < 0)
                break;
            for (int k = i; k <= end; ++k)
                result[k] = QLatin1Char('^');
            i = end + 1;
        } else {
            ++i;
        }
    }
    return result;
}

bool CaptionMatchesWords(const QString& caption, const QStringList& words)
{
    const QString masked = MaskTags(caption).toUpper();
    int from = 0;
    for (const QString& word : words) {
        const int at = masked.indexOf(word, from);
        if (at < 0)
            return false;
        from = at + word.size();
    }
    return true;
}

TCheckedFilterWindow::TCheckedFilterWindow(TVTGrid* grid, int columnIndex)
    : TVTGridFilterWindow(nullptr, grid, columnIndex)
{
    // The frame colour shows as a one-pixel border around the content.
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, QColor(0xA0, 0xBE, 0xF9));
    setPalette(p);
    auto* panel = new QWidget(this);
    panel->setAutoFillBackground(true);
    panel->setPalette(QApplication::palette());
    kv::AlignChild(panel, kv::TAlign::alClient, kv::TBorderSpacing::All(1));
    kv::AlignLayoutOf(panel)->SetBorderWidth(3);

    FFilterEdit = new kv::TEditButtonEx(panel);
    FFilterEdit->setObjectName(QStringLiteral("eFilterText"));
    FFilterEdit->Edit()->setPlaceholderText(QStringLiteral("Текстовый фильтр"));
    FFilterEdit->Button()->setToolTip(QStringLiteral("Сбросить фильтр"));
    FFilterEdit->setFixedHeight(23);
    kv::AlignChild(FFilterEdit, kv::TAlign::alTop, {0, 0, 0, 3});
    FFilterEdit->OnChange = [this](QObject*) { SetSearchText(FFilterEdit->Text()); };
    FFilterEdit->OnButtonClick = [this](QObject*) {
        FUpdating = true;
        FFilterEdit->Edit()->blockSignals(true);
        FFilterEdit->SetText(QString());
        FFilterEdit->Edit()->blockSignals(false);
        FUpdating = false;
        if (TVTGridColumn* column = Column())
            column->SetFilterText(QString());
        SetSearchText(QString());
        SetFilterActive(false);
    };
    FFilterEdit->Edit()->installEventFilter(this);
    connect(FFilterEdit->Edit(), &QLineEdit::returnPressed, this, [this] {
        if (TVTGridColumn* column = Column())
            column->SetFilterText(FFilterEdit->Text());
        SelectOnly(FFilterEdit->Text());
        hide();
    });

    auto* bottom = new QWidget(panel);
    bottom->setObjectName(QStringLiteral("pBottom"));
    bottom->setFixedHeight(40);
    kv::AlignChild(bottom, kv::TAlign::alBottom);
    auto* cancel = new QPushButton(QStringLiteral("Отмена"), bottom);
    cancel->setObjectName(QStringLiteral("Button2"));
    cancel->setShortcut(Qt::Key_Escape);
    auto* ok = new QPushButton(QStringLiteral("ОК"), bottom);
    ok->setObjectName(QStringLiteral("Button1"));
    for (QPushButton* b : {ok, cancel})
        b->setFixedSize(75, 25);
    kv::AlignChild(cancel, kv::TAlign::alRight, {0, 8, 3, 0});
    kv::AlignChild(ok, kv::TAlign::alRight, {0, 8, 3, 0});
    connect(ok, &QPushButton::clicked, this, &TCheckedFilterWindow::OK);
    connect(cancel, &QPushButton::clicked, this, &QWidget::hide);

    FList = new QListWidget(panel);
    FList->setObjectName(QStringLiteral("vstFilter"));
    kv::AlignChild(FList, kv::TAlign::alClient);
    connect(FList, &QListWidget::itemChanged, this, &TCheckedFilterWindow::ItemChanged);
    FList->installEventFilter(this);
    connect(FList, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item, QListWidgetItem* previous) {
        // Moving by hand away from the match forgets what was typed.
        if (item != FCurrentMatch && item != previous) {
            FTypedSearch.clear();
            FCurrentMatch = nullptr;
        }
    });
    connect(FList, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
        const int index = FList->row(item);
        if (index == 0) {
            CheckAll(SelectAllState() != Qt::Checked);
        } else {
            CheckAll(false);
            item->setCheckState(Qt::Checked);
            OK();
        }
    });
}

TCheckedFilterWindow::~TCheckedFilterWindow() = default;

void TCheckedFilterWindow::LoadValues()
{
    FActive = false;
    FUpdating = true;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    FList->clear();
    FEntries = BuildFilterEntries(Grid(), ColumnIndex());
    if (!FEntries.empty()) {
        auto* all = new QListWidgetItem(snodeselectall, FList);
        all->setFlags(all->flags() | Qt::ItemIsUserCheckable | Qt::ItemIsUserTristate);
        for (const auto& entry : FEntries) {
            auto* item = new QListWidgetItem(entry->Caption, FList);
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            item->setCheckState(Qt::Checked);
        }
    }
    QApplication::restoreOverrideCursor();
    FUpdating = false;
    UpdateSummary();
}

void TCheckedFilterWindow::ClearValues()
{
    FFilterText.clear();
    FSelectedRows.clear();
    FUpdating = true;
    FList->clear();
    FUpdating = false;
    FEntries.clear();
    TVTGridFilterWindow::ClearValues();
}

void TCheckedFilterWindow::ApplyFilter()
{
    if (FList->count() > 0)
        FList->item(0)->setHidden(true);
    SetFilterActive(true);
}

void TCheckedFilterWindow::SelectOnly(const QString& text)
{
    FUpdating = true;
    for (int i = 1; i < FList->count(); ++i) {
        QListWidgetItem* item = FList->item(i);
        if (!item->isHidden())
            item->setCheckState(FEntries[i - 1]->Caption == text ? Qt::Checked : Qt::Unchecked);
    }
    FUpdating = false;
    UpdateSummary();
    ApplyFilter();
}

bool TCheckedFilterWindow::IsRowSelected(const TVTGridDataClass* row)
{
    if (row)
        return FSelectedRows.contains(row);
    FFilterText.clear();
    FSelectedRows.clear();
    QStringList captions;
    for (int i = 1; i < FList->count(); ++i) {
        QListWidgetItem* item = FList->item(i);
        if (item->isHidden() || item->checkState() != Qt::Checked)
            continue;
        captions << FEntries[i - 1]->Caption;
        for (const TVTGridDataClass* r : FEntries[i - 1]->Rows)
            FSelectedRows.insert(r);
    }
    FFilterText = captions.join(QStringLiteral("; "));
    return false;
}

void TCheckedFilterWindow::AdjustSize(int&, int&, int&, int& height)
{
    const int node = 18;
    const int minimum = node * 6 + 40;
    height = std::max(minimum, std::min(node * FList->count(), node * 20));
}

void TCheckedFilterWindow::SetEntryChecked(const QString& caption, bool checked)
{
    if (QListWidgetItem* item = ItemOf(caption))
        item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
}

bool TCheckedFilterWindow::EntryChecked(const QString& caption) const
{
    const QListWidgetItem* item = ItemOf(caption);
    return item && item->checkState() == Qt::Checked;
}

bool TCheckedFilterWindow::EntryShown(const QString& caption) const
{
    const QListWidgetItem* item = ItemOf(caption);
    return item && !item->isHidden();
}

QListWidgetItem* TCheckedFilterWindow::ItemOf(const QString& caption) const
{
    if (caption == snodeselectall)
        return FList->count() ? FList->item(0) : nullptr;
    for (size_t i = 0; i < FEntries.size(); ++i)
        if (FEntries[i]->Caption == caption)
            return FList->item(static_cast<int>(i) + 1);
    return nullptr;
}

Qt::CheckState TCheckedFilterWindow::SelectAllState() const
{
    return FList->count() ? FList->item(0)->checkState() : Qt::Unchecked;
}

void TCheckedFilterWindow::OK()
{
    if (TVTGridColumn* column = Column())
        column->SetFilterText(QString());
    ApplyFilter();
    hide();
}

void TCheckedFilterWindow::CheckAll(bool checked)
{
    FUpdating = true;
    for (int i = 0; i < FList->count(); ++i)
        if (!FList->item(i)->isHidden() || i == 0)
            FList->item(i)->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    FUpdating = false;
    UpdateSummary();
}

void TCheckedFilterWindow::SetSearchText(const QString& text)
{
    if (FUpdating)
        return;
    const QStringList words = text.toUpper().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    FUpdating = true;
    for (int i = 1; i < FList->count(); ++i) {
        const TFilterDataClass& entry = *FEntries[i - 1];
        QListWidgetItem* item = FList->item(i);
        if (entry.Rows.empty())
            continue;
        item->setHidden(!(text.isEmpty() || CaptionMatchesWords(entry.Caption, words)));
        if (text.isEmpty())
            item->setCheckState(Qt::Checked);
    }
    if (FList->count())
        FList->item(0)->setHidden(false);
    FUpdating = false;
    UpdateSummary();
}

void TCheckedFilterWindow::showEvent(QShowEvent* event)
{
    RefreshVisibility();
    TVTGridFilterWindow::showEvent(event);
}

void TCheckedFilterWindow::RefreshVisibility()
{
    if (FList->count() == 0)
        return;
    FList->item(0)->setHidden(false);
    for (int i = 1; i < FList->count(); ++i) {
        const TFilterDataClass& entry = *FEntries[i - 1];
        const int n = entry.VisibleCount(Grid());
        QListWidgetItem* item = FList->item(i);
        item->setHidden(n == 0);
        item->setText(n ? entry.Caption + QStringLiteral("  ") + QString::number(n) : entry.Caption);
        item->setData(Qt::UserRole, n);
    }
    UpdateSummary();
}

void TCheckedFilterWindow::ItemChanged(QListWidgetItem* item)
{
    if (FUpdating)
        return;
    if (FList->row(item) == 0) {
        if (item->checkState() == Qt::PartiallyChecked)
            return UpdateSummary();
        CheckAll(item->checkState() == Qt::Checked);
        return;
    }
    UpdateSummary();
}

void TCheckedFilterWindow::UpdateSummary()
{
    if (FList->count() == 0)
        return;
    int checked = 0, unchecked = 0;
    for (int i = 1; i < FList->count(); ++i) {
        if (FList->item(i)->isHidden())
            continue;
        (FList->item(i)->checkState() == Qt::Checked ? checked : unchecked)++;
    }
    const bool was = FUpdating;
    FUpdating = true;
    FList->item(0)->setCheckState(checked && !unchecked ? Qt::Checked
                                  : checked            ? Qt::PartiallyChecked
                                                       : Qt::Unchecked);
    FUpdating = was;
}

TCheckedFilterWindow* CreateCheckedFilterWindow(TVTGrid* grid, int columnIndex,
                                                std::function<void(TVTGrid*, TVTGridColumn*, bool)> onApply)
{
    auto* window = new TCheckedFilterWindow(grid, columnIndex);
    window->SetOnApply(std::move(onApply));
    window->LoadValues();
    return window;
}

bool TCheckedFilterWindow::FindTyped(int from)
{
    const QStringList words = FTypedSearch.toUpper().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (int i = std::max(from, 0); i < FList->count(); ++i) {
        QListWidgetItem* item = FList->item(i);
        if (item->isHidden())
            continue;
        const QString caption = i == 0 ? snodeselectall : FEntries[i - 1]->Caption;
        const bool match = FSearchFromStart ? caption.startsWith(FTypedSearch, Qt::CaseInsensitive)
                                            : CaptionMatchesWords(caption, words);
        if (match) {
            FCurrentMatch = item;
            FList->setCurrentItem(item);
            FList->scrollToItem(item, QAbstractItemView::PositionAtCenter);
            return true;
        }
    }
    return false;
}

bool TCheckedFilterWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == FList && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Down && !FTypedSearch.isEmpty() && FCurrentMatch) {
            FindTyped(FList->row(FCurrentMatch) + 1);
            return true;
        }
        const QString text = key->text();
        if (!text.isEmpty() && text.at(0).isPrint() && key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) {
            FTypedSearch += text;
            FCurrentMatch = nullptr;
            if (!FindTyped(0)) {
                FTypedSearch.clear();
                FCurrentMatch = nullptr;
                QApplication::beep();
            }
            return true;
        }
    }
    return TVTGridFilterWindow::eventFilter(watched, event);
}

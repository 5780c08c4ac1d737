/*
 * Supplies the building blocks of the option windows and the life cycle of a window bound to one
 * record. A derived window declares its fields with SetRecord, then LoadRecord reads the row and
 * fills the edits. On closing, CloseQuery decides whether the window may go, and FormClosing then
 * writes the changed record and runs the derived close work. TWriteOnClose links the two steps: it
 * remembers a failed write and the user's answer, so a first close writes silently and a close
 * after a failure asks.
 */
#include "catalog/options/optionsui.h"

#include "app/data/unativesqlfirebird.h"
#include "controls/alignlayout.h"
#include "controls/speedbuttonex.h"
#include "controls/udialoghtml.h"
#include "controls/ueditbtnex.h"
#include "grid/gridroutines.h"
#include "grid/uvocab.h"

#include <QAction>
#include <QCloseEvent>
#include <QLabel>

#include <exception>

namespace kv {

TOnVTGridCreateNativeQuery GridQueryOn(TNativeConnection* connection)
{
    // The lambda keeps just the pointer and reads the parameters when a query is asked for, so the
    // connection must still exist at that moment.
    return [connection](TNativeQuery*& query) {
        auto* own = new TNativeQueryFirebird();
        own->Params() = connection->Params();
        query = own;
    };
}

TEditButtonEx* AddCaptionedField(QWidget* parent, const char* name, const QString& caption, int captionWidth)
{
    auto* row = new QWidget(parent);
    row->setFixedHeight(26);
    AlignChild(row, TAlign::alTop, {4, 4, 4, 0});
    auto* label = new QLabel(caption, row);
    label->setFixedWidth(captionWidth);
    AlignChild(label, TAlign::alLeft);
    auto* field = new TEditButtonEx(row);
    field->setObjectName(QLatin1String(name));
    field->Button()->hide();
    AlignChild(field, TAlign::alClient);
    return field;
}

void ShowPickButton(TEditButtonEx* field)
{
    field->SetDirectInput(false);
    field->SetGlyph(EditButtonGlyph(QStringLiteral("EDITBUTTONEXDROPDOWN")));
    field->SetButtonWidth(20);
    field->Button()->show();
}

QAction* MakeAction(QObject* owner, const char* name, const QString& caption, const QIcon& icon)
{
    auto* action = new QAction(icon, caption, owner);
    action->setObjectName(QLatin1String(name));
    return action;
}

QIcon CellIcon(int index)
{
    return ImageListIcon(GridImages().Icons16, index);
}

TSpeedButtonEx* AddBarButton(QWidget* bar, QAction* action, bool showCaption)
{
    auto* button = new TSpeedButtonEx(bar);
    // Drops the first character of the action's name, so "aCancel" gives "ButtonCancel". Action
    // names therefore need a one-letter prefix.
    button->setObjectName(QStringLiteral("Button") + action->objectName().mid(1));
    button->SetFlat(true);
    button->SetAutoSize(true);
    button->SetAction(action);
    button->SetShowCaption(showCaption);
    if (!action->icon().isNull())
        button->SetGlyph(action->icon().pixmap(16, 16).toImage());
    AlignChild(button, TAlign::alLeft, {0, 0, 2, 0});
    return button;
}

bool TWriteOnClose::MayClose(bool changed)
{
    // Forgets a "No" given at an earlier close; otherwise a close that was then called off would
    // suppress the write of later edits.
    m_leave = false;
    if (!m_refused || !changed)
        return true;
    // Yes lets Write try again, No lets the window close with Write skipped, and anything else
    // keeps the window. The refused mark is not cleared, so after one failure each later close
    // with changes asks.
    switch (HtmlMsgQuestionCancel(QStringLiteral("Сохранить изменения?"))) {
    case TfDialogHtml::ResultYes: return true;
    case TfDialogHtml::ResultNo: m_leave = true; return true;
    default: return false;
    }
}

void TWriteOnClose::Write(const std::function<void()>& write)
{
    if (m_leave)
        return;
    try {
        write();
    } catch (...) {
        // Marked before the exception passes on, since this is what makes the next MayClose ask.
        m_refused = true;
        throw;
    }
}

TfKeyedChildForm::TfKeyedChildForm(TChildDoc* doc, TNativeConnection* connection)
    : TfBaseChildForm(doc, connection)
{
}

TfKeyedChildForm::~TfKeyedChildForm() = default;

void TfKeyedChildForm::SetRecord(const QString& table, std::vector<TRecordField> fields)
{
    // The columns are copied out before the fields are moved away. Both vectors keep the same
    // order, so index i means the same column in m_row and in m_fields.
    std::vector<TGuardedColumnDef> columns;
    for (const TRecordField& field : fields)
        columns.push_back(field.Column);
    m_row = std::make_unique<TGuardedRow>(table, QStringLiteral("FID"), std::move(columns));
    m_fields = std::move(fields);
}

void TfKeyedChildForm::LoadRecord(int key)
{
    SetKey(key);
    if (!m_row)
        return;
    if (!m_row->Read(Connection(), key)) {
        // Nothing to compare with: what the window shows counts as read, so that only a text
        // typed is a change (and then finds the row gone).
        m_row->TakeRead(key, QVariantList(int(m_fields.size()), QString()));
        return;
    }
    for (int i = 0; i < int(m_fields.size()); ++i)
        m_fields[size_t(i)].Edit->SetText(m_row->ReadValue(i).toString());
}

QString TfKeyedChildForm::ReadText(int field) const
{
    return m_row ? m_row->ReadValue(field).toString() : QString();
}

QVariantList TfKeyedChildForm::FieldValues() const
{
    QVariantList values;
    for (int i = 0; i < int(m_fields.size()); ++i) {
        const QString text = m_fields[size_t(i)].Edit->Text();
        // An emptied field without WriteEmpty yields the value read, so it compares as unchanged:
        // with "A" stored, clearing the edit gives "A" again. With WriteEmpty the empty text
        // itself is returned and counts as a change.
        values << (text.isEmpty() && !m_fields[size_t(i)].WriteEmpty ? m_row->ReadValue(i) : QVariant(text));
    }
    return values;
}

bool TfKeyedChildForm::RecordChanged() const
{
    // The order of the tests matters: FieldValues may read from m_row, so the row must exist and
    // be loaded first.
    return m_row && m_row->Loaded() && m_row->Changed(FieldValues());
}

bool TfKeyedChildForm::CloseQuery()
{
    return m_closeWrite.MayClose(RecordChanged());
}

void TfKeyedChildForm::WriteRecord()
{
    if (RecordChanged())
        m_row->Write(Connection(), FieldValues());
}

void TfKeyedChildForm::FormClosing()
{
    // Writes only while the row still belongs to the window's key; a SetKey to another key after
    // loading turns the write off. A failed write throws past ClosingWork, so that runs only after
    // the write succeeded or was skipped.
    if (m_row && m_row->Key() == Key())
        m_closeWrite.Write([this] { WriteRecord(); });
    ClosingWork();
}

void ShowNamePicker(TNativeConnection* connection, const QString& name, const QString& caption, const QString& sql,
                    int documentId, TSelectEvent onSelect)
{
    // Asked before OpenVocab, because afterwards a list exists in both cases. The answer keeps a
    // reused list from getting its column a second time.
    const bool open = FindChildForm<TfVocab>(documentId, false, false) != nullptr;
    TfVocab* voc = OpenVocab(connection, name, caption, sql, QString(), QString(), QString(), QString(), QString(),
                             nullptr, documentId);
    // A list found open answers the window that asked last, not the one that opened it.
    voc->SetOnSelect(std::move(onSelect));
    if (!open) {
        voc->AddGridColumn(QStringLiteral("Наименование"), QStringLiteral("fname"), Qt::AlignLeft, 300, QString());
        voc->SetResultTitleField(QStringLiteral("fname"));
    }
    voc->ShowVocab(true);
}

} // namespace kv

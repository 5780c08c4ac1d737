/*
 * Shows the manufacturers as a list with the edit card at its right and keeps the two on the same
 * record. Leaving a row first saves the card; the new row is loaded into it a moment later by a
 * timer, so quick scrolling does not load each row passed. When the save fails, the focus is sent
 * back to the card's row and the card keeps its edits. Selecting a row and closing the window save
 * the card as well.
 */
#include "catalog/vocab/umanufacturervoc.h"

#include "app/config/applicationuser.h"
#include "app/config/appfolders.h"
#include "catalog/vocab/uframemanufactureredit.h"
#include "controls/alignlayout.h"
#include "controls/udialoghtml.h"
#include "controls/ukvsplitter.h"
#include "grid/uvtgrid.h"
#include "grid/vtgriddataclass.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QHeaderView>
#include <QMdiArea>
#include <QTimer>

namespace kv {

namespace {

const QString stitlevocmanufacturer = QStringLiteral("Справочник производителей");
const QString scolumnnamecaption = QStringLiteral("Наименование");
const QString scolumnpriority = QStringLiteral("Приоритет");
const QString smanufacturernewname = QStringLiteral("Новый производитель");
// The text already ends with the from clause, so anything appended has to continue from there, as
// the where of the list query does.
const QString kFields = QStringLiteral(
    "fid,fnumber,fname,fimage,forder,fseourl,fseotitle,fseoh2,fseokeywords,fseodescription from tmanufacturer");

} // namespace

// The row with fid 0 is kept out of the list, which fits the card, where key 0 stands for no
// manufacturer.
TManufacturerVoc::TManufacturerVoc(TChildDoc* doc, TNativeConnection* connection)
    : TfVocab(doc, connection, QStringLiteral("SelectVocManufacturer"), stitlevocmanufacturer,
              QStringLiteral("select ") + kFields + QStringLiteral(" where fid<>0 order by fname"),
              QStringLiteral("insert into tmanufacturer (fid,fname,forder)values (:fid,:fname,:forder)"), QString(),
              QStringLiteral("delete from tmanufacturer where (fid = :fid)"), QStringLiteral("select first 1 ") + kFields,
              QStringLiteral("TMANUFACTURER"), nullptr)
{
}

TManufacturerVoc::~TManufacturerVoc() = default;

bool TManufacturerVoc::MayAdd()
{
    return AppUser().HasRight(kRightManufacturers, rmInsert, true);
}

bool TManufacturerVoc::MayDelete()
{
    return AppUser().HasRight(kRightManufacturers, rmDelete, true);
}

QString TManufacturerVoc::WidthKey() const
{
    return QStringLiteral("windows/") + SettingsName() + QStringLiteral("/RightSplitter/Width");
}

void TManufacturerVoc::DoBeforeShow(QObject*, QWidget* clientPanel)
{
    // Each focus change restarts this single-shot timer: with the arrow key held down over ten
    // rows at less than 300 ms apiece, only the last one is loaded.
    m_timer = new QTimer(this);
    m_timer->setInterval(300);
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, [this] {
        // After a refused move the card must keep its unsaved edits, so nothing is loaded over
        // them.
        if (!m_card || m_moveRefused)
            return;
        // The card's changes are saved with their row re-read also when the focus came back to
        // the same row (a click into the list), which moves no row for the save before it.
        if (!SaveCardAtMove())
            return;
        // An empty list has no focused row; key 0 then empties the card's fields.
        TVTGridDataClass* row = Grid->FocusedRow();
        m_card->LoadManufacturer(row ? row->ID : 0);
    });
    m_card = CreateManufacturerEditFrame(clientPanel, Connection());
    m_card->SetupToolbar(findChild<QWidget*>(QStringLiteral("Toolbar")));
    m_card->SetConfigPrefix(SettingsName() + QStringLiteral("FrameManufacturer/"));
    // Stays disabled until DoAfterDataLoad finds at least one row.
    m_card->setEnabled(false);
    m_card->resize(ConfigReadInteger(WidthKey(), m_card->width()), m_card->height());
    AlignChild(m_card, TAlign::alRight);
    auto* splitter = new TKVSplitter(clientPanel, TAlign::alRight);
    splitter->setObjectName(QStringLiteral("RightSplitter"));
    AlignChild(splitter, TAlign::alRight);
}

// The timer is created in DoBeforeShow; focus changes before that are ignored.
void TManufacturerVoc::DoFocusChange(TVTGrid*, TVTGridDataClass*, int)
{
    if (m_timer)
        m_timer->start();
}

void TManufacturerVoc::DoBeforeFocusChange(TVTGrid*, TVTGridDataClass* row, int)
{
    // Only leaving the row the card holds calls for a save. In a quick move 5, 6, 7 the card still
    // holds 5 when row 6 is left, and its edits were already handled when row 5 was left.
    if (!m_card || !row || row->ID != m_card->Key())
        return;
    m_moveRefused = false;
    if (SaveCardAtMove())
        return;
    // The list shows the card's row again, so that the two show one record.
    m_moveRefused = true;
    // The focus change is still under way here, so going back waits for the event loop. The key is
    // kept instead of the row pointer, and the row is looked up again because it may be gone by
    // then.
    const int key = m_card->Key();
    QTimer::singleShot(0, this, [this, key] {
        if (TVTGridDataClass* back = Grid->FindRowByID(key))
            Grid->FocusRow(back, false);
    });
}

// False means that the edits were not saved, and the callers then leave the card on its record.
bool TManufacturerVoc::SaveCardAtMove()
{
    return SaveGuarded([this] { SaveCard(); });
}

void TManufacturerVoc::DoAfterDataLoad()
{
    if (m_card)
        m_card->setEnabled(Grid->RowCount() > 0);
}

// The row is read again after the save so that the list shows the new values. If the save throws,
// the row stays untouched and the error goes to the caller.
void TManufacturerVoc::SaveCard()
{
    if (!m_card || !m_card->IsModified())
        return;
    m_card->SaveManufacturer();
    if (TVTGridDataClass* row = Grid->FindRowByID(m_card->Key()))
        Grid->RefreshRow(row);
}

// An error in the save leaves this method before the selection is made.
void TManufacturerVoc::Select()
{
    // The row handed over carries what the card holds.
    SaveCard();
    TfVocab::Select();
}

// Passes on only whether the card has unsaved edits; without a card there are none.
bool TManufacturerVoc::CloseQuery()
{
    return m_closeWrite.MayClose(m_card && m_card->IsModified());
}

// The timer stops first, so that a pending load cannot change the card while the window closes.
// The width is stored before the save and so does not depend on its outcome.
void TManufacturerVoc::FormClosing()
{
    // Whatever closes the list, the card's edits are kept.
    if (m_timer)
        m_timer->stop();
    if (m_card)
        ConfigWriteInteger(WidthKey(), m_card->width());
    m_closeWrite.Write([this] { SaveCard(); });
}

TManufacturerVoc* ShowManufacturerVoc(TNativeConnection* connection, TBroadcastEvent onBroadcast, int key,
                                      bool pickMode, TSelectEvent onSelect)
{
    // The browsing list may ask or save first; the wait is bounded.
    if (pickMode)
        CloseChildAndWait(FindChildForm<TManufacturerVoc>(1, false, false), 5000);
    // Without a document container the list gets no child document, and only its own size is set.
    TChildDoc* doc = MultiDocContainer ? NewChildDoc(1) : nullptr;
    auto* voc = new TManufacturerVoc(doc, connection);
    voc->SetModalMode(pickMode);
    voc->resize(700, 500);
    if (doc)
        doc->resize(700, 500);
    voc->InitialID = key;
    voc->SetOnSelect(std::move(onSelect));
    voc->AddGridColumn(scolumnnamecaption, QStringLiteral("fname"), Qt::AlignLeft, 200, smanufacturernewname);
    // At least wide enough for its caption.
    const int priorityWidth = qMax(60, voc->Grid->header()->fontMetrics().horizontalAdvance(scolumnpriority) + 16);
    voc->AddGridColumn(scolumnpriority, QStringLiteral("forder"), Qt::AlignLeft, priorityWidth, QStringLiteral("0"));
    voc->SetResultTitleField(QStringLiteral("fname"));
    voc->SetOnBroadcast(std::move(onBroadcast));
    // Section 0 is the name column, which must have been added by now. It takes the width left
    // over, so its 200 is only a starting value.
    voc->Grid->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    // Comes last, as the start row, the columns and the handlers set above have to be in place
    // when the list is shown.
    voc->ShowVocab(pickMode);
    return voc;
}

} // namespace kv

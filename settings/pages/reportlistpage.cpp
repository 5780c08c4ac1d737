/*
 * Lists the stored reports of one task in a grid and lets the user add, import, rename, delete and
 * design them, keeping each TREPORTS row together with its template file in the reports folder.
 * Build has to run first, since it makes the grid and the actions; ShowTask then picks the task
 * and reloads the list. The action handlers begin with UpdateActions and stop if their action is
 * disabled, which is also what assures the row handlers of a focused row. New reports come either
 * from the type picker followed by the add dialog, or from a template file, and both ways end in
 * AddReportWithFile and AppendReportRow. The two renames write against the value the list last
 * read and keep their dialog open when that write is refused.
 */
#include "settings/pages/reportlistpage.h"

#include "app/config/appfolders.h"
#include "app/config/applicationuser.h"
#include "app/data/guardedupdate.h"
#include "app/data/unativesqlfirebird.h"
#include "app/tableroutines.h"
#include "controls/alignlayout.h"
#include "controls/udialoghtml.h"
#include "grid/gridroutines.h"
#include "grid/uinputdialog.h"
#include "grid/uvocab.h"
#include "grid/uvtgrid.h"
#include "grid/vtgriddataclass.h"
#include "settings/data/reportlistdata.h"
#include "settings/ui/settingswidgets.h"

#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QPointer>

namespace kv {

namespace {


// Runs a page operation; a refused file name or a failed file operation is shown and
// stops it, as the error handler would for any other failure.
template <class F>
void Guarded(F&& work)
{
    // Only EReportFileError is caught; a database failure, for instance, passes on to the caller.
    // A return inside the work leaves the lambda alone, so the code after Guarded still runs, and
    // the methods that need a result take it out through a captured variable.
    try {
        work();
    } catch (const EReportFileError& e) {
        HtmlMsgError(e.Message());
    }
}

} // namespace

TReportListPage::TReportListPage(QWidget* window, TNativeConnection* connection, QObject* parent)
    : QObject(parent), m_window(window), m_connection(connection)
{
}

// The callers append a bare file name to this without adding a separator, so the configured path
// has to end with one.
QString TReportListPage::ReportsFolder() const
{
    return AppFolders ? AppFolders->ReportsPath : QString();
}

// Build asks with showMessage false just to set the button states; the handlers ask again with
// true, when the user has really started something.
bool TReportListPage::Rights(int mode, bool showMessage) const
{
    return AppUser().HasRight(kRightSettings, mode, showMessage);
}

void TReportListPage::Build(QWidget* panel)
{
    // These two are read once and only steer the enabled states. A handler asks for its right
    // again when it runs, so a right lost since then still stops the action.
    m_canInsert = Rights(rmInsert, false);
    m_canModify = Rights(rmModify, false);
    aReportAdd = NewSettingsAction(panel, "aReportAdd", QStringLiteral("Добавить отчет"), 8);
    aReportRename = NewSettingsAction(panel, "aReportRename", QStringLiteral("Изменить наименование отчета"), -1);
    aReportDel = NewSettingsAction(panel, "aReportDel", QStringLiteral("Удалить"), 10);
    aReportEdit = NewSettingsAction(panel, "aReportEdit", QStringLiteral("Дизайнер отчета"), 36);
    aReportRenameFileName = NewSettingsAction(panel, "aReportRenameFileName", QStringLiteral("Изменить имя файла"), -1);
    aReportSetupFromFile = NewSettingsAction(panel, "aReportSetupFromFile", QStringLiteral("Добавить отчет из файла *.fr3"), -1);
    connect(aReportAdd, &QAction::triggered, this, &TReportListPage::aReportAddExecute);
    connect(aReportRename, &QAction::triggered, this, &TReportListPage::aReportRenameExecute);
    connect(aReportDel, &QAction::triggered, this, &TReportListPage::aReportDelExecute);
    connect(aReportEdit, &QAction::triggered, this, &TReportListPage::aReportEditExecute);
    connect(aReportRenameFileName, &QAction::triggered, this, &TReportListPage::aReportRenameFileNameExecute);
    connect(aReportSetupFromFile, &QAction::triggered, this, &TReportListPage::aReportSetupFromFileExecute);
    pmReportsList = new QMenu(panel);
    pmReportsList->setObjectName(QStringLiteral("pmReportsList"));
    pmReportsList->addActions({aReportAdd, aReportRename, aReportDel});
    pmReportsList->addSeparator();
    pmReportsList->addAction(aReportEdit);
    pmReportsList->addSeparator();
    pmReportsList->addActions({aReportRenameFileName, aReportSetupFromFile});
    NewButtonBar(panel, "ToolbarReports",
                 {{aReportAdd, "ButtonAddReport"}, {aReportDel, "ButtonDelReport"}, {aReportEdit, "ButtonEditReport"}});

    m_grid = CreateVTGrid(
        QStringLiteral("settingreportslist"), panel, OwnAttachmentQueries(m_connection),
        [this](TVTGrid*, QString& sql) {
            // The statement takes m_task when the grid asks for it, not when Build runs, so
            // ShowTask needs only to change m_task and reload. The inner join leaves out a report
            // whose type has no row in treportstype.
            sql = QStringLiteral("select     r.fid,    r.fguid,    r.fname,    r.ftype,    r.fsortorder,    r.faccessclient,    "
                                 "r.fsourcefilename,    r.fparams,    r.FPREVIEW,    rt.fname as typename,    rt.fdeftitle,    "
                                 "rt.ftype as tasktype from treports r inner join treportstype rt on (r.ftype = rt.fid) where "
                                 "   (      (rt.ftype = ") +
                  QString::number(int(m_task)) + QStringLiteral(")") + QStringLiteral("   )");
        },
        [this](TVTGrid*, TVTGridDataClass*, int) { UpdateActions(); }, nullptr, nullptr,
        [](TVTGrid*, TVTGridDataClass*, int column, int& index, TImageList*& images) {
            // Each row gets the same picture, and only in the title column. This counts on the
            // title column being column 0, so it has to stay the first one added below.
            if (column == 0) {
                images = GridImages().Toolbar16;
                index = 37;
            }
        },
        nullptr, nullptr, false, false);
    AddGridTitleColumn(m_grid, QStringLiteral("Наименование"), QStringLiteral("fname"), Qt::AlignLeft, 300);
    // The width saved in the configuration wins; 200 applies when none is stored.
    m_grid->AddColumn(QStringLiteral("Вид отчета"), QStringLiteral("typename"), Qt::AlignLeft,
                      ConfigReadInteger(QStringLiteral("tables/settingreportslist/column/typename/width"), 200), false);
    m_grid->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_grid, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        // The states are brought up to date before the menu opens, so that it matches the row
        // focused now.
        UpdateActions();
        pmReportsList->popup(m_grid->viewport()->mapToGlobal(at));
    });
    // What UpdateActions tests, the loaded state and the row count, changes with a load, so the
    // actions are worked out again after each one.
    m_grid->OnAfterDataLoad.Connect(this, [this](TVTGrid*) { UpdateActions(); });
    ListenToRecordChanges(m_grid, m_connection, QStringLiteral("TREPORTS"));
    AlignChild(m_grid, TAlign::alClient);
    m_grid->LoadData(-1);
    UpdateActions();
}

// Any page other than the three report pages sets the task to None. The grid then keeps its rows,
// but the actions that need a loaded list go off, because UpdateActions counts the list as loaded
// only under a real task. A call without a grid just records the task.
void TReportListPage::ShowTask(settings::TSettingPage page)
{
    switch (page) {
    case settings::TSettingPage::Reports: m_task = TReportTask::Catalog; break;
    case settings::TSettingPage::EditorReports: m_task = TReportTask::Editor; break;
    case settings::TSettingPage::ClientReports: m_task = TReportTask::Client; break;
    default: m_task = TReportTask::None; break;
    }
    if (!m_grid || m_task == TReportTask::None) {
        UpdateActions();
        return;
    }
    // The rows still belong to the previous task and are dropped before the query runs for the new
    // one.
    m_grid->ClearData();
    m_grid->LoadData(-1);
    UpdateActions();
}

// Works out the states in steps: a task with loaded data, then a focused row in it, then the
// cached right. With an empty list, for example, adding can be enabled while renaming, deleting
// and designing are not. The handlers rely on this: an enabled row action means FocusedRow() is
// not null, and they read its ID without a further test.
void TReportListPage::UpdateActions()
{
    if (!m_grid)
        return;
    const bool loaded = m_task != TReportTask::None && m_grid->DataLoaded();
    const bool row = loaded && m_grid->RowCount() > 0 && m_grid->FocusedRow();
    aReportAdd->setEnabled(loaded && m_canInsert);
    // No delete right is cached, so any focused row enables this; aReportDelExecute asks for
    // rmDelete before it does anything.
    aReportDel->setEnabled(row);
    aReportEdit->setEnabled(row && m_canModify);
    aReportRename->setEnabled(row && m_canModify);
    aReportRenameFileName->setEnabled(row && m_canModify);
    // Import needs neither a focused row nor a loaded list, only both rights.
    aReportSetupFromFile->setEnabled(m_canInsert && m_canModify);
}

// Shows a report just stored without reading the list again. The row must be focused before the
// values are set, because the setters take no row. Only four fields are filled; others from the
// query, such as fsortorder, are not set here.
void TReportListPage::AppendReportRow(int key, const QString& name, const QString& fileName, const QString& typeName, int type)
{
    TVTGridDataClass* row = m_grid->AppendRow(key);
    m_grid->FocusRow(row, false);
    m_grid->SetValueAsString(QStringLiteral("fname"), name);
    m_grid->SetValueAsString(QStringLiteral("FSOURCEFILENAME"), fileName);
    m_grid->SetValueAsString(QStringLiteral("typename"), typeName);
    m_grid->SetValueAsInteger(QStringLiteral("ftype"), type);
    m_grid->RefreshRow(row);
    UpdateActions();
}

// Only starts the addition. The work goes on in callbacks: the type picked here opens the add
// dialog, and that dialog's answer calls AddReportFromTemplate.
void TReportListPage::aReportAddExecute()
{
    UpdateActions();
    if (!aReportAdd->isEnabled() || !Rights(rmInsert, true))
        return;
    // Only types of the current task are offered, so the new report belongs in the list on screen.
    TfVocab* pick = OpenVocabSelect(m_connection, QStringLiteral("SelectReportType"), QStringLiteral("Выберите вид отчета"),
                                    QStringLiteral("select * from treportstype where ftype = ") + QString::number(int(m_task)) +
                                        QStringLiteral(" order by fname"),
                                    QString(), QString(), QString(), QString(), QString(), nullptr, 0);
    pick->AddGridColumn(QStringLiteral("Наименование"), QStringLiteral("FName"), Qt::AlignLeft, 200, QString());
    // Makes the type's default title, not its name, the title handed to the callback, where it
    // becomes the title given to the add dialog.
    pick->SetResultTitleField(QStringLiteral("FDEFTITLE"));
    // The callbacks run later, when the page may already be destroyed. The guarded pointer is then
    // null and they do nothing; a captured this would dangle.
    QPointer<TReportListPage> self(this);
    pick->SetOnSelect([self](QObject*, int typeId, const QString& title, const QString&, const QString&, const QString&) {
        if (!self || !ReportTemplateHooks().ShowReportAdd)
            return;
        // The list's own window comes back after the dialog, not the tab the picker left in front.
        ReportTemplateHooks().ShowReportAdd(self->m_connection, typeId, title, ChildDocOf(self->m_window),
                                            [self](QObject*, int existingId, const QString& mode, const QString& name,
                                                   const QString& file, const QString& type) {
                                                if (self)
                                                    self->AddReportFromTemplate(existingId, mode.toInt(), name, file, type.toInt());
                                            });
    });
    pick->ShowVocab(true);
}

// The mode chooses the template's source: 0 copies the file of the report existingId, 1 reads the
// file at path, 2 takes the blank template, and any other value adds nothing. The bytes are
// complete before a key is drawn or anything is stored, so a source that cannot be read leaves the
// list as it was.
void TReportListPage::AddReportFromTemplate(int existingId, int mode, const QString& name, const QString& path, int typeId)
{
    Guarded([&] {
        const QString folder = ReportsFolder();
        QByteArray bytes;
        // The source is checked first; a missing one adds nothing and says nothing.
        if (mode == 0) {
            auto q = CreateNativeQuery(m_connection);
            q->SetSQL(QStringLiteral("select first 1 fsourcefilename from treports where fid=:fid"));
            q->SetParamIntegerByName(QStringLiteral("fid"), existingId);
            q->Open();
            if (q->Eof())
                return;
            // The stored name is checked before it is joined to the folder; a refused one ends the
            // work here with a message from Guarded.
            const QString source = CheckedReportFileName(q->FieldAsString(QStringLiteral("fsourcefilename")));
            if (!QFileInfo::exists(folder + source))
                return;
            bytes = ReadReportFile(folder + source);
        } else if (mode == 1) {
            if (path.isEmpty() || !QFileInfo::exists(path))
                return;
            bytes = ReadReportFile(path);
        } else if (mode == 2) {
            if (ReportTemplateHooks().BlankTemplate)
                bytes = ReportTemplateHooks().BlankTemplate();
        } else {
            return;
        }
        // The type's name is needed only for the grid row, which is filled by hand. An unknown
        // type leaves that column empty.
        auto q = CreateNativeQuery(m_connection);
        q->SetSQL(QStringLiteral("select first 1 fname from treportstype where fid =") + QString::number(typeId));
        q->Open();
        const QString typeName = q->Eof() ? QString() : q->FieldAsString(QStringLiteral("fname"));
        q->Close();
        TNewReport report;
        // The key comes first because the file name is built from it: key 57 gives "report57.fr3".
        report.Key = int(m_connection->GetNextValue(QStringLiteral("TREPORTS")));
        report.Name = name;
        report.Type = typeId;
        report.FileName = QStringLiteral("report") + QString::number(report.Key) + QStringLiteral(".fr3");
        report.Task = m_task;
        // The grid row follows the stored report, so an exception here leaves no row in the list
        // for a report that was not added.
        AddReportWithFile(m_connection, folder, report, bytes);
        AppendReportRow(report.Key, name, report.FileName, typeName, typeId);
        // A template that does not load stays as it was copied.
        if (ReportTemplateHooks().RewriteTemplate)
            ReportTemplateHooks().RewriteTemplate(folder + report.FileName, name, QStringLiteral("kovrel10"), typeId);
    });
}

void TReportListPage::aReportSetupFromFileExecute()
{
    UpdateActions();
    // Both rights are required because an import may either insert a new report or overwrite the
    // file of an existing one.
    if (!aReportSetupFromFile->isEnabled() || !Rights(rmInsert, true) || !Rights(rmModify, true))
        return;
    QString path;
    if (!ExecuteOpenDialog(QStringLiteral("Выберите файл отчета"), QStringLiteral("Отчет (*.fr3)|*.fr3"), QString(), path))
        return;
    ImportReportFile(path);
}

// Makes its checks and asks its question before anything is written: the template must be
// readable, of an importable kind and of a type found in the table. A template that ReadTemplate
// turns down ends the import without a message.
void TReportListPage::ImportReportFile(const QString& path)
{
    Guarded([&] {
        QString application, typeText;
        if (!ReportTemplateHooks().ReadTemplate || !ReportTemplateHooks().ReadTemplate(path, &application, &typeText))
            return;
        bool ok = false;
        int type = typeText.trimmed().toInt(&ok);
        // A failed toInt answers 0, which could pass for a real type number, so text such as "abc"
        // becomes -1 instead. Spaces around a number do no harm: " 12 " gives 12.
        if (!ok)
            type = -1;
        QString name = QStringLiteral("Новый отчет");
        QString target = QFileInfo(path).fileName();
        if (!ImportableTemplate(application, type)) {
            HtmlMsgError(QStringLiteral("Неизвестный файл отчета!"));
            return;
        }
        const TReportTypeInfo info = ReadReportType(m_connection, type);
        // Stays -1 when the type is not in the table, and the check further down then stops the
        // import.
        int task = -1;
        QString typeName;
        if (info.Found) {
            name = info.DefTitle;
            task = info.Task;
            typeName = info.Name;
        }
        bool replace = false;
        // A result of 0 or more means that a listed report already uses this file name. Yes
        // overwrites its file, No clears the target so that a name is made from the new key, and
        // any other answer drops the import.
        if (!target.isEmpty() && ReportIdByFileName(m_connection, target) >= 0) {
            const int answer = HtmlMsgQuestionCancel(
                QStringLiteral("Отчет с именем файла «<b>%1</b>» уже существует в списке. Заменить новым файлом?").arg(target));
            if (answer == TfDialogHtml::ResultYes)
                replace = true;
            else if (answer == TfDialogHtml::ResultNo)
                target.clear();
            else
                return;
        }
        if (task == -1) {
            HtmlMsgError(QStringLiteral("Тип отчета не поддерживается данной версией программы или не задан!"));
            return;
        }
        const QByteArray bytes = ReadReportFile(path);
        if (replace) {
            // Only the file's content changes. The existing row keeps its key, name and type, so
            // no grid row is appended.
            WriteReportFile(ReportsFolder() + CheckedReportFileName(target), bytes);
        } else {
            TNewReport report;
            report.Key = int(m_connection->GetNextValue(QStringLiteral("TREPORTS")));
            report.Name = name;
            report.Type = type;
            // The imported file keeps its own name unless the user answered No above: with key 58
            // the name is then "report58.fr3".
            report.FileName = target.isEmpty() ? QStringLiteral("report") + QString::number(report.Key) + QStringLiteral(".fr3") : target;
            report.Task = m_task;
            AddReportWithFile(m_connection, ReportsFolder(), report, bytes);
            AppendReportRow(report.Key, name, report.FileName, typeName, type);
        }
        HtmlMsgInformation(QStringLiteral("Файл отчета успешно добавлен."));
    });
}

// Repeats the dialog until RenameReport answers true or the user cancels.
void TReportListPage::aReportRenameExecute()
{
    UpdateActions();
    if (!aReportRename->isEnabled())
        return;
    QString text = m_grid->GetValueAsString(QStringLiteral("fname"));
    m_renamedGone = false;
    QString prompt = QStringLiteral("Наименование");
    // A refused name comes back in the dialog as typed, with the name now stored beside it: the
    // next «ОК» is compared with that name, which the user has now seen.
    while (ShowInputDialog(QStringLiteral("Задайте новое наименование"), prompt, text, true)) {
        if (RenameReport(text))
            break;
        if (!m_refusedOver.isEmpty())
            prompt = QStringLiteral("Наименование (другой пользователь сохранил «%1»)").arg(m_refusedOver);
    }
    // A report found deleted is taken out only now, because RenameReport uses the focused row's ID
    // on each try; removing it earlier could turn the next try on another row.
    if (m_renamedGone && m_grid->FocusedRow()) {
        m_grid->RemoveRow(m_grid->FocusedRow());
        UpdateActions();
    }
}

// Answers whether the dialog may close, not whether the name was stored. Blank text or a missing
// right also gives true; only a failed write of the row gives false.
bool TReportListPage::RenameReport(const QString& text)
{
    UpdateActions();
    if (!aReportRename->isEnabled() || text.trimmed().isEmpty() || !Rights(rmModify, true))
        return true;
    bool written = true;
    m_refusedOver.clear();
    Guarded([&] {
        const int key = m_grid->FocusedRow()->ID;
        // Against the name the list read: never over a name another program stored since.
        try {
            // If the list read "A" and the table now holds "B", the write is refused and the row
            // is read again. The next try compares with "B" and succeeds unless the name has
            // changed once more.
            TGuardedRow(QStringLiteral("TREPORTS"), QStringLiteral("FID"), {{"FNAME", u"Наименование", TGuardKind::Text}},
                        key, {m_grid->GetValueAsString(QStringLiteral("fname"))})
                .Write(m_connection, {text});
        } catch (const std::exception& failure) {
            written = false;
            HtmlMsgError(PlainInMessage(QStringLiteral("Наименование отчета не изменено. ") + ShownRefusalText(failure, QString())));
            // The list shows the name now stored, and a name given again is written against it:
            // the user has seen the other program's change. A report deleted meanwhile leaves the
            // list once the dialog is closed.
            if (dynamic_cast<const EEditConflict*>(&failure)) {
                // m_refusedOver is set only when the row could be read again; otherwise it stays
                // empty and the dialog keeps its prompt.
                if (RereadRecordRow(m_grid, m_connection, m_grid->FocusedRow(), QStringLiteral("TREPORTS"),
                                    QStringLiteral("FID")))
                    m_refusedOver = m_grid->GetValueAsString(QStringLiteral("fname"));
            } else if (dynamic_cast<const EEditedRecordDeleted*>(&failure)) {
                m_renamedGone = true;
            }
            return;
        }
        // The list shows the name stored once the write is announced.
        const QString file = CheckedReportFileName(m_grid->GetValueAsString(QStringLiteral("fsourcefilename")));
        // The template is given the new name too, but only after the row is written, so a refused
        // rename leaves the file untouched.
        if (ReportTemplateHooks().RewriteTemplate)
            ReportTemplateHooks().RewriteTemplate(ReportsFolder() + file, text, QStringLiteral("kovrel8"),
                                                  m_grid->GetValueAsInteger(QStringLiteral("ftype")));
    });
    return written;
}

void TReportListPage::aReportRenameFileNameExecute()
{
    UpdateActions();
    if (!aReportRenameFileName->isEnabled())
        return;
    // The user edits the name without its last extension, so "sales.2.fr3" is shown as "sales.2";
    // RenameReportFile puts the extension back.
    QString text = QFileInfo(m_grid->GetValueAsString(QStringLiteral("fsourcefilename"))).completeBaseName();
    QString prompt = QStringLiteral("Имя файла (без учета расширения)");
    while (ShowInputDialog(QStringLiteral("Задайте новое имя файла отчета (*.fr3)"), prompt, text, true)) {
        if (RenameReportFile(text))
            break;
        if (!m_refusedOver.isEmpty())
            prompt = QStringLiteral("Имя файла (другой пользователь сохранил «%1»)").arg(m_refusedOver);
    }
}

// Copies the file under the new name, points the row at the copy and only then removes the old
// file, so the file named by the row exists at each step. False, which brings the dialog back,
// comes only from a failed write of the row; a name already taken shows its message and ends the
// renaming.
bool TReportListPage::RenameReportFile(const QString& text)
{
    UpdateActions();
    if (!aReportRenameFileName->isEnabled() || text.trimmed().isEmpty() || !Rights(rmModify, true))
        return true;
    bool written = true;
    m_refusedOver.clear();
    Guarded([&] {
        const QString folder = ReportsFolder();
        const QString oldName = CheckedReportFileName(m_grid->GetValueAsString(QStringLiteral("fsourcefilename")));
        const QString newName = CheckedReportFileName(WithReportExtension(text));
        // This also catches an unchanged name. Without it the old and new paths would be the same,
        // and the removal at the end would delete the report's only file.
        if (QFileInfo::exists(folder + newName)) {
            HtmlMsgError(PlainInMessage(QStringLiteral("Файл с именем «%1» уже существует. Задайте другое имя файла.").arg(newName)));
            return;
        }
        WriteReportFile(folder + newName, ReadReportFile(folder + oldName));
        // Against the file name the list read: a row another program pointed at another file, or
        // deleted, keeps its file and the copy goes.
        try {
            TGuardedRow(QStringLiteral("TREPORTS"), QStringLiteral("FID"),
                        {{"FSOURCEFILENAME", u"Файл отчета", TGuardKind::Text}}, m_grid->FocusedRow()->ID,
                        {m_grid->GetValueAsString(QStringLiteral("fsourcefilename"))})
                .Write(m_connection, {newName});
        } catch (const std::exception& failure) {
            // The row still names another file, so the copy just made is taken away again and the
            // old file stays.
            QFile::remove(folder + newName);
            written = false;
            HtmlMsgError(PlainInMessage(QStringLiteral("Файл отчета не переименован. ") + SaveRefusalText(failure, QString())));
            // The list shows the file now stored, and a name given again is written against it.
            if (dynamic_cast<const EEditConflict*>(&failure)
                && RereadRecordRow(m_grid, m_connection, m_grid->FocusedRow(), QStringLiteral("TREPORTS"),
                                   QStringLiteral("FID")))
                m_refusedOver = m_grid->GetValueAsString(QStringLiteral("fsourcefilename"));
            return;
        }
        // Brings the new file name into the grid, where the later actions take it from. The old
        // name was kept in oldName beforehand, so the removal below still finds the old file.
        RereadRecordRow(m_grid, m_connection, m_grid->FocusedRow(), QStringLiteral("TREPORTS"), QStringLiteral("FID"));
        QFile::remove(folder + oldName);
    });
    return written;
}

void TReportListPage::aReportDelExecute()
{
    UpdateActions();
    if (!aReportDel->isEnabled() || !Rights(rmDelete, true))
        return;
    const QString name = m_grid->GetValueAsString(QStringLiteral("fname"));
    if (HtmlMsgQuestion(QStringLiteral("Вы действительно хотите <b>удалить</b> отчет «%1»?").arg(name))
        != TfDialogHtml::ResultYes)
        return;
    // Deletes by key alone: unlike the renames, it is not held up by a change another program has
    // made to the row.
    auto q = CreateNativeQuery(m_connection);
    q->SetSQL(QStringLiteral("DELETE FROM TREPORTS WHERE (FID = :FID)"));
    q->SetParamIntegerByName(QStringLiteral("FID"), m_grid->FocusedRow()->ID);
    q->ExecSQL();
    // The template file stays: a later import of it makes a new row.
    m_grid->DeleteFocusedRow();
    // The focused row is gone; if it was the last one, the row actions have to go off.
    UpdateActions();
}

void TReportListPage::aReportEditExecute()
{
    UpdateActions();
    // Templates run SQL: the designer also needs its own right.
    if (!aReportEdit->isEnabled() || !Rights(rmModify, true) || !AppUser().HasRight(QStringLiteral("print_designer"), rmFull, true))
        return;
    Guarded([&] {
        // The designer hook is given the bare file name, while RewriteTemplate is given the path
        // with the folder.
        const QString file = CheckedReportFileName(m_grid->GetValueAsString(QStringLiteral("FSOURCEFILENAME")));
        if (ReportTemplateHooks().DesignReport)
            ReportTemplateHooks().DesignReport(m_connection, file);
    });
}

} // namespace kv

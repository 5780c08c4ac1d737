#pragma once

// The client windows on the offscreen platform over a real database: the program's folders
// (for the file archives and settings), the picture lists, the stored grid views, and a
// client maker. Open windows are closed after each test.

#include "app/config/appconst.h"
#include "app/config/appfolders.h"
#include "app/config/applicationuser.h"
#include "app/data/uvtgridviewport.h"
#include "app/modulehooks.h"
#include "controls/fbasechildform.h"
#include "controls/ueditbtnex.h"
#include "documents/clients/uclientdata.h"
#include "documents/clients/uformclientedit.h"
#include "grid/uinputdialog.h"
#include "grid/uvtgrid.h"
#include "grid/vtgriddatathread.h"
#include "tests/documents/documentsfixture.h"
#include "tests/support/iconsetimages.h"
#include "tests/support/dialoganswer.h"
#include "tests/support/tempdatafolder.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

namespace kvtest {

// Answers the next input dialog with a text (or cancels it) and keeps whether it was masked.
struct InputAnswer {
    explicit InputAnswer(const QString& text, bool ok = true)
    {
        QTimer::singleShot(20, [this, text, ok] { Poll(text, ok); });
    }
    void Poll(const QString& text, bool ok)
    {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<TfInputDialog*>(w); d && d->isVisible()) {
                shown = true;
                caption = d->windowTitle();
                masked = d->EditValue->Edit()->echoMode() == QLineEdit::Password;
                d->EditValue->SetText(text);
                (ok ? d->ButtonOK : d->ButtonCancel)->click();
                return;
            }
        QTimer::singleShot(20, [this, text, ok] { Poll(text, ok); });
    }
    bool shown = false;
    bool masked = false;
    QString caption;
};

} // namespace kvtest

class ClientWindowsTest : public DocumentsDbTest {
protected:
    void SetUp() override
    {
        kv::InitAppHelpers(folder.programDir() + "/kovrel10");
        DocumentsDbTest::SetUp();
        kv::VTGridViewports().Clear();
        kv::VTGridViewports().LoadFromDatabase(conn.get());
        kv::AppConst().PricingMode = true;
        kv::SetRightDeniedHandler([this](const QString& message) { denied << message; });
    }
    void TearDown() override
    {
        for (kv::TfBaseChildForm* form : kv::TfBaseChildForm::OpenForms())
            if (form->ChildDoc())
                delete form->ChildDoc();
        EXPECT_TRUE(TVTGridDataThread::WaitForAll(20000));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        kv::ModuleHooks() = kv::TModuleHooks();
        kv::AppConst().PricingMode = false;
        kv::SetRightDeniedHandler(nullptr);
        DocumentsDbTest::TearDown();
        kv::FreeAppHelpers();
    }
    int Client(const QString& number, const QString& name)
    {
        kv::TClientDataClass c;
        const int id = c.CreateClient(conn.get(), number, name, true);
        c.SetClientFio("Иванов Иван");
        c.SetEmail(number.toLower() + "@mail.ru");
        c.SetPhone("+7 900 000-00-00");
        c.SetTown("Тверь");
        c.Save(conn.get());
        return id;
    }
    // Sets one switch of the clients' right for role 0.
    void Grant(const char* column, int value)
    {
        Exec(QString("update tpermissions_to_roles set %1=%2 where fidrole=0 and fidpermissions=(select fid from "
                     "tmembers_permissions where fname='register_clients')")
                 .arg(column)
                 .arg(value));
    }
    // The card of the client with its lists loaded; null when it did not open.
    kv::TfFormClientEdit* OpenCard(int id)
    {
        kv::TfFormClientEdit* card = kv::ShowClientEdit(conn.get(), nullptr, id);
        if (!card)
            return nullptr;
        card->ChildDoc()->resize(820, 560);
        EXPECT_TRUE(QTest::qWaitFor(
            [card] {
                return Loaded(card->AddressGrid()) && Loaded(card->ContractGrid()) && Loaded(card->GroupGrid())
                       && Loaded(card->WorkPlaceGrid());
            },
            20000));
        card->UpdateActions();
        return card;
    }
    // Ticks or clears a row's box the way a click does.
    static void Tick(TVTGrid* grid, int id, Qt::CheckState state)
    {
        const int node = grid->NodeIndexOf(grid->FindRowByID(id));
        ASSERT_GE(node, 0);
        ASSERT_TRUE(grid->model()->setData(grid->model()->index(node, 0), state, Qt::CheckStateRole));
    }
    static bool Loaded(TVTGrid* grid) { return grid && grid->DataLoaded() && !grid->DataThread(); }

    kvtest::TempDataFolder folder{false};
    kvtest::IconSetImages icons;
    QStringList denied;
};

// The document card's pickers: a client or agreement chosen after the card was closed goes
// nowhere (under AddressSanitizer a call into the freed card would be reported) and the document
// keeps what it had; picking a client leaves the user's client marks alone; the buttons beside
// the client and the agreement follow their actions.

#include "documents/card/fformdocumetedit.h"
#include "documents/card/fframedocumentheader.h"
#include "documents/clients/uformclients.h"
#include "documents/data/documentdataclass.h"
#include "documents/journal/fformdocuments.h"
#include "tests/documents/clientwindowsfixture.h"

#include <QCoreApplication>
#include <QTest>
#include <QDir>
#include <QToolButton>

#include <functional>

namespace {

class CardPickersTest : public ClientWindowsTest {
protected:
    int NewDocument(int type)
    {
        kv::TDocumentDataClass doc;
        doc.CreateDocument(conn.get(), type, false);
        return doc.ID;
    }
    // The small button added beside the field's own one, by the order they were added.
    static QToolButton* Extra(kv::TEditButtonEx* edit, int place)
    {
        QList<QToolButton*> buttons = edit->findChildren<QToolButton*>(Qt::FindDirectChildrenOnly);
        buttons.removeAll(edit->Button());
        return buttons.value(place);
    }
    // Closes the window's document as its tab's close button does, and waits until it is gone.
    static void CloseTab(kv::TfBaseChildForm* form)
    {
        QPointer<kv::TfBaseChildForm> gone(form);
        form->ChildDoc()->close();
        QTRY_VERIFY(!gone);
    }
};

TEST_F(CardPickersTest, AChoiceMadeAfterTheCardClosedWritesNothing)
{
    const int client = Client("P001", "Покупатель");
    const int agreement = NewDocument(5);
    struct Case {
        const char* name;
        std::function<kv::TEditButtonEx*(kv::TfFrameDocumentHeader*)> field; // whose "…" is pressed
        std::function<kv::TfBaseChildForm*()> picker;                         // the list that opens
        std::function<TVTGrid*(kv::TfBaseChildForm*)> grid;
        int chosen;
        const char* column;
    };
    const Case cases[] = {
        {"client", [](kv::TfFrameDocumentHeader* h) { return h->EditCustomer; },
         [] { return kv::FindChildForm<kv::TfFormCliens>(0, false, true); },
         [](kv::TfBaseChildForm* f) { return static_cast<kv::TfFormCliens*>(f)->Grid(); }, client, "fidadm_clients"},
        {"agreement", [](kv::TfFrameDocumentHeader* h) { return h->EditAGREEMENT; },
         [] { return kv::FindChildForm<kv::TfFormDocuments>(5, false, true); },
         [](kv::TfBaseChildForm* f) { return static_cast<kv::TfFormDocuments*>(f)->Grid(); }, agreement,
         "fidagreement"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int id = NewDocument(1);
        kv::TfFormDocumetEdit* card = kv::ShowDocumentEdit(conn.get(), nullptr, id);
        ASSERT_TRUE(card);
        card->ChildDoc()->resize(900, 560);
        card->ChildDoc()->show();
        kv::TEditButtonEx* field = c.field(card->Header());
        ASSERT_TRUE(field->Button()->isEnabled());
        field->Button()->click();
        QPointer<kv::TfBaseChildForm> picker = c.picker();
        ASSERT_TRUE(picker);
        ASSERT_TRUE(QTest::qWaitFor([&] { return Loaded(c.grid(picker)); }, 20000));
        CloseTab(card);
        picker->SelectAndClose(c.chosen, QStringLiteral("выбран"));
        QTRY_VERIFY(!picker);
        EXPECT_EQ(Value(QString("select %1 from tadm_order where fid=%2").arg(c.column).arg(id)).toInt(), 0);
    }
}

TEST_F(CardPickersTest, PickingAClientLeavesTheUsersMarks)
{
    const int chosen = Client("P001", "Покупатель");
    const int other = Client("P002", "Поставщик");
    for (int id : {chosen, other})
        Exec(QString("insert into tbookmarkclients (fidclients,fchecked,fidmember) values (%1,1,0)").arg(id));
    const QString marks("select count(*) from tbookmarkclients where fidmember=0");
    ASSERT_EQ(Value(marks), "2");
    kv::TfFormDocumetEdit* card = kv::ShowDocumentEdit(conn.get(), nullptr, NewDocument(1));
    ASSERT_TRUE(card);
    card->ChildDoc()->resize(900, 560);
    card->ChildDoc()->show();
    card->Header()->EditCustomer->Button()->click();
    QPointer<kv::TfFormCliens> picker = kv::FindChildForm<kv::TfFormCliens>(0, false, true);
    ASSERT_TRUE(picker);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Loaded(picker->Grid()); }, 20000));
    ASSERT_TRUE(picker->Grid()->FindRowByID(chosen));
    picker->Grid()->FocusRow(picker->Grid()->FindRowByID(chosen), false);
    picker->UpdateActions();
    picker->aSelectClient->trigger();
    QTRY_VERIFY(!picker);
    EXPECT_EQ(card->Document()->GetInteger("fidadm_clients"), chosen);
    EXPECT_EQ(card->Header()->EditCustomer->Text(), "Покупатель");
    EXPECT_EQ(Value(marks), "2");
}

TEST_F(CardPickersTest, TheButtonsBesideClientAndAgreementFollowTheirActions)
{
    const int client = Client("P001", "Покупатель");
    const int agreement = NewDocument(5);
    const struct {
        const char* name;
        bool linked;   // the document names a client and an agreement
        bool readOnly; // the user may not change documents
    } cases[] = {
        {"nothing linked", false, false},
        {"client and agreement", true, false},
        {"read-only card", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int id = NewDocument(1);
        if (c.linked)
            Exec(QString("update tadm_order set fidadm_clients=%1, fidagreement=%2 where fid=%3")
                     .arg(client)
                     .arg(agreement)
                     .arg(id));
        if (c.readOnly) {
            kv::AppUser().SetUserType(2);
            Exec("delete from tpermissions_to_roles where fidrole = 2");
        }
        kv::TfFormDocumetEdit* card = kv::ShowDocumentEdit(conn.get(), nullptr, id);
        ASSERT_TRUE(card);
        card->ChildDoc()->resize(900, 560);
        card->ChildDoc()->show();
        kv::TfFrameDocumentHeader* header = card->Header();
        const struct {
            kv::TEditButtonEx* edit;
            int place; // among the small buttons added beside the field, in the order added
            QAction* action;
            bool enabled;
        } buttons[] = {{header->EditCustomer, 0, header->aClientCard, c.linked},
                       {header->EditCustomer, 1, header->aClientClear, c.linked && !c.readOnly},
                       {header->EditAGREEMENT, 1, header->aAgreementClear, c.linked && !c.readOnly}};
        for (const auto& b : buttons) {
            SCOPED_TRACE(b.action->objectName().toStdString());
            QToolButton* button = Extra(b.edit, b.place);
            ASSERT_TRUE(button);
            EXPECT_EQ(b.action->isEnabled(), b.enabled);
            EXPECT_EQ(button->isEnabled(), b.enabled);
        }
        if (c.linked && !c.readOnly) {
            QDir().mkpath(KOVREL_BINARY_DIR "/screenshots");
            // Pictured once the header has taken its height for this document and the tabs followed,
            // and the lines are read (not their loading panel).
            for (TVTGrid* grid : card->ChildDoc()->findChildren<TVTGrid*>())
                if (grid->isVisible())
                    EXPECT_TRUE(QTest::qWaitFor([grid] { return grid->DataLoaded() && !grid->DataThread(); }));
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
            card->ChildDoc()->grab().save(KOVREL_BINARY_DIR "/screenshots/documentcard_client.png");
            // Clearing the client takes the buttons beside it out of use at once.
            Extra(header->EditCustomer, 1)->click();
            EXPECT_FALSE(Extra(header->EditCustomer, 0)->isEnabled());
            EXPECT_FALSE(Extra(header->EditCustomer, 1)->isEnabled());
        }
        delete card->ChildDoc();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

} // namespace

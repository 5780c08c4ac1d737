// The document card's pickers outlived by nothing: a client or agreement chosen after the card
// was closed goes nowhere (under AddressSanitizer a call into the freed card would be reported)
// and the document keeps what it had.

#include "documents/card/fformdocumetedit.h"
#include "documents/card/fframedocumentheader.h"
#include "documents/clients/uformclients.h"
#include "documents/data/documentdataclass.h"
#include "documents/journal/fformdocuments.h"
#include "tests/documents/clientwindowsfixture.h"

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

} // namespace

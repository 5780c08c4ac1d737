// State changes of documents: recorded at once for local documents, and for orders of a known
// application only after the shop site (a local HTTP server here) confirms them.

#include "app/config/appconst.h"
#include "plugins/api/uprofilexml.h"
#include "documents/data/documentdataclass.h"
#include "documents/data/sitesent.h"
#include "app/data/nativetransaction.h"
#include "app/data/unativesqlfirebird.h"
#include "app/uhttprequest.h"
#include "tests/documents/documentsfixture.h"
#include "tests/support/httpserver.h"

#include <QCryptographicHash>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {

using kv::TDocumentDataClass;

// The two values in which the site profiles of these tests differ; ProfilesText fills in the rest.
struct Profile {
    QString addr;
    QString downloadOrders = "1";
};

// Builds the stored text of a profile list, in the order given. The password is the same in every
// profile and is the one the tests expect back in the request.
QString ProfilesText(const std::vector<Profile>& profiles)
{
    kv::TProfileXML xml;
    for (const Profile& p : profiles) {
        // SetValue writes to the profile at CurrentIndex, so the index is moved to the profile
        // just added before its values are set.
        xml.CurrentIndex = xml.AddProfile("site", 0) - 1;
        xml.SetValue("http-addr", p.addr);
        xml.SetValue("http-pass", "secret");
        xml.SetValue("download-orders", p.downloadOrders);
    }
    return xml.SaveToText();
}

TEST_F(DocumentsDbTest, StateChangesAreRecordedOnlyWhereTheyAreConfirmed)
{
    kvtest::LocalHttpServer server;
    const QString site = server.url("/shop/");
    // The host without a scheme or path, so that the cases can put their own scheme before it.
    const QString host = QString("127.0.0.1:%1").arg(server.port());
    enum Profiles { None, Matching, NotDownloading, OtherSite };
    // Each case is one order with a server name, a set of stored profiles and the site's scripted
    // answer. The result 0 stands for the document's id, which is known only once the document has
    // been created.
    struct Case {
        const char* name;
        const char* appType;
        const char* serverName; // %1: host
        bool send;
        Profiles profiles;
        const char* reply;      // nullptr: no request expected
        int result;             // 0: the document id
        bool recorded;
    };
    // The first two cases reach no site, one for want of an application and one because no sending
    // is asked, and are recorded at once. The others need a profile of the same site that
    // downloads orders, and then the site's ok. The HTTPS case still finds the http profile, so
    // neither the scheme nor the letter case of the server name decides the match.
    const Case cases[] = {
        {"no application, send asked", "", "http://%1", true, None, nullptr, 0, true},
        {"shop order without send", "ESHOP", "http://%1", false, None, nullptr, 0, true},
        {"no profiles stored", "site", "http://%1", true, None, nullptr, kv::kStatusNoProfiles, false},
        {"site confirms", "eshop", "http://%1", true, Matching, "x update_orderstatus: ok x", 0, true},
        {"https server name, any case", "ANDROID", "HTTPS://%1", true, Matching, "update_orderstatus: ok", 0, true},
        {"site refuses", "ESHOP", "http://%1", true, Matching, "update_orderstatus: error", kv::kStatusRefused, false},
        {"profile not for orders", "ESHOP", "http://%1", true, NotDownloading, nullptr, kv::kStatusNoProfile, false},
        {"profile of another site", "ESHOP", "http://shop.example", true, OtherSite, nullptr, kv::kStatusNoProfile, false},
    };
    // The server keeps the requests of all cases, so this is both the count expected so far and
    // the index of the next one.
    int requestsSoFar = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Profile> profiles;
        // The profile of another site stands first, so the search has to go past it to reach the
        // right one.
        if (c.profiles == Matching)
            profiles = {{"http://elsewhere.example/", "1"}, {site, "1"}};
        else if (c.profiles == NotDownloading)
            profiles = {{site, "0"}};
        else if (c.profiles == OtherSite)
            profiles = {{site, "1"}};
        kv::TAppConst(conn.get()).WriteBlob(kv::kcSiteProfiles, c.profiles == None ? QString() : ProfilesText(profiles),
                                            true);
        // The reply is queued before the call that needs it, and only where a request is expected,
        // so that no unused reply is left for a later case.
        if (c.reply)
            server.enqueue(kvtest::ScriptedReply::Ok(c.reply));

        // The site and its id name one order: the previous case's order lets go of the id.
        {
            auto free = kv::CreateNativeQuery(conn.get());
            free->SetSQL("update tadm_order set fsyncid = null where fsyncid = 345");
            free->ExecSQL();
        }
        TDocumentDataClass doc;
        doc.CreateDocument(conn.get(), 0, true);
        doc.SetValue("FAPPTYPE", c.appType);
        const QString serverName = QString(c.serverName);
        // arg is applied only where there is a marker: the server name of the last case has none.
        doc.SetValue("FSERVER_NAME", serverName.contains("%1") ? serverName.arg(host) : serverName);
        doc.SetValue("FSYNCID", "345");
        doc.SetValue("FSHIPADDR", "Тверь, ул. Мира, 1");
        // With the header saved, Modified is false before the state change, and the check below
        // shows that the change does not set it.
        doc.Save(conn.get());
        QStringList log;
        // The listener is attached after the save, so the log holds only what the state change
        // reports.
        doc.OnLog = [&](TDocumentDataClass*, int code, const QString& text) { log << text; };

        const int result = doc.SetDocumentStatus(conn.get(), "Оплачен", "Спасибо", QString(), c.send);
        EXPECT_EQ(result, c.result == 0 ? doc.ID : c.result);
        // The id is looked up by name after the call. If the name is not in the table, toInt turns
        // the empty text into 0.
        const int state = Value("select fid from torder_state where fname = 'Оплачен'").toInt();
        const QString stored = Value(QString("select fsatus from tadm_order where fid = %1").arg(doc.ID));
        const QString history = Value(
            QString("select count(*) from TADMORDER_STATE_HISTROY where fidadmorder = %1 and fidorder_state = %2")
                .arg(doc.ID)
                .arg(state));
        // A change that is not recorded leaves all three places alone: the stored state stays 0,
        // there is no history row, and the document in memory keeps its first state name.
        EXPECT_EQ(stored, c.recorded ? QString::number(state) : "0");
        EXPECT_EQ(history, c.recorded ? "1" : "0");
        EXPECT_EQ(doc.GetString("FSTATENAME"), c.recorded ? "Оплачен" : "Новый заказ");
        EXPECT_FALSE(doc.Modified);
        if (c.reply) {
            // Waiting first makes sure that the request at this index exists before it is read.
            ASSERT_TRUE(server.waitForRequests(requestsSoFar + 1));
            const kvtest::RecordedRequest request = server.requests().at(requestsSoFar++);
            // The order's server name has no path, so /shop/ can only come from the profile's
            // address: the profile says where to send, and the order only which profile.
            EXPECT_EQ(request.target, "/shop/index.php?route=update/catalog");
            const QString body = QString::fromUtf8(request.body);
            // Each field is looked for as a part of a multipart form: its name, an empty line,
            // then the value up to the line end, so a longer value would not match. The order goes
            // by its FSYNCID, 345, and not by the local document id.
            for (const auto& [name, value] :
                 {std::pair<QString, QString>{"pass", "secret"}, {"task", "update_orderstatus"}, {"order_id", "345"},
                  {"status_id", QString::number(state)}, {"status_name", "Оплачен"}, {"comments", "Спасибо"},
                  {"shipping_address", "Тверь, ул. Мира, 1"}})
                EXPECT_TRUE(body.contains("name=\"" + name + "\"\r\n\r\n" + value + "\r\n")) << name.toStdString();
            ASSERT_EQ(log.size(), 1);
            EXPECT_TRUE(log[0].startsWith(c.recorded ? "DocumentData.SetDocumentStatus >> Статус отправлен на "
                                                     : "DocumentData.SetDocumentStatus >> Ошибка отправки статуса на "))
                << log[0].toStdString();
        } else {
            // The count must not have grown, which shows that the site was not asked at all.
            EXPECT_EQ(server.requests().size(), requestsSoFar);
        }
        if (c.result == kv::kStatusNoProfile) {
            ASSERT_EQ(log.size(), 1);
            EXPECT_TRUE(log[0].contains("Не найден профиль сайта для: "));
        }
        // A later save keeps what the state change wrote.
        doc.SetValue("FTITLE", "после");
        doc.Save(conn.get());
        // Save writes the header again, and the state in the row must be the same before and after
        // it, whether the change was recorded or not.
        EXPECT_EQ(Value(QString("select fsatus from tadm_order where fid = %1").arg(doc.ID)), stored);
    }
}

TEST_F(DocumentsDbTest, AnAttachmentTravelsUnderALatinName)
{
    kvtest::LocalHttpServer server;
    server.enqueue(kvtest::ScriptedReply::Ok("update_orderstatus: ok"));
    kv::TAppConst(conn.get()).WriteBlob(kv::kcSiteProfiles, ProfilesText({{server.url("/"), "1"}}), true);
    QTemporaryDir dir;
    // The name has Cyrillic letters, so the request cannot simply pass it on.
    const QString file = dir.filePath("Счёт.pdf");
    {
        // The inner block closes the file, so its content is on disk before the state change reads
        // it.
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("%PDF-1.4 test");
    }
    TDocumentDataClass doc;
    doc.CreateDocument(conn.get(), 0, true);
    doc.SetValue("FAPPTYPE", "SITE");
    doc.SetValue("FSERVER_NAME", server.url("/"));
    doc.Save(conn.get());
    EXPECT_EQ(doc.SetDocumentStatus(conn.get(), "Отгружен", "", file, true), doc.ID);
    ASSERT_TRUE(server.waitForRequests(1));
    const QByteArray body = server.requests().at(0).body;
    const QRegularExpressionMatch match =
        QRegularExpression("name=\"download\"; filename=\"([^\"]*)\"").match(QString::fromUtf8(body));
    ASSERT_TRUE(match.hasMatch()) << body.toStdString();
    // Only the base name is replaced: the extension stays, and so do the bytes of the file,
    // checked below.
    EXPECT_TRUE(QRegularExpression("^[A-Za-z0-9_-]+\\.pdf$").match(match.captured(1)).hasMatch())
        << match.captured(1).toStdString();
    EXPECT_TRUE(body.contains("%PDF-1.4 test"));

    // A missing file sends the fields alone.
    server.enqueue(kvtest::ScriptedReply::Ok("update_orderstatus: ok"));
    // Setting the state the order already has is no error: the request goes out again and the
    // document's id is returned.
    EXPECT_EQ(doc.SetDocumentStatus(conn.get(), "Отгружен", "", dir.filePath("нет.pdf"), true), doc.ID);
    ASSERT_TRUE(server.waitForRequests(2));
    EXPECT_FALSE(server.requests().at(1).body.contains("name=\"download\""));
}

// The state is written against the state the window read, with its history row in the same
// transaction: a state another program set meanwhile, or an order it deleted, is refused in words
// and nothing of the change is stored.
TEST_F(DocumentsDbTest, AStateIsWrittenOnlyOverTheStateTheWindowRead)
{
    const struct {
        const char* name;
        const char* meanwhile;  // another program's change; %1 the order
        const char* said;
    } cases[] = {
        {"another state set meanwhile", "update tadm_order set fsatus = 5 where fid = %1",
         "статус заказа изменён другим пользователем, пока окно было открыто"},
        {"the order deleted meanwhile", "delete from tadm_order where fid = %1", "заказ удалён другим пользователем"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TDocumentDataClass doc;
        doc.CreateDocument(conn.get(), 0, true);
        // The row changes behind the document's back: doc still holds the state it was created
        // with, and StateChange takes that as the state to be replaced.
        Exec(QString(c.meanwhile).arg(doc.ID));
        const kv::TStateChange change = doc.StateChange("Отгружен", "", QString(), false);
        // RunStateChange needs a request object even when nothing is to be sent, as here, where
        // the last argument of StateChange is false.
        THTTPRequest unused("POST");
        const kv::TStateChangeResult result = kv::RunStateChange(conn.get(), change, unused);
        EXPECT_EQ(result.outcome, kv::TSiteOutcome::LocalRefused);
        EXPECT_EQ(result.failure, c.said);
        // TakeStateChange brings the outcome back into the document. For a refusal it returns
        // kStatusNotStored and leaves the state name as it was.
        EXPECT_EQ(doc.TakeStateChange(change, result), kv::kStatusNotStored);
        // The history is searched by state name, so the check does not depend on which id the
        // state was given.
        EXPECT_EQ(Value(QString("select count(*) from TADMORDER_STATE_HISTROY h join torder_state s on "
                                "s.fid = h.fidorder_state where h.fidadmorder = %1 and s.fname = 'Отгружен'")
                            .arg(doc.ID)),
                  "0");
        EXPECT_NE(doc.GetString("FSTATENAME"), "Отгружен");
    }
    // With nothing changed meanwhile the state and its history row are stored.
    TDocumentDataClass doc;
    doc.CreateDocument(conn.get(), 0, true);
    EXPECT_EQ(doc.SetDocumentStatus(conn.get(), "Отгружен", "", QString(), false), doc.ID);
    EXPECT_EQ(Value(QString("select s.fname from tadm_order o join torder_state s on s.fid = o.fsatus where o.fid = %1")
                        .arg(doc.ID)),
              "Отгружен");
}

// The note that a site has a change: made in a transaction of its own, it stands when the write it
// came before is rolled back, and another connection (another program, or this one after a
// restart) reads it; it goes with a write that commits, and with any stored change of its part by
// whoever stores it. It answers only for the very change it holds. A push's password is kept as a
// salted slow digest alone.
TEST_F(DocumentsDbTest, TheNoteThatASiteHasAChangeStandsForThatChangeUntilThePartIsStored)
{
    TDocumentDataClass doc;
    doc.CreateDocument(conn.get(), 0, true);
    // The part names what the note is about, here the state of this order, and SiteSentWhat turns
    // a change of that part into the text that is compared later.
    const QString part = kv::SiteSentStatePart(doc.ID);
    const QString paid = kv::SiteSentWhat(part, "Оплачен");
    const QString sent = kv::SiteSentWhat(part, "Отгружен");
    {
        // The transaction is left without a commit and so is rolled back at the end of the block.
        // The note has to outlive it.
        kv::TNativeTransaction failed(conn.get());
        kv::NoteSiteSent(conn.get(), part, paid, "http://shop.example/");
    }
    // A second connection sees only what is committed, so finding the note through it shows that
    // the note was really stored.
    auto other = kvtest::ConnectTo(db.path());
    EXPECT_TRUE(kv::SiteSentBefore(other.get(), part, paid));
    EXPECT_FALSE(kv::SiteSentBefore(other.get(), part, sent)) << "another change of the part is sent";
    {
        // The same the other way round: ForgetSiteSent belongs to the caller's transaction. Until
        // that commits conn still sees the note, and as it never does, the note stays.
        kv::TNativeTransaction stored(other.get());
        kv::ForgetSiteSent(other.get(), part);
        EXPECT_TRUE(kv::SiteSentBefore(conn.get(), part, paid)) << "until the write commits";
    }
    EXPECT_TRUE(kv::SiteSentBefore(conn.get(), part, paid)) << "a write rolled back keeps it";

    // Another program stores a state of the order: the site's note no longer says what is due.
    Exec(QString("update tadm_order set ftitle = 'другая программа' where fid = %1").arg(doc.ID));
    EXPECT_TRUE(kv::SiteSentBefore(conn.get(), part, paid)) << "a change of another part keeps it";
    // This plain UPDATE calls none of the note functions, so the note has to go by the database's
    // own doing, and only when the state column changes: the title above did not touch it.
    Exec(QString("update tadm_order set fsatus = 5 where fid = %1").arg(doc.ID));
    EXPECT_FALSE(kv::SiteSentBefore(conn.get(), part, paid)) << "a stored state takes it away";

    // The account's note is made before row 10 exists. Inserting the row and changing its mail
    // address leave the note in place; only the change of flocked removes it.
    kv::NoteSiteSent(conn.get(), kv::SiteSentAccountPart(10), "x", "http://shop.example/");
    Exec("insert into tadm_clients (fid, fclientid, fname, fstatus) values (77, 'K77', 'ООО Ромашка', 0)");
    Exec("insert into tadm_workplace (fid, fidadm_clients, fserver_name, flocked) values (10, 77, 'a', 0)");
    Exec("update tadm_workplace set femail = 'b@c.ru' where fid = 10");
    EXPECT_TRUE(kv::SiteSentBefore(conn.get(), kv::SiteSentAccountPart(10), "x"));
    Exec("update tadm_workplace set flocked = 1 where fid = 10");
    EXPECT_FALSE(kv::SiteSentBefore(conn.get(), kv::SiteSentAccountPart(10), "x")) << "a stored lock takes it away";

    const QString account = kv::SiteSentAccountPart(10);
    // The third argument is the password. The text must differ for another password and for none,
    // yet come out the same for the same account and password, or a repeated push would not find
    // its note.
    const QString withPassword = kv::SiteSentWhat(account, "{}", "пароль-1");
    EXPECT_FALSE(withPassword.contains("пароль")) << withPassword.toStdString();
    EXPECT_NE(withPassword, kv::SiteSentWhat(account, "{}", "пароль-2"));
    EXPECT_NE(withPassword, kv::SiteSentWhat(account, "{}"));
    EXPECT_EQ(withPassword, kv::SiteSentWhat(account, "{}", "пароль-1")) << "the next try finds the note";
    // Neither the password's plain digest nor one another account with the same password shares.
    const QString plain = QString::fromLatin1(
        QCryptographicHash::hash(QStringLiteral("пароль-1").toUtf8(), QCryptographicHash::Sha256).toHex());
    EXPECT_FALSE(withPassword.contains(plain)) << withPassword.toStdString();
    // section drops what stands before the first blank, so the texts have to differ in the rest
    // and not merely in their beginning.
    EXPECT_NE(withPassword.section(' ', 1),
              kv::SiteSentWhat(kv::SiteSentAccountPart(11), "{}", "пароль-1").section(' ', 1));
}

// A state's name is one state: the name is a unique key, and a name another program made is taken,
// not made twice.
TEST_F(DocumentsDbTest, AStateNameIsOneState)
{
    // The first call gives an id whether it finds the state or makes it. The same id on a second
    // connection shows that the row is committed and not private to conn.
    const int made = kv::StateIdByName(conn.get(), "Отгружен");
    EXPECT_EQ(kv::StateIdByName(conn.get(), "Отгружен"), made);
    auto other = kvtest::ConnectTo(db.path());
    EXPECT_EQ(kv::StateIdByName(other.get(), "Отгружен"), made);
    auto twice = kv::CreateNativeQuery(other.get());
    // The id 9999 is the statement's own choice, so it is the name that has to be refused as
    // already taken.
    twice->SetSQL("insert into torder_state (fid, fname) values (9999, 'Отгружен')");
    EXPECT_THROW(twice->ExecSQL(), kv::EFirebirdError);
    EXPECT_EQ(Value("select count(*) from torder_state where fname = 'Отгружен'"), "1");
}

TEST_F(DocumentsDbTest, ApplicationTypes)
{
    // Letter case does not matter, ESHOP and site share one value, and both an empty text and an
    // unknown one give 0.
    const std::pair<const char*, int> cases[] = {{"ESHOP", 1}, {"site", 1}, {"Android", 2}, {"WINDOWS", 3},
                                                 {"linux", 4},  {"MacOS", 5}, {"", 0},       {"ios", 0}};
    for (const auto& [text, value] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(kv::AppTypeFromText(text), value);
    }
}

} // namespace

// A save the real engine refuses is said in the user's words: a text longer than its column, a
// record another program deleted under a reference, a value that must be unique and is taken,
// an empty required field, a row another program holds. The engine's own text is handed on for
// the error log.

#include "app/data/guardedupdate.h"
#include "tests/app/data/dbfixture.h"

namespace kvtest {
namespace {

class SaveRefusal : public DbTest {};

TEST_F(SaveRefusal, TheEnginesRefusalsAreSaidInWords)
{
    Exec("insert into tprod_options_type (fid, fname, forder, fselect_mode, fvalue_type) values (1, 'Цвет', 1, 0, 0)");
    Exec("insert into tpayment_method (pm_id, pm_name) values (1, 'Карта')");
    Exec("create unique index ux_payment_name on tpayment_method (pm_name)");
    struct Case {
        const char* name;
        QString sql;
        QString said;
    };
    const std::vector<Case> cases = {
        {"a text longer than its column",
         "update tattrgroup set fname = '" + QString(230, QChar(u'Ж')) + "' where fid = 0",
         QStringLiteral("Текст длиннее, чем вмещает поле: не больше 200 символов.")},
        {"a reference to a record deleted",
         "insert into tprod_options_value (fid, fidoptions_type, fnumber, fname) values (5, 77, '1', 'Белый')",
         QStringLiteral("Запись, к которой относится изменение, удалена другим пользователем.")},
        {"a unique value taken", "insert into tpayment_method (pm_id, pm_name) values (2, 'Карта')",
         QStringLiteral("Значение «Карта» уже есть у другой записи, а оно должно быть единственным.")},
        {"an empty required field", "insert into tpayment_method (pm_id, pm_name) values (3, null)",
         QStringLiteral("Обязательное поле не заполнено.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            Exec(c.sql);
            ADD_FAILURE() << "the engine took it";
        } catch (const std::exception& failure) {
            QString engine;
            EXPECT_EQ(kv::SaveRefusalReason(failure, &engine), c.said) << failure.what();
            EXPECT_EQ(engine, QString::fromUtf8(failure.what())) << "the engine's text goes on to the log";
        }
    }

    // A row another program holds past the lock timeout: our sentence alone, however the message
    // shows it (an HTML message loses the line break before the engine's English).
    {
        HeldTransaction other(db.path());
        other.Exec("update tpayment_method set pm_name = 'Наличные' where pm_id = 1");
        auto c = std::make_unique<kv::TNativeConnectionFirebird>();
        c->Params()[kv::kParamDatabase] = db.path();
        c->Params()[QLatin1String(kv::kParamLockTimeout)] = QStringLiteral("1");
        c->Connect();
        try {
            auto q = kv::CreateNativeQuery(c.get());
            q->SetSQL("update tpayment_method set pm_name = 'Перевод' where pm_id = 1");
            q->ExecSQL();
            ADD_FAILURE() << "the held row was written";
        } catch (const std::exception& failure) {
            QString engine;
            EXPECT_EQ(kv::SaveRefusalReason(failure, &engine),
                      QStringLiteral("Данные изменяются другой операцией, изменение не выполнено. Повторите действие позже."));
            EXPECT_TRUE(engine.contains(QStringLiteral("concurrent"))) << engine.toStdString();
        }
        c->Disconnect();
    }

    // Our own refusals are said as they are, with no engine text to log.
    QString engine = QStringLiteral("x");
    EXPECT_EQ(kv::SaveRefusalReason(kv::EEditedRecordDeleted(), &engine), QString::fromUtf16(kv::sEditedRecordDeleted));
    EXPECT_TRUE(engine.isEmpty());
}

} // namespace
} // namespace kvtest

// The global error handler: an unhandled error becomes one line of errors.txt and one error
// dialog, or, in command mode, a message-log entry instead of the dialog.

#include "app/start/appexceptionhandler.h"
#include "app/clock.h"
#include "app/data/unativesqlfirebird.h"

#include <gtest/gtest.h>
#include <ibase.h>

#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>

#include <stdexcept>

using namespace kv;

namespace {

// A button whose event handler fails, like a button whose click handler raises.
class Thrower : public QPushButton {
public:
    QString message;

protected:
    bool event(QEvent* e) override
    {
        if (e->type() == QEvent::User)
            throw std::runtime_error(message.toStdString());
        return QPushButton::event(e);
    }
};

class ErrorHandler : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        auto& h = AppExceptionHandler();
        h.SetErrorLogPath(dir.filePath("errors.txt"));
        h.SetCommandMode(false);
        h.SetErrorDialog([this](const QString& t) { dialogs << t; });
        h.SetMessageLog([this](const QString& t) { logged << t; });
        SetFixedNow(QDateTime(QDate(2026, 3, 5), QTime(14, 7, 9)));
    }
    void TearDown() override
    {
        auto& h = AppExceptionHandler();
        h.SetErrorLogPath(QString());
        h.SetCommandMode(false);
        h.SetErrorDialog({});
        h.SetMessageLog({});
        ResetClock();
    }
    // Delivers an event whose handler throws, the way the application object does.
    bool Raise(QObject* receiver, const char* message)
    {
        static_cast<Thrower*>(receiver)->message = QString::fromUtf8(message);
        QEvent ev(QEvent::User);
        return NotifyGuarded(receiver, [&] { return QCoreApplication::instance()->notify(receiver, &ev); });
    }
    QByteArray Log() const
    {
        QFile f(dir.filePath("errors.txt"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

    QTemporaryDir dir;
    QStringList dialogs, logged;
    Thrower thrower;
};

// A refusal the engine explains is said in our words, and a value it quotes (here one a file
// brought, with markup in it) is shown as text.
TEST_F(ErrorHandler, AnEnginesRefusalIsSaidInWordsWithTheValueItQuotesAsText)
{
    const QString engine = QStringLiteral("violation of PRIMARY or UNIQUE KEY constraint \"UX\" on table \"T\"\n"
                                          "Problematic key value is (\"NAME\" = '<a href=\"http://x\">Карта</a><script>')");
    EXPECT_FALSE(NotifyGuarded(&thrower, [&]() -> bool { throw kv::EFirebirdError(engine, isc_unique_key_violation); }));
    ASSERT_EQ(dialogs.size(), 1);
    EXPECT_EQ(dialogs[0], QStringLiteral("Значение «&lt;a href=&quot;http://x&quot;&gt;Карта&lt;/a&gt;&lt;script&gt;» уже "
                                         "есть у другой записи, а оно должно быть единственным."));
    EXPECT_TRUE(Log().contains("Problematic key value")) << "the engine's text goes to the error log";
}

TEST_F(ErrorHandler, UnhandledErrorAppendsOneLineAndShowsTheDialog)
{
    EXPECT_FALSE(Raise(&thrower, "Сбой"));
    const QString text = QString::fromUtf8("<b>Класс: QPushButton</b><br>Сбой");
    EXPECT_EQ(Log(), ("05.03.2026 14:07:09   " + text + "\r\n").toUtf8());
    EXPECT_EQ(dialogs, QStringList{QStringLiteral("Сбой")}) << "the dialog names the failure, not the widget";
    EXPECT_TRUE(logged.isEmpty());
    EXPECT_EQ(AppExceptionHandler().LastSenderClass(), "QPushButton");

    SetFixedNow(QDateTime(QDate(2026, 3, 5), QTime(14, 8, 0)));   // a second error: its own line and time
    AppExceptionHandler().HandleException(nullptr, "второй");
    EXPECT_EQ(Log(), ("05.03.2026 14:07:09   " + text + "\r\n05.03.2026 14:08:00   второй\r\n").toUtf8());
    EXPECT_EQ(dialogs.size(), 2);
}

TEST_F(ErrorHandler, DatasetRegistrationErrorsAreOnlyLogged)
{
    Raise(&thrower, "No such dataset registered: qList");
    Raise(&thrower, "Dataset already registered");
    EXPECT_EQ(Log().count("\r\n"), 2);
    EXPECT_TRUE(dialogs.isEmpty());
    EXPECT_TRUE(logged.isEmpty());
}

TEST_F(ErrorHandler, CommandModeLogsInsteadOfShowingADialog)
{
    AppExceptionHandler().SetCommandMode(true);
    QPushButton button;
    AppExceptionHandler().HandleException(&button, "нет связи");
    EXPECT_TRUE(dialogs.isEmpty());
    EXPECT_EQ(logged, QStringList{QString::fromUtf8("<b>Класс: QPushButton</b><br>нет связи")});
    EXPECT_TRUE(Log().endsWith("<b>Класс: QPushButton</b><br>нет связи\r\n"));
}

TEST_F(ErrorHandler, UnwritableLogLosesTheLineOnly)
{
    const QString missing = dir.filePath("no/such/folder/errors.txt");
    AppExceptionHandler().SetErrorLogPath(missing);
    AppExceptionHandler().HandleException(nullptr, "x");
    EXPECT_FALSE(QFile::exists(missing));
    EXPECT_EQ(dialogs, QStringList{"x"});

    AppExceptionHandler().SetErrorLogPath(QString());   // before the data folder is known
    AppExceptionHandler().HandleException(nullptr, "y");
    EXPECT_EQ(dialogs.size(), 2);
}

} // namespace

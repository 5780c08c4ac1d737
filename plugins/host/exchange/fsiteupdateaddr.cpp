/*
 * Builds a small modal form for a site's address and access code. The caller fills the two edits,
 * calls ShowDialog, and takes the texts back only if Confirmed is set.
 */
#include "plugins/host/exchange/fsiteupdateaddr.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace kv {

TfSiteUpdateAddr::TfSiteUpdateAddr()
{
    setObjectName(QStringLiteral("fSiteUpdateAddr"));
    setWindowTitle(QStringLiteral("Укажите адрес и код доступа к сайту"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 36, 12, 12);
    // The dialog keeps the size its contents ask for and cannot be resized by the user.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addWidget(new QLabel(QStringLiteral("HTTP адрес сайта: *"), this));
    aeSite = new QLineEdit(this);
    aeSite->setObjectName(QStringLiteral("aeSite"));
    aeSite->setPlaceholderText(QStringLiteral("https://shop.example.ru/"));
    aeSite->setMinimumWidth(360);
    layout->addWidget(aeSite);
    layout->addWidget(new QLabel(QStringLiteral("Код доступа: *"), this));
    ePassword = new QLineEdit(this);
    ePassword->setObjectName(QStringLiteral("ePassword"));
    ePassword->setEchoMode(QLineEdit::Password);
    // 42 is the character code of the asterisk, shown in place of each typed character.
    ePassword->setStyleSheet(QStringLiteral("lineedit-password-character: 42"));
    ePassword->setPlaceholderText(QStringLiteral("a1b2c3d4"));
    layout->addWidget(ePassword);
    layout->addSpacing(8);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch();
    aOK = new QAction(QStringLiteral("ОК"), this);
    aOK->setObjectName(QStringLiteral("aOK"));
    aCancel = new QAction(QStringLiteral("Отмена"), this);
    aCancel->setObjectName(QStringLiteral("aCancel"));
    for (QAction* action : {aOK, aCancel}) {
        auto* button = new QToolButton(this);
        button->setDefaultAction(action);
        button->setMinimumWidth(90);
        buttons->addWidget(button);
    }
    layout->addLayout(buttons);
    connect(aOK, &QAction::triggered, this, [this] {
        // Set only by the OK action. Cancelling or closing the window another way leaves it false,
        // so the caller keeps the old values.
        Confirmed = true;
        accept();
    });
    connect(aCancel, &QAction::triggered, this, [this] { reject(); });
}

int TfSiteUpdateAddr::ShowDialog()
{
    // Cleared on each showing, so an earlier OK does not count for a dialog that is shown again.
    Confirmed = false;
    return TfBaseModalForm::ShowDialog();
}

} // namespace kv

/*
 * Builds and shows the about box: the product line with the version, the support address, the site
 * address and a close button. The constructor makes the labels and routes the button through the
 * close action, whose handler ends the dialog with result 1. The form is the event filter of both
 * link labels, so a mouse release on either one arrives in eventFilter, which opens the address
 * with the system's own program.
 */
#include "app/main/fappabout.h"

#include "app/main/dmdata.h"
#include "app/main/fapplogo.h"
#include "controls/ushtmllabel.h"

#include <QAction>
#include <QDesktopServices>
#include <QEvent>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace kv {

TfAppAbout::TfAppAbout()
    : LabelAppName(new TsHtmlLabel(this))
    , LabelEmail(new TsHtmlLabel(this))
    , LabelWWW(new TsHtmlLabel(this))
    , aClose(new QAction(QStringLiteral("Закрыть"), this))
{
    setObjectName(QStringLiteral("fAppAbout"));
    setWindowTitle(QStringLiteral("О программе"));
    resize(460, 200);
    // The captions name their pictures by index in this list, so it is handed to each label before
    // its caption; without the data module it is null.
    TImageList* images = dmData ? dmData->Toolbar32 : nullptr;
    LabelAppName->setObjectName(QStringLiteral("LabelAppName"));
    LabelAppName->SetImages(images);
    LabelAppName->SetCaption(QStringLiteral("<col width=\"40\" bgcolor=\"clwhite\"><img src=\"idx:2\" width=\"32\" "
                                            "height=\"32\" align=\"middle\"></col><col bgcolor=\"clwhite\">«Торвелл» - "
                                            "редактор каталога товаров. Версия: ")
                             + QLatin1String(kAppVersion) + QStringLiteral("</col>"));
    LabelEmail->setObjectName(QStringLiteral("LabelEmail"));
    LabelEmail->SetImages(images);
    LabelEmail->SetCaption(QStringLiteral("<img src=\"idx:82\" align=\"middle\"> Служба поддержки: <font "
                                          "color=\"clblue\"><b>%1</b></font>")
                               .arg(QLatin1String(kSupportEmail)));
    LabelWWW->setObjectName(QStringLiteral("LabelWWW"));
    LabelWWW->SetImages(images);
    LabelWWW->SetCaption(
        QStringLiteral("<img src=\"idx:80\" align=\"middle\"> Сайт продукта: <font color=\"clblue\"><b>%1</b></font>")
            .arg(QLatin1String(kProductSite)));
    for (TsHtmlLabel* link : {LabelEmail, LabelWWW}) {
        link->setCursor(Qt::PointingHandCursor);
        link->installEventFilter(this);
    }
    auto* closeButton = new QPushButton(aClose->text(), this);
    connect(closeButton, &QPushButton::clicked, aClose, &QAction::trigger);
    connect(aClose, &QAction::triggered, this, [this] { done(1); });
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(LabelAppName);
    layout->addWidget(LabelEmail);
    layout->addWidget(LabelWWW);
    layout->addStretch(1);
    layout->addWidget(closeButton, 0, Qt::AlignRight);
}

void TfAppAbout::showEvent(QShowEvent* event)
{
    // Bold text needs a different width, so the layout is told to ask for the label's size again.
    QFont f = LabelAppName->font();
    f.setBold(true);
    LabelAppName->setFont(f);
    LabelAppName->updateGeometry();
    TfBaseModalForm::showEvent(event);
}

bool TfAppAbout::eventFilter(QObject* watched, QEvent* event)
{
    // Only the event type is tested, so a release of any mouse button opens the link.
    if (event->type() == QEvent::MouseButtonRelease) {
        if (watched == LabelEmail)
            QDesktopServices::openUrl(QUrl(QStringLiteral("mailto:") + QLatin1String(kSupportEmail)));
        else if (watched == LabelWWW)
            QDesktopServices::openUrl(QUrl(QString::fromLatin1(kProductSite)));
    }
    return TfBaseModalForm::eventFilter(watched, event);
}

void ShowAbout()
{
    // The form lives on the stack and is destroyed as soon as ShowDialog returns.
    TfAppAbout about;
    about.ShowDialog();
}

} // namespace kv

#include "controls/sitecallbar.h"

#include "app/sitecall.h"

#include <QApplication>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

#include <algorithm>
#include <vector>

namespace kv {

namespace {

const char* const kBarName = "SiteCallBar";

// The bar keeps to the window's foot as the window changes its size, and lets its controls go
// again when it goes.
class TSiteCallBar : public QFrame {
public:
    // `call`, when the bar is a call's, is what RunningSiteCall answers.
    TSiteCallBar(QWidget* window, const QString& address, std::function<void()> cancel, TSiteCall* call = nullptr)
        : QFrame(window), m_window(window), m_address(address), m_cancelWith(std::move(cancel)), m_call(call)
    {
        setObjectName(QLatin1String(kBarName));
        setFrameShape(QFrame::StyledPanel);
        setAutoFillBackground(true);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(8, 4, 8, 4);
        m_label = new QLabel(this);
        m_label->setObjectName(QStringLiteral("SiteCallText"));
        m_label->setTextFormat(Qt::PlainText);
        m_label->setWordWrap(true);
        m_label->setText(QStringLiteral("Ожидание ответа сайта %1…").arg(address));
        m_label->setToolTip(address);
        row->addWidget(m_label, 1);
        m_cancel = new QPushButton(QStringLiteral("Отмена"), this);
        m_cancel->setObjectName(QStringLiteral("ButtonSiteCallCancel"));
        m_cancel->setMinimumWidth(90);
        row->addWidget(m_cancel);
        connect(m_cancel, &QPushButton::clicked, this, [this] {
            if (m_cancelled || !m_cancelWith)
                return;
            m_cancelled = true;
            m_cancelWith();
            m_label->setText(QStringLiteral("Запрос к сайту %1 отменяется…").arg(m_address));
            Place();
        });
        window->installEventFilter(this);
        Place();
        show();
        raise();
        // Its own controls wait while the window waits for the site. The focus stays in the
        // window, on «Отмена»: a focused control disabled would hand it to another tab.
        if (QWidget* focused = QApplication::focusWidget(); focused && window->isAncestorOf(focused)) {
            m_focus = focused;
            m_cancel->setFocus(Qt::OtherFocusReason);
        }
        for (QObject* child : window->children())
            if (auto* w = qobject_cast<QWidget*>(child); w && w != this && !w->isWindow() && w->isEnabled()) {
                w->setEnabled(false);
                m_disabled.emplace_back(w);
            }
    }

    ~TSiteCallBar() override
    {
        for (const QPointer<QWidget>& w : m_disabled)
            if (w)
                w->setEnabled(true);
        if (m_focus && m_focus->isEnabled())
            m_focus->setFocus(Qt::OtherFocusReason);
    }

    TSiteCall* Call() const { return m_call; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_window && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
            Place();
        return QFrame::eventFilter(watched, event);
    }

private:
    void Place()
    {
        // Over the window's foot (its buttons wait meanwhile), tall enough for a long address.
        const int width = m_window->width();
        const int height = std::max(layout()->totalHeightForWidth(width), 44);
        setGeometry(0, m_window->height() - height, width, height);
        raise();
    }

    QWidget* m_window;
    QString m_address;
    std::function<void()> m_cancelWith;
    bool m_cancelled = false;
    QPointer<TSiteCall> m_call;
    QLabel* m_label;
    QPushButton* m_cancel;
    std::vector<QPointer<QWidget>> m_disabled;
    QPointer<QWidget> m_focus;
};

} // namespace

void StartSiteCall(QWidget* window, TSiteCall* call, std::function<void(TSiteCall& call)> done)
{
    auto* bar = new TSiteCallBar(window, call->Address(), [call] { call->Cancel(); }, call);
    QPointer<TSiteCallBar> shown(bar);
    QObject::connect(call, &TSiteCall::Finished, window, [call, shown, done = std::move(done)] {
        delete shown.data();
        if (done)
            done(*call);
        call->deleteLater();
    });
    // A window that goes while the call runs takes it along: the call is stopped and waited for.
    QObject::connect(window, &QObject::destroyed, call, [call] {
        call->Cancel();
        call->wait();
        call->deleteLater();
    });
    call->Start();
}

QPointer<QWidget> ShowSiteWait(QWidget* window, const QString& address, std::function<void()> cancel)
{
    return new TSiteCallBar(window, address, std::move(cancel));
}

TSiteCall* RunningSiteCall(const QWidget* window)
{
    auto* frame = window ? window->findChild<QFrame*>(QLatin1String(kBarName), Qt::FindDirectChildrenOnly) : nullptr;
    return frame ? static_cast<TSiteCallBar*>(frame)->Call() : nullptr;
}

} // namespace kv

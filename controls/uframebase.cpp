/*
 * Gives embedded frames a common base: a configuration prefix, a caption, a toolbar filled by code
 * and a collapsed look when squeezed. Setters pass changes on to Do... hooks. SetupToolbar must
 * name the panel before buttons or separators are added, and each resize decides anew whether the
 * frame counts as collapsed.
 */
#include "controls/uframebase.h"

#include "controls/htmldrawing.h"

#include <QResizeEvent>

namespace kv {

TfFrameBase::TfFrameBase(QWidget* owner) : QWidget(owner)
{
    setObjectName(QStringLiteral("fFrameBase"));
    resize(394, 240);
    setAutoFillBackground(true);
    AlignLayoutOf(this);
}

QString TfFrameBase::ConfigPrefix() const
{
    if (!m_prefixSet) {
        // The class name is only known once the derived object exists, hence read late.
        QString name = QString::fromLatin1(metaObject()->className());
        const qsizetype colons = name.lastIndexOf(QStringLiteral("::"));
        // "kv::TfFrameBase" has its last "::" at 2, so the prefix starts at 4: "TfFrameBase".
        m_prefix = colons >= 0 ? name.mid(colons + 2) : name;
        m_prefixSet = true;
    }
    return m_prefix;
}

void TfFrameBase::SetConfigPrefix(const QString& prefix)
{
    // The comparison also makes ConfigPrefix mark the prefix as set; without that, a later read
    // would overwrite the assigned one with the class name.
    if (prefix == ConfigPrefix())
        return;
    m_prefix = prefix;
    DoConfigPrefixChanged();
}

void TfFrameBase::SetFrameCaption(const QString& caption)
{
    if (caption == m_caption)
        return;
    QString c = caption;
    // While the hook runs, m_caption still holds the old caption.
    DoSetCaption(c);
    m_caption = c;
}

void TfFrameBase::SetShowToolbar(bool value)
{
    m_showToolbar = value;
    DoShowToolbar(value);
}

void TfFrameBase::SetupToolbar(QWidget* panel)
{
    m_toolbar = panel;
    if (panel && panel->isHidden())
        panel->show();
}

TSpeedButtonEx* TfFrameBase::AddToolbarButton(QAction* action, bool showCaption)
{
    // Without a panel nothing is created, so callers must expect null.
    if (!m_toolbar)
        return nullptr;
    auto* b = new TSpeedButtonEx(m_toolbar);
    b->SetFlat(true);
    b->SetAction(action);
    b->SetShowCaption(showCaption);
    b->SetAutoSize(true);
    AlignLayoutOf(m_toolbar)->AddWidget(b, TAlign::alLeft);
    // A child added to a parent already visible stays hidden until shown.
    b->show();
    return b;
}

QFrame* TfFrameBase::AddToolbarSeparator()
{
    if (!m_toolbar)
        return nullptr;
    auto* bevel = new QFrame(m_toolbar);
    bevel->setFrameShape(QFrame::VLine);
    bevel->setFrameShadow(QFrame::Sunken);
    bevel->resize(2, bevel->height());
    AlignLayoutOf(m_toolbar)->AddWidget(bevel, TAlign::alLeft, {4, 2, 4, 2, 0});
    bevel->show();
    return bevel;
}

void TfFrameBase::FrameResize()
{
    setMinimumSize(5, m_minHeight);
    // The comparison is strict, so a frame squeezed to its minimum counts as collapsed: width 5 is
    // closed, width 6 is open if the height also exceeds m_minHeight.
    const bool open = width() > 5 && height() > m_minHeight;
    m_collapsed = !open;
    QPalette pal = palette();
    pal.setColor(QPalette::Window, open ? palette().color(QPalette::Base) : ColorToQColor(clBtnShadow));
    setPalette(pal);
    AlignLayoutOf(this)->SetBorderWidth(open ? 0 : 5);
}

void TfFrameBase::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    FrameResize();
}

} // namespace kv
